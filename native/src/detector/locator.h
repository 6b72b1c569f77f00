#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace quelt::detector {

namespace fs = std::filesystem;

// The folders the search starts from. Any of them may be unavailable, which only removes its
// candidates. The current directory is not here: it is read afresh at each step that uses it.
struct SearchBases {
    std::optional<fs::path> resource_dir = std::nullopt;
    std::optional<fs::path> roaming_data_dir = std::nullopt;    // already joined with the app identifier
    std::optional<fs::path> running_executable = std::nullopt;  // canonical
};

// The bases of this process, read now.
SearchBases system_bases();

// A path in double quotes with every backslash doubled, as log lines and messages show paths.
std::string quoted(const fs::path& path);

// A regular file that is not the running application itself.
bool is_candidate_usable(const fs::path& candidate, const std::optional<fs::path>& running_executable);

// The first usable detector executable of the installed and development locations.
Result<fs::path> locate_detector_executable(const SearchBases& bases);

// The working directory for the detector: where the alert sounds are. Fails only when the
// current directory is needed and cannot be read.
Result<fs::path> resolve_sounds_directory(const SearchBases& bases);

}  // namespace quelt::detector
