#pragma once

// Helpers for tests that run the stand-in detector as a real child process.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quelt::testing {

// Polls `condition` until it holds or the time is up; answers whether it held.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The stand-in's QUELT_DETECTOR_* variables, unset at the start and the end of a test.
class DetectorEnv {
public:
    DetectorEnv() { clear(); }
    ~DetectorEnv() { clear(); }
    void set(const char* knob, const std::string& value) {
        ::setenv((std::string("QUELT_DETECTOR_") + knob).c_str(), value.c_str(), 1);
    }

private:
    static void clear() {
        for (const char* knob : {"READY_MS", "TRIGGER", "EVERY_MS", "EXIT_MS", "EXIT_CODE", "CHATTER"}) {
            ::unsetenv((std::string("QUELT_DETECTOR_") + knob).c_str());
        }
    }
};

inline std::vector<std::string> process_arguments(unsigned pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> out;
    std::string arg;
    while (std::getline(in, arg, '\0')) out.push_back(arg);
    return out;
}

inline std::set<int> open_descriptors(unsigned pid) {
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        out.insert(std::stoi(entry.path().filename().string()));
    }
    return out;
}

// Ended: no longer there, or a zombie waiting to be collected by its parent.
inline bool process_reaped(unsigned pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

inline bool process_gone(unsigned pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace quelt::testing
