#pragma once

#include "host/content_types.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::gtk {

using host::content_type_for;

// The resource that a request path names, or nothing. "/" and folders name their index.html;
// a path whose last segment has no extension and names nothing falls back to /index.html, so
// the interface's routes (/home, /journal) load directly. Paths that climb out ("..") name nothing.
std::optional<std::string> resolve_resource(std::string_view url_path,
                                            const std::function<bool(const std::string&)>& exists);


// Serves the embedded interface under quelt://app/ and marks the scheme secure and CORS-enabled,
// so the page is a secure context.
void register_app_scheme(WebKitWebContext* context);

// Whether the embedded interface holds this file (a path below the interface's root, e.g. "/index.html").
bool embedded_file_exists(const std::string& path);

}  // namespace quelt::gtk
