#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace quelt::detector {

// Whether the detector has reported readiness since its last start.
struct ReadyFlag {
    std::mutex mutex;
    bool value = false;
};

// The detector's latest output lines, oldest first, shared by every run.
class OutputLines {
public:
    static constexpr std::size_t kCapacity = 100;

    void push(std::string line);
    // A copy, taken under the lock; `on_locked` runs while the lock is held (it gets the count).
    std::vector<std::string> snapshot(const std::function<void(std::size_t)>& on_locked = {});

private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
};

enum class Stream { out, err };

inline constexpr std::size_t kReadBufferSize = 8192;

// Cuts a byte stream into lines at line feeds. A carriage return right before the line feed is
// dropped; so is a line that is not valid UTF-8. What is left without a line feed at the end of
// the stream counts as a last line.
class LineSplitter {
public:
    template <class OnLine>
    void feed(std::string_view bytes, OnLine&& on_line) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            if (end == std::string_view::npos) {
                pending_.append(bytes);
                return;
            }
            pending_.append(bytes.substr(0, end));
            bytes.remove_prefix(end + 1);
            emit(on_line);
        }
    }
    template <class OnLine>
    void finish(OnLine&& on_line) {
        if (!pending_.empty()) emit(on_line);
    }

private:
    template <class OnLine>
    void emit(OnLine& on_line) {
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        if (is_valid_text(pending_)) on_line(std::string_view(pending_));
        pending_.clear();
    }
    static bool is_valid_text(std::string_view line);

    std::string pending_;
};

// The body of one reader thread: reads the pipe to its end, logs every line, keeps it in `logs`
// with its stream's prefix and, on standard output, watches for the readiness line. `ready` may
// be null for standard error.
// The thread is detached and may still run while the process exits, after the logging
// registry's statics are gone: it holds its own reference to the logger it writes to.
void read_output(platform::InputPipe pipe, Stream stream, std::shared_ptr<ReadyFlag> ready,
                 std::shared_ptr<OutputLines> logs, std::shared_ptr<spdlog::logger> log);

}  // namespace quelt::detector
