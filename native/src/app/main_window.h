#pragma once

#include <string_view>

#include "base/result.h"

namespace quelt {

// What the back end asks of the main window. Each request fails with the host's own text.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> set_focus() = 0;
};

// How the back end finds the host's windows. The window host implements it; the application only
// asks, so it never depends on a particular host.
class WindowLookup {
public:
    virtual ~WindowLookup() = default;
    // The window with this label, or null when it does not exist (any more).
    virtual MainWindow* find_window(std::string_view label) = 0;
};

}  // namespace quelt
