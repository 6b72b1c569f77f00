#pragma once

#include <string_view>

#include "app/command_table.h"
#include "app/main_window.h"
#include "detector/python_process.h"

namespace quelt {

// The back end's state for the life of the process: the command table and what the commands
// share. The process entry (run_application) owns the only instance.
class Application {
public:
    explicit Application(WindowLookup& windows, detector::SupervisorOptions detector_options = {});

    // A page's call. Unknown names and bad arguments are refused before anything runs.
    Result<Json> invoke(std::string_view name, const Json& args);
    const CommandTable& commands() const { return commands_; }
    // The window host's facility commands ("plugin:<facility>|<command>"), added before setup.
    void add_commands(std::vector<Command> rows) { commands_.add(std::move(rows)); }

    // Called once by the host after it created the main window, before the first command.
    void setup();
    // Called in the running copy when another copy starts.
    void second_instance_started();
    // Called by the host when the main window is asked to close; never keeps it open.
    void main_window_close_requested();
    // The clean-up a close request runs: ends a running detector. The development host, which
    // has no window, calls it directly when it is told to stop.
    void end_detector_for_exit();

    MainWindow* main_window() { return windows_.find_window("main"); }
    // The shared detector state, alive as long as the application.
    detector::PythonProcess& detector() { return detector_; }

private:
    WindowLookup& windows_;
    detector::PythonProcess detector_;
    CommandTable commands_;
    bool close_handler_registered_ = false;
};

// The command rows of the whole application.
std::vector<Command> application_commands();

}  // namespace quelt
