#include "host/devhost/access.h"

namespace quelt::devhost {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string session_cookie_name(int port) { return "quelt_devhost_" + std::to_string(port); }

std::string session_cookie(int port, std::string_view token) {
    return session_cookie_name(port) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        const std::string_view pair = trim_blanks(header.substr(0, end));
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == name) {
            return std::string(trim_blanks(pair.substr(equals + 1)));
        }
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string target_without_token(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, question));
    std::string_view query = target.substr(question + 1);
    char separator = '?';
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view parameter = query.substr(0, end);
        const std::string_view key = parameter.substr(0, parameter.find('='));
        if (!parameter.empty() && key != "token") {
            out += separator;
            out.append(parameter);
            separator = '&';
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace quelt::devhost
