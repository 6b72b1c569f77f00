#include "host/navigation.h"

#include <string_view>

#include "host/origin.h"

namespace quelt::host {

namespace {

// Documents a frame may show without leaving the application.
bool is_inert_document(const std::string& uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

}  // namespace

bool is_external_scheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

NavigationVerdict judge_navigation(const NavigationRequest& request, const std::string& app_origin) {
    const std::string scheme = scheme_of(request.uri);
    // blob: URLs (in-memory downloads) belong to the origin written after the prefix.
    const std::string origin =
        scheme == "blob" ? origin_of(std::string_view(request.uri).substr(5)) : origin_of(request.uri);
    const bool own = !app_origin.empty() && origin == app_origin;
    const bool user_asked_outside =
        request.link_click && request.primary_button && (request.new_window || request.ctrl_or_shift);
    if (user_asked_outside && !own && is_external_scheme(scheme)) return NavigationVerdict::open_external;
    if (request.new_window) return NavigationVerdict::refuse;
    if (own || is_inert_document(request.uri)) return NavigationVerdict::allow;
    return NavigationVerdict::refuse;
}

}  // namespace quelt::host
