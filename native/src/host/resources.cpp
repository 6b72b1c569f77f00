#include "host/resources.h"

namespace quelt::host {

namespace {

bool has_extension(std::string_view segment) { return segment.find('.') != std::string_view::npos; }

}  // namespace

std::optional<std::string> resolve_resource(std::string_view url_path,
                                            const std::function<bool(const std::string&)>& exists) {
    std::string path = "/";
    std::string_view rest = url_path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == ".." || segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
        if (path.size() > 1) path += '/';
        path += segment;
    }
    if (path == "/") return exists("/index.html") ? std::optional<std::string>("/index.html") : std::nullopt;
    const bool folder = url_path.back() == '/';
    if (folder && exists(path + "/index.html")) return path + "/index.html";
    if (!folder && exists(path)) return path;
    const std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
    if (!has_extension(last) && exists("/index.html")) return std::string("/index.html");
    return std::nullopt;
}

}  // namespace quelt::host
