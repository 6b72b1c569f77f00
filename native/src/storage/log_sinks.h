#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "platform/platform.h"

namespace quelt::storage {

// The file sink: every record becomes one line written at once at the file's current end.
class BackendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit BackendFileSink(platform::AppendFile file) : file_(std::move(file)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    platform::AppendFile file_;
};

// The console sink: "HH:MM:SS [LEVEL] message"; errors on standard error, everything else on
// standard output, coloured on a terminal.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ConsoleSink(bool everything_to_stderr) : everything_to_stderr_(everything_to_stderr) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    bool everything_to_stderr_;
};

// Small per-process thread numbers (1 for the first thread that logs), as shown in debug records.
int current_thread_number();

}  // namespace quelt::storage
