#pragma once

// Records the back end's log records in memory, as "[LEVEL] message", for tests that check
// which records a routine wrote. Installed once per test program and never swapped afterwards:
// detector reader threads may still log while the next test starts.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::testing {

class LogCapture final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static std::shared_ptr<LogCapture> install() {
        static std::shared_ptr<LogCapture> sink = [] {
            auto s = std::make_shared<LogCapture>();
            auto logger = std::make_shared<spdlog::logger>("quelt_app_lib", s);
            logger->set_level(spdlog::level::debug);
            spdlog::set_default_logger(logger);
            return s;
        }();
        return sink;
    }

    std::vector<std::string> records() {
        std::lock_guard lock(mutex_);
        return {records_.begin(), records_.end()};
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }
    std::size_t count(std::string_view record) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(records_.begin(), records_.end(), record));
    }
    bool contains(std::string_view record) { return count(record) > 0; }
    // The first record that starts with `prefix`, or "".
    std::string find_prefix(std::string_view prefix) {
        std::lock_guard lock(mutex_);
        for (const std::string& r : records_) {
            if (r.starts_with(prefix)) return r;
        }
        return {};
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string level;
        switch (msg.level) {
            case spdlog::level::err: level = "[ERROR] "; break;
            case spdlog::level::warn: level = "[WARN] "; break;
            case spdlog::level::info: level = "[INFO] "; break;
            case spdlog::level::debug: level = "[DEBUG] "; break;
            default: level = "[OTHER] "; break;
        }
        records_.push_back(level + std::string(msg.payload.data(), msg.payload.size()));
        // Bounded, so that a test with a chatty detector cannot grow it without end.
        if (records_.size() > 20000) records_.pop_front();
    }
    void flush_() override {}

private:
    std::deque<std::string> records_;
};

}  // namespace quelt::testing
