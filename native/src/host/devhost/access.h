#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelt::devhost {

// Who may use the bridge: the person who started the host, who holds its token. Tools send it in
// the X-Quelt-Token header; a browser opens any page with ?token=<token> once and from then on
// carries it in a cookie that page scripts cannot read.

// Browsers keep cookies per host name, not per port, so every development host on 127.0.0.1
// needs a cookie name of its own.
std::string session_cookie_name(int port);

// The Set-Cookie value for a browser that opened a page with the right token.
std::string session_cookie(int port, std::string_view token);

// The value of the cookie `name` in a Cookie header, if the header has it.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

// The request target without its token parameter ("/home?token=t&x=1" gives "/home?x=1"), so
// the token does not stay in the address bar or the history.
std::string target_without_token(std::string_view target);

}  // namespace quelt::devhost
