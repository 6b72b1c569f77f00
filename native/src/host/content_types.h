#pragma once

#include <string_view>

namespace quelt::host {

// The Content-Type for a file of the built interface, by its extension (any letter case);
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view file_name);

}  // namespace quelt::host
