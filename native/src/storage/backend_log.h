#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace quelt::storage {

inline constexpr const char* kOrigin = "quelt_app_lib";
inline constexpr const char* kSeparator = "==========================================================";

// Until set-up succeeds every record goes nowhere.
void install_silent_logger();

// Resolves the data directory, opens quelt_backend.log for appending, installs the file and
// console sinks and writes the banner. On failure the caller reports the text on standard error
// and the process runs without a log.
// Where the console sink writes: errors on standard error and the rest on standard output, or
// everything on standard error (the development host keeps standard output for its ready line).
enum class ConsoleStreams { split, stderr_only };

Result<void> setup_backend_log(ConsoleStreams console = ConsoleStreams::split);

// Removes the installed log again (tests, and orderly exit).
void shutdown_backend_log();

Result<std::string> read_backend_log_file();
Result<std::string> clear_backend_log_file();
Result<std::string> get_backend_log_file_path();

}  // namespace quelt::storage
