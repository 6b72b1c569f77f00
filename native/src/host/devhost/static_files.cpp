#include "host/devhost/static_files.h"

#include <algorithm>

#include "host/resources.h"
#include "platform/platform.h"

namespace quelt::devhost {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_static(const fs::path& root, std::string_view url_path) {
    std::string_view path = url_path.substr(0, url_path.find_first_of("?#"));
    const auto regular_file = [&](const std::string& name) {
        std::error_code ec;
        return fs::is_regular_file(root / platform::path_from_utf8(name.substr(1)), ec);
    };
    const auto name = host::resolve_resource(path, regular_file);
    if (!name) return std::nullopt;
    const fs::path file = root / platform::path_from_utf8(name->substr(1));

    // Symbolic links inside the build folder must not lead out of it.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(file, ec);
    const fs::path real_root = fs::weakly_canonical(root, ec);
    const auto [root_end, _] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
    if (root_end != real_root.end()) return std::nullopt;
    return file;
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

std::string bridge_script() {
    // No token in here: the page's requests carry the cookie it received with ?token=.
    return R"JS((() => {
  async function invoke(cmd, args) {
    let response;
    try {
      response = await fetch('/__quelt/invoke', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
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
