// A detector that floods its output while the interface polls: commands must stay responsive and
// memory bounded. Prints the figures; asserts only generous bounds.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "detector/python_process.h"
#include "detector_test_support.h"
#include "storage/backend_log.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Counts the records that say a reader reached the end of its stream.
class StreamEndCounter final : public spdlog::sinks::base_sink<std::mutex> {
public:
    int ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        if (text == "Python stdout stream ended" || text == "Python stderr stream ended") ++ended_;
    }
    void flush_() override {}

private:
    int ended_ = 0;
};

TEST(DetectorFlood, CommandsStayResponsiveWhileTheDetectorWritesAMillionLines) {
    TempHome home;
    DetectorEnv env;
    // The real back-end log, so every output line costs what it costs in the application.
    ASSERT_TRUE(storage::setup_backend_log(storage::ConsoleStreams::stderr_only).has_value());
    // Held here so that the logger is freed in this (instrumented) code rather than inside the
    // logging library, whose reference counting ThreadSanitizer cannot see.
    const auto logger = spdlog::default_logger();
    auto counter = std::make_shared<StreamEndCounter>();
    spdlog::default_logger()->sinks().push_back(counter);

    constexpr long kPerStream = 500'000;
    env.set("READY_MS", "0");
    env.set("CHATTER", std::to_string(kPerStream));
    env.set("EXIT_MS", "0");  // ends right after its chatter, so both streams come to an end
    detector::PythonProcess supervisor(
        {.bases = [] { return detector::SearchBases{.resource_dir = fs::path(QUELT_RESOURCE_DIR)}; }});

    // Whatever fails below, no detector is left running.
    struct KillOnExit {
        detector::PythonProcess& supervisor;
        ~KillOnExit() { supervisor.close_requested(); }
    } kill_on_exit{supervisor};

    const long rss_before = status_kb("VmRSS");
    const auto start = steady_clock::now();
    ASSERT_TRUE(supervisor.start("silent", std::nullopt).has_value());

    std::vector<double> latencies_ms;
    long rss_peak = rss_before;
    auto timed = [&](auto&& command) {
        const auto t0 = steady_clock::now();
        command();
        latencies_ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    };
    while (counter->ended() < 2 && steady_clock::now() - start < minutes(5)) {
        timed([&] { (void)supervisor.status(); });
        timed([&] { (void)supervisor.ready(); });
        timed([&] { (void)supervisor.logs(); });
        rss_peak = std::max(rss_peak, status_kb("VmRSS"));
        std::this_thread::sleep_for(milliseconds(5));
    }
    const double seconds_taken = duration<double>(steady_clock::now() - start).count();
    ASSERT_EQ(counter->ended(), 2) << "the readers did not get through the flood in time";
    const auto lines = supervisor.logs();
    EXPECT_EQ(lines.size(), 100u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("[stdout] ") || line.starts_with("[stderr] ")) << line;
    }
    EXPECT_FALSE(supervisor.status());

    const std::uintmax_t log_bytes = fs::file_size(home.data_dir() / "quelt_backend.log");
    std::printf("[ FIGURES  ] %ld output lines read in %.1f s (%.0f lines/s), back-end log %.1f MB\n", 2 * kPerStream,
                seconds_taken, 2.0 * kPerStream / seconds_taken, log_bytes / 1e6);
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto at = [&](double q) { return latencies_ms[static_cast<std::size_t>(q * (latencies_ms.size() - 1))]; };
    const double worst = latencies_ms.back();
    std::printf("[ FIGURES  ] %zu commands polled; latency median %.3f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                latencies_ms.size(), at(0.5), at(0.99), worst);
    std::printf("[ FIGURES  ] resident memory %ld kB before, %ld kB at peak (+%ld kB); high-water mark %ld kB\n",
                rss_before, rss_peak, rss_peak - rss_before, status_kb("VmHWM"));

    EXPECT_LT(worst, 2000.0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine (256 MB by default), so only an
    // uninstrumented build says anything about our own use.
    EXPECT_LT(rss_peak - rss_before, 200 * 1024);
#endif
    storage::shutdown_backend_log();
}

}  // namespace
}  // namespace quelt::testing
