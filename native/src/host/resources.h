#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::host {

// The interface file that a request path names, as a path below the interface's root
// ("/index.html"), or nothing. "/" and folders name their index.html; a path whose last segment
// has no extension and names nothing falls back to /index.html, so the interface's routes
// (/home, /journal) load directly. Paths that climb out ("..") or hold a backslash or NUL name
// nothing. `exists` answers whether a file (not a folder) is at such a path.
std::optional<std::string> resolve_resource(std::string_view url_path,
                                            const std::function<bool(const std::string&)>& exists);

}  // namespace quelt::host
