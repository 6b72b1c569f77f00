#include "host/origin.h"

#include <algorithm>

namespace quelt::host {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), to_lower);
    return out;
}

// Characters no host name or address may contain once the authority is split off.
bool is_host_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '[' ||
           c == ']' || c == ':';
}

}  // namespace

std::string scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(uri[0])) return {};
    const std::string_view scheme = uri.substr(0, colon);
    const bool valid = std::ranges::all_of(
        scheme, [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
    return valid ? lower(scheme) : std::string();
}

std::string origin_of(std::string_view uri) {
    const std::string scheme = scheme_of(uri);
    if (scheme.empty()) return {};
    std::string_view rest = uri.substr(scheme.size() + 1);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return {};
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return {};
        if (!after.empty()) port = after.substr(1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty() || !std::ranges::all_of(host, is_host_char)) return {};
    if (!std::ranges::all_of(port, is_digit) || port.size() > 5) return {};

    std::string origin = scheme + "://" + lower(host);
    if (!port.empty()) {
        const int number = std::stoi(std::string(port));
        if (number > 65535) return {};
        const bool default_port = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
        if (!default_port) origin += ":" + std::to_string(number);
    }
    return origin;
}

}  // namespace quelt::host
