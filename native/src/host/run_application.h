#pragma once

#include "host/window_host.h"
#include "storage/backend_log.h"

namespace quelt {

struct StartOptions {
    storage::ConsoleStreams console = storage::ConsoleStreams::split;
};

// The process entry: log set-up, start-up records, the host's run, "Application shutting down".
// Returns the process exit code.
int run_application(WindowHost& host, StartOptions options = {});

}  // namespace quelt
