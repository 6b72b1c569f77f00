#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace quelt::storage {

// The detection log, quelt_detections.log in the data directory. The detector program appends
// one line per detection; the back end only creates, seeds, clears and reads it.

// Makes sure the file exists (creation header, or a copy of the predecessor's combined log) and
// answers its full path.
Result<std::filesystem::path> detection_log_path();

// The three commands.
Result<std::string> read_log_file();
Result<std::string> clear_log_file();  // "Log file cleared successfully"
Result<std::string> get_log_file_path_cmd();

}  // namespace quelt::storage
