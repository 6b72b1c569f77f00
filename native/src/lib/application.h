#pragma once

#include <string_view>

#include "detector/python_process.h"
#include "lib/command_table.h"
#include "lib/window_host.h"
#include "storage/backend_log.h"

namespace quelt {

// The back end's state for the life of the process: the command table and what the commands
// share. The window host owns the only instance through run_application.
class Application {
public:
    explicit Application(WindowHost& host, detector::SupervisorOptions detector_options = {});

    // A page's call. Unknown names and bad arguments are refused before anything runs.
    Result<Json> invoke(std::string_view name, const Json& args);
    const CommandTable& commands() const { return commands_; }

    // Called once by the host after it created the main window, before the first command.
    void setup();
    // Called in the running copy when another copy starts.
    void second_instance_started();
    // Called by the host when the main window is asked to close; never keeps it open.
    void main_window_close_requested();
    // The clean-up a close request runs: ends a running detector. The development host, which
    // has no window, calls it directly when it is told to stop.
    void end_detector_for_exit();

    MainWindow* main_window() { return host_.find_window("main"); }
    // The shared detector state, alive as long as the application.
    detector::PythonProcess& detector() { return detector_; }

private:

    WindowHost& host_;
    detector::PythonProcess detector_;
    CommandTable commands_;
    bool close_handler_registered_ = false;
};

// The command rows of the whole application.
std::vector<Command> application_commands();

// The process entry: log set-up, start-up records, the host's run, "Application shutting down".
// Returns the process exit code.
struct StartOptions {
    storage::ConsoleStreams console = storage::ConsoleStreams::split;
};
int run_application(WindowHost& host, StartOptions options = {});

}  // namespace quelt
