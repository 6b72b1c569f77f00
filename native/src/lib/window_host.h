#pragma once

#include <string_view>

#include "lib/result.h"

namespace quelt {

class Application;

// What the back end asks of the main window. Each request fails with the host's own text.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

// The platform's window shell (GTK here, WebView2 on Windows, none in the development host).
class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Starts the host's facilities, creates the main window, calls Application::setup and runs
    // the event loop until the application ends. A second copy hands over to the running one and
    // ends the process inside this call, so it never logs a shutdown of its own. Fails only when
    // the host cannot be built or run.
    virtual Result<void> run(Application& app) = 0;

    // The window with this label, or null when it does not exist (any more).
    virtual MainWindow* find_window(std::string_view label) = 0;
};

}  // namespace quelt
