#pragma once

#include <filesystem>
#include <system_error>

namespace quelt {

// Whether something exists at the path and the system could say so: a path whose status cannot
// be read (no permission on a parent, say) counts as absent, so callers never act on a guess.
inline bool can_query(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace quelt
