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

#include "support/stand_in.h"

namespace quelt::testing {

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
