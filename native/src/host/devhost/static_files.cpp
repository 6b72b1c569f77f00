#include "host/devhost/static_files.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace quelt::devhost {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_static(const fs::path& root, std::string_view url_path) {
    std::string path(url_path);
    if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);

    const fs::path relative = fs::path(path).lexically_normal();
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    fs::path candidate = relative.empty() || relative == "." ? root / "index.html" : root / relative;

    std::error_code ec;
    if (fs::is_directory(candidate, ec)) candidate /= "index.html";
    if (fs::is_regular_file(candidate, ec)) {
        // Symbolic links inside the build folder must not lead out of it.
        const fs::path real = fs::weakly_canonical(candidate, ec);
        const fs::path real_root = fs::weakly_canonical(root, ec);
        const auto [root_end, _] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
        if (root_end != real_root.end()) return std::nullopt;
        return candidate;
    }
    if (!relative.has_extension()) {
        const fs::path index = root / "index.html";
        if (fs::is_regular_file(index, ec)) return index;
    }
    return std::nullopt;
}

std::string inject_bridge_script(std::string html) {
    static constexpr std::string_view kTag = "<script src=\"/__quelt/bridge.js\"></script>";
    std::size_t at = html.find("<script");
    if (at == std::string::npos) at = html.find("</head>");
    if (at == std::string::npos) at = html.find("</body>");
    if (at == std::string::npos) return std::string(kTag) + html;
    html.insert(at, kTag);
    return html;
}

std::string bridge_script(std::string_view token) {
    const std::string quoted = nlohmann::json(std::string(token)).dump();
    return R"JS((() => {
  const token = )JS" + quoted + R"JS(;
  async function invoke(cmd, args) {
    let response;
    try {
      response = await fetch('/__quelt/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Quelt-Token': token },
        body: JSON.stringify({ cmd, args: args ?? {} }),
      });
    } catch (e) {
      throw 'Development host unreachable: ' + String(e);
    }
    let reply;
    try {
      reply = await response.json();
    } catch (e) {
      throw 'Development host answered ' + response.status + ' without a result';
    }
    if (reply && Object.prototype.hasOwnProperty.call(reply, 'ok')) return reply.ok;
    throw reply && typeof reply.err === 'string' ? reply.err : 'Development host answered ' + response.status;
  }
  Object.defineProperty(window, '__QUELT_BRIDGE__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";
}

}  // namespace quelt::devhost
