/*
 * Turns log records into finished lines for the log file and the console. Both sinks map the
 * spdlog level to one of four own levels, build the text with the log_format.h helpers, add the
 * line feed and hand over the whole line in one write. The mutex of base_sink is held meanwhile,
 * so lines from several threads do not mix within a sink.
 */
#include "storage/log_sinks.h"

#include <atomic>
#include <cstdio>

#include "storage/log_format.h"

namespace quelt::storage {

namespace {

// Critical counts as error; a level without a case here, such as trace, becomes debug.
LogLevel to_level(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
        case spdlog::level::critical: return LogLevel::error;
        case spdlog::level::warn: return LogLevel::warn;
        case spdlog::level::info: return LogLevel::info;
        default: return LogLevel::debug;
    }
}

std::string_view message_of(const spdlog::details::log_msg& msg) { return {msg.payload.data(), msg.payload.size()}; }

const char* colour_of(LogLevel level) {
    switch (level) {
        case LogLevel::error: return "\033[31m";
        case LogLevel::warn: return "\033[33m";
        case LogLevel::info: return "\033[32m";
        case LogLevel::debug: return "\033[36m";
    }
    return "";
}

}  // namespace

int current_thread_number() {
    static std::atomic<int> next{1};
    // Drawn once per thread, on its first call, and kept for the life of the thread.
    thread_local const int number = next.fetch_add(1);
    return number;
}

void BackendFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    std::string line = format_file_line(msg.time, to_level(msg.level), current_thread_number(),
                                        {msg.logger_name.data(), msg.logger_name.size()}, message_of(msg));
    line += '\n';
    file_.write(line);  // a failed write (full disk) is dropped; the caller goes on
}

void ConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
    const LogLevel level = to_level(msg.level);
    // The condition groups as (error or everything_to_stderr_), then picks the stream.
    std::FILE* stream = level == LogLevel::error || everything_to_stderr_ ? stderr : stdout;
    const bool colour = platform::is_terminal(stream);
    const std::string_view tag = level_tag(level);
    std::string line = clock_utc(msg.time) + ' ';
    if (colour) {
        line += colour_of(level);
        line += tag;
        line += "\033[0m";
    } else {
        line += tag;
    }
    line += ' ';
    line += message_of(msg);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

void ConsoleSink::flush_() {
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace quelt::storage
