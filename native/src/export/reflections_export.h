#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quelt::journal_export {

// Why a file name from the page is refused, or nullopt when it is a plain name that stays in
// the folder it is joined to.
std::optional<std::string_view> unsafe_name_reason(std::string_view filename);

// Writes `contents` to `filename` on the Desktop, replacing an existing file, and answers the
// written file's full path.
Result<std::string> save_reflections_export(std::string_view filename, std::string_view contents);

// The same into a given folder (the Desktop above); the folder is created when missing.
Result<std::string> save_export_in(const std::filesystem::path& folder, std::string_view filename,
                                   std::string_view contents);

}  // namespace quelt::journal_export
