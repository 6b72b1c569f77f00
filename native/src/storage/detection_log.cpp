#include "storage/detection_log.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <system_error>

#include "base/fs_query.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "storage/data_dir.h"
#include "storage/log_format.h"

namespace quelt::storage {

namespace fs = std::filesystem;

namespace {

std::string header(std::string_view occasion) {
    return "# Quelt Detection Log\n# " + std::string(occasion) + ": " +
           local_timestamp(std::chrono::system_clock::now()) + "\n";
}

}  // namespace

Result<fs::path> detection_log_path() {
    auto dir = data_directory();
    if (!dir) return fail(dir.error());
    const fs::path log = *dir / kDetectionLogName;
    const fs::path combined = *dir / kCombinedLogName;

    if (can_query(log)) return log;

    if (can_query(combined)) {
        std::error_code ec;
        fs::copy_file(combined, log, fs::copy_options::none, ec);
        if (ec) {
            spdlog::warn("Failed to seed detection log from existing combined log: {}", platform::error_text(ec));
        } else {
            spdlog::info("Seeded detection log from existing combined log at {}", platform::path_to_utf8(combined));
        }
        return log;
    }

    // A detector that appended its first line meanwhile created the file: keep that line.
    if (auto created = platform::create_new_file(log, header("Created")); !created) {
        return fail("Failed to create detection log file: " + created.error());
    }
    return log;
}

Result<std::string> read_log_file() {
    spdlog::debug("Reading Python detection log file");
    auto path = detection_log_path();
    if (!path) return fail(path.error());
    auto text = platform::read_file(*path);
    if (text && !utf8::is_valid(*text)) text = fail(std::string("stream did not contain valid UTF-8"));
    if (!text) {
        spdlog::error("Failed to read Python detection log file: {}", text.error());
        return fail("Failed to read log file: " + text.error());
    }
    return text;
}

Result<std::string> clear_log_file() {
    spdlog::info("Clearing Python detection log file");
    auto path = detection_log_path();
    if (!path) return fail(path.error());
    // Truncated in place: a running detector appends to the same file and keeps doing so.
    if (auto cleared = platform::replace_file(*path, header("Cleared")); !cleared) {
        spdlog::error("Failed to clear Python detection log file: {}", cleared.error());
        return fail("Failed to clear log file: " + cleared.error());
    }
    spdlog::info("Python detection log file cleared successfully");
    return std::string("Log file cleared successfully");
}

Result<std::string> get_log_file_path_cmd() {
    spdlog::debug("Getting Python detection log file path");
    auto path = detection_log_path();
    if (!path) return fail(path.error());
    std::string text = platform::path_to_utf8(*path);
    spdlog::info("Detection log file path: {}", text);
    return text;
}

}  // namespace quelt::storage
