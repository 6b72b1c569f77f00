#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::devhost {

// The file under root that a request path names, or nothing when the path leaves root or
// names no file. Paths without a file extension that name nothing fall back to index.html, so
// the interface's own routes can be loaded directly.
std::optional<std::filesystem::path> resolve_static(const std::filesystem::path& root, std::string_view url_path);

// index.html with the bridge script placed before its first script element.
std::string inject_bridge_script(std::string html);

// The page script that defines window.__QUELT_BRIDGE__ over the host's HTTP endpoint.
std::string bridge_script();

}  // namespace quelt::devhost
