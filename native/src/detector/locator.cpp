#include "detector/locator.h"

#include <spdlog/spdlog.h>

#include <system_error>
#include <vector>

#include "base/app_identity.h"
#include "base/fs_query.h"
#include "platform/platform.h"

namespace quelt::detector {

namespace {

constexpr const char* kDevBuildDir = "python/dist/quelt";
constexpr int kRoamingSteps = 5;
constexpr int kCurrentDirSteps = 3;

// The ancestors of dir, nearest first, at most `steps` of them; a step past the root finds
// nothing but still counts.
std::vector<fs::path> ancestors(const fs::path& dir, int steps) {
    std::vector<fs::path> out;
    fs::path current = dir;
    for (int i = 0; i < steps; ++i) {
        if (!current.has_relative_path()) break;  // the root has no parent
        current = current.parent_path();
        out.push_back(current);
    }
    return out;
}

fs::path dev_candidate(const fs::path& base) { return base / kDevBuildDir / platform::kDetectorExecutableName; }

}  // namespace

SearchBases system_bases() {
    SearchBases bases;
    bases.resource_dir = platform::resource_dir();
    if (auto roaming = platform::roaming_data_dir()) bases.roaming_data_dir = *roaming / kIdentifier;
    if (auto exe = platform::executable_path()) {
        if (auto canonical = platform::canonical(*exe)) bases.running_executable = *canonical;
    }
    return bases;
}

std::string quoted(const fs::path& path) {
    std::string out = "\"";
    for (char c : platform::path_to_utf8(path)) {
        if (c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool is_candidate_usable(const fs::path& candidate, const std::optional<fs::path>& running_executable) {
    std::error_code ec;
    const fs::file_status status = fs::status(candidate, ec);
    if (ec || !fs::exists(status)) return false;
    if (!fs::is_regular_file(status)) return false;
    if (!running_executable) return true;
    auto canonical = platform::canonical(candidate);
    if (!canonical) return true;
    // path equality compares component by component.
    if (*canonical == *running_executable) {
        spdlog::debug("Skipping candidate {} because it is the running application executable", quoted(candidate));
        return false;
    }
    return true;
}

Result<fs::path> locate_detector_executable(const SearchBases& bases) {
    const std::string_view exe_name = platform::kDetectorExecutableName;
    std::vector<fs::path> candidates;
    if (bases.resource_dir) {
        const fs::path& res = *bases.resource_dir;
        candidates.push_back(res / "_up_" / "python" / "dist" / "quelt" / exe_name);
        candidates.push_back(res / "quelt" / exe_name);
        candidates.push_back(res / exe_name);
    }
    if (bases.roaming_data_dir) {
        for (const fs::path& up : ancestors(*bases.roaming_data_dir, kRoamingSteps)) {
            candidates.push_back(dev_candidate(up));
        }
    }
    if (auto cwd = platform::current_dir()) candidates.push_back(dev_candidate(*cwd));
    if (auto cwd = platform::current_dir()) {
        for (const fs::path& up : ancestors(*cwd, kCurrentDirSteps)) candidates.push_back(dev_candidate(up));
    }

    for (const fs::path& candidate : candidates) {
        if (is_candidate_usable(candidate, bases.running_executable)) {
            spdlog::info("Found Python executable: {}", quoted(candidate));
            return candidate;
        }
    }

    auto cwd = platform::current_dir();
    std::string message = "Python executable '" + std::string(exe_name) +
                          "' not found. Searched in resource directory and python/dist. Current directory: " +
                          (cwd ? platform::path_to_utf8(*cwd) : std::string("unknown"));
    spdlog::error(message);
    return fail(std::move(message));
}

Result<fs::path> resolve_sounds_directory(const SearchBases& bases) {
    if (bases.resource_dir) {
        const fs::path sounds = *bases.resource_dir / "_up_" / "sounds";
        if (can_query(sounds)) {
            spdlog::info("Using sounds directory: {}", quoted(sounds));
            return sounds;
        }
        spdlog::info("Fallback to resource directory: {}", quoted(*bases.resource_dir));
        return *bases.resource_dir;
    }

    if (bases.roaming_data_dir) {
        std::optional<fs::path> found;
        for (const fs::path& up : ancestors(*bases.roaming_data_dir, kRoamingSteps)) {
            if (can_query(up / "sounds")) {
                found = up;
                break;
            }
        }
        if (!found) {
            auto cwd = platform::current_dir();
            if (!cwd) return fail("Failed to read the current directory: " + cwd.error());
            found = *cwd;
        }
        spdlog::info("Development sounds directory: {}", quoted(*found));
        return *found;
    }

    auto cwd = platform::current_dir();
    if (!cwd) return fail("Failed to read the current directory: " + cwd.error());
    spdlog::info("Using CWD: {}", quoted(*cwd));
    return *cwd;
}

}  // namespace quelt::detector
