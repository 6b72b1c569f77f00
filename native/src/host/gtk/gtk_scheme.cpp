#include "host/gtk/gtk_scheme.h"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <array>
#include <utility>

#include "host/content_policy.h"
#include "host/gtk/gtk_config.h"
#include "host/gtk/gtk_handles.h"
#include "host/origin.h"
#include "host/resources.h"

namespace quelt::gtk {

namespace {

std::string resource_path(std::string_view path) { return std::string(kResourcePrefix) + std::string(path); }

// Every response of the application scheme carries the page policy; it takes effect on pages.
void add_content_policy(SoupMessageHeaders* headers) {
    soup_message_headers_replace(headers, "Content-Security-Policy", std::string(host::kContentSecurityPolicy).c_str());
}

void finish_with(WebKitURISchemeRequest* request, BytesPtr body, guint status, std::string_view content_type) {
    const gsize size = g_bytes_get_size(body.get());
    Ref<GInputStream> stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    Ref<WebKitURISchemeResponse> response =
        Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The header as well, so the page's fetch() sees the same type the loader used.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
    add_content_policy(headers);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_not_found(WebKitURISchemeRequest* request) {
    static constexpr std::string_view kText = "Not found";
    finish_with(request, BytesPtr(g_bytes_new_static(kText.data(), kText.size())), 404, "text/plain; charset=utf-8");
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    // Only quelt://app/ is the application; any other host under the scheme names nothing.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (host::origin_of(uri) != std::string(kAppScheme) + "://" + std::string(kAppHost)) {
        finish_not_found(request);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    const auto file = host::resolve_resource(path != nullptr ? path : "/", embedded_file_exists);
    if (!file) {
        finish_not_found(request);
        return;
    }
    GError* error = nullptr;
    BytesPtr body(g_resources_lookup_data(resource_path(*file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error));
    if (!body) {
        spdlog::error("Cannot serve {}: {}", *file, error_text(error));
        finish_not_found(request);
        return;
    }
    const auto slash = file->rfind('/');
    finish_with(request, std::move(body), 200, content_type_for(std::string_view(*file).substr(slash + 1)));
}

}  // namespace

std::optional<std::string> embedded_file_bytes(const std::string& path) {
    BytesPtr body(g_resources_lookup_data(resource_path(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!body) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    return std::string(data != nullptr ? data : "", size);
}

bool embedded_file_exists(const std::string& path) {
    gsize size = 0;
    guint32 flags = 0;
    return g_resources_get_info(resource_path(path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr);
}

void register_app_scheme(WebKitWebContext* context) {
    const std::string scheme(kAppScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
}

}  // namespace quelt::gtk
