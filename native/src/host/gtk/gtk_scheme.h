#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "host/content_types.h"

namespace quelt::gtk {

using host::content_type_for;

// Serves the embedded interface under quelt://app/ and marks the scheme secure and CORS-enabled,
// so the page is a secure context.
void register_app_scheme(WebKitWebContext* context);

// The bytes of an embedded file, or nothing when there is no such file.
std::optional<std::string> embedded_file_bytes(const std::string& path);

// Whether the embedded interface holds this file (a path below the interface's root, e.g. "/index.html").
bool embedded_file_exists(const std::string& path);

}  // namespace quelt::gtk
