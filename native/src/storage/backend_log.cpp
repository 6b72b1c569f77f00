#include "storage/backend_log.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/utf8.h"
#include "platform/platform.h"
#include "storage/data_dir.h"
#include "storage/log_format.h"
#include "storage/log_sinks.h"

namespace quelt::storage {

namespace fs = std::filesystem;

namespace {

bool g_installed = false;

Result<fs::path> backend_log_path() {
    auto dir = data_directory();
    if (!dir) return fail(dir.error());
    return *dir / kBackendLogName;
}

}  // namespace

void install_silent_logger() {
    auto logger = std::make_shared<spdlog::logger>(kOrigin, spdlog::sinks_init_list{});
    spdlog::set_default_logger(std::move(logger));
}

Result<void> setup_backend_log(ConsoleStreams console) {
    auto dir = data_directory();
    if (!dir) return fail("Failed to get log path: " + dir.error());
    const fs::path path = *dir / kBackendLogName;

    auto file = platform::AppendFile::open(path);
    if (!file) return fail("Failed to open log file: " + file.error());

    if (g_installed) return fail("Failed to initialize logger: a logger is already installed");

    auto file_sink = std::make_shared<BackendFileSink>(std::move(*file));
    file_sink->set_level(spdlog::level::debug);
    auto console_sink = std::make_shared<ConsoleSink>(console == ConsoleStreams::stderr_only);
    console_sink->set_level(spdlog::level::info);
    auto logger = std::make_shared<spdlog::logger>(kOrigin, spdlog::sinks_init_list{file_sink, console_sink});
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(std::move(logger));
    g_installed = true;

    spdlog::info(kSeparator);
    spdlog::info("Quelt Backend Logging Initialized");
    spdlog::info("Log file: {}", platform::path_to_utf8(path));
    spdlog::info(kSeparator);
    return {};
}

void shutdown_backend_log() {
    install_silent_logger();
    g_installed = false;
}

Result<std::string> read_backend_log_file() {
    spdlog::debug("Reading backend log file");
    auto path = backend_log_path();
    if (!path) return fail(path.error());
    auto text = platform::read_file(*path);
    if (text && !utf8::is_valid(*text)) text = fail(std::string("stream did not contain valid UTF-8"));
    if (!text) {
        std::string message = "Failed to read backend log file: " + text.error();
        spdlog::error(message);
        return fail(std::move(message));
    }
    return text;
}

Result<std::string> clear_backend_log_file() {
    spdlog::info("Clearing backend log file");
    auto path = backend_log_path();
    if (!path) return fail(path.error());
    const std::string header =
        "# Quelt Backend Log\n# Cleared: " + local_timestamp(std::chrono::system_clock::now()) + "\n";
    if (auto written = platform::replace_file(*path, header); !written) {
        std::string message = "Failed to clear backend log file: " + written.error();
        spdlog::error(message);
        return fail(std::move(message));
    }
    std::string done = "Backend log file cleared successfully";
    spdlog::info(done);
    return done;
}

Result<std::string> get_backend_log_file_path() {
    spdlog::debug("Getting backend log file path");
    auto path = backend_log_path();
    if (!path) return fail(path.error());
    std::string text = platform::path_to_utf8(*path);
    spdlog::info("Backend log file path: {}", text);
    return text;
}

}  // namespace quelt::storage
