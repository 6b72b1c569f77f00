#include "host/gtk/gtk_config.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "host/gtk/gtk_handles.h"

namespace quelt::gtk {

namespace {

constexpr std::string_view kDevServer = "http://localhost:4444";

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return text;
}

}  // namespace

HostConfig load_host_config() {
    HostConfig config;
#ifdef QUELT_DEV_BUILD
    config.dev_build = true;
    config.origin = std::string(kDevServer);
    config.start_uri = config.origin + "/";
#else
    config.origin = std::string(kAppScheme) + "://" + std::string(kAppHost);
    config.start_uri = config.origin + "/";
#endif
    const char* automation = std::getenv("QUELT_AUTOMATION");
    config.automation = automation != nullptr && std::string_view(automation) == "1";
    return config;
}

std::string origin_of(std::string_view uri) {
    const std::string text(uri);
    GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return {};
    std::string origin;
    const char* host = g_uri_get_host(parsed);
    if (host != nullptr && *host != '\0') {
        const std::string scheme = lower(g_uri_get_scheme(parsed));
        origin = scheme + "://" + lower(host);
        const int port = g_uri_get_port(parsed);
        const bool default_port = port == -1 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        if (!default_port) origin += ":" + std::to_string(port);
    }
    g_uri_unref(parsed);
    return origin;
}

std::string scheme_of(std::string_view uri) {
    const std::string text(uri);
    CharPtr scheme(g_uri_parse_scheme(text.c_str()));
    return scheme ? lower(scheme.get()) : std::string();
}

}  // namespace quelt::gtk
