#pragma once

#include <string_view>

namespace quelt::host {

// The Content-Security-Policy of the application's pages. Scripts come only from the
// application's own files: no inline script, no eval, and of the event-handler attributes only
// the one the build writes into index.html, `onload="this.media='all'"`, which switches the
// style sheet on once it has loaded without blocking the first paint (allowed by its hash; it
// does nothing an attacker could use). Styles may be inline (the framework adds its component
// styles as style elements); workers may come from blob: URLs, which only running scripts make.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-hashes' 'sha256-MhtPZXr7+LpJUY5qtMutB+qWfQtMaPccfe7QXtCcEYc='; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

}  // namespace quelt::host
