#pragma once

#include "app/main_window.h"
#include "base/result.h"

namespace quelt {

class Application;

// The platform's window shell (GTK here, WebView2 on Windows, none in the development host).
class WindowHost : public WindowLookup {
public:
    // Starts the host's facilities, creates the main window, calls Application::setup and runs
    // the event loop until the application ends. A second copy hands over to the running one and
    // ends the process inside this call, so it never logs a shutdown of its own. Fails only when
    // the host cannot be built or run.
    virtual Result<void> run(Application& app) = 0;
};

}  // namespace quelt
