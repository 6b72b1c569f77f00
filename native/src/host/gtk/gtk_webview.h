#pragma once

#include <webkit2/webkit2.h>

#include "base/result.h"
#include "host/gtk/gtk_config.h"
#include "host/gtk/gtk_handles.h"

namespace quelt::gtk {

// The web context: persistent storage under the user's data folder ($XDG_DATA_HOME/com.app.quelt),
// the embedded interface's scheme, notification permission for the application's origin, and
// automation when the configuration asks for it.
Result<Ref<WebKitWebContext>> create_web_context(const HostConfig& config);

// Whether the display renders OpenGL on a GPU; false for an X server without DRI or NVIDIA's GLX
// (a virtual or remote display, where OpenGL is Mesa's software rasteriser) and when software GL
// is forced. The main web view is drawn without acceleration when it is false.
bool display_has_hardware_gl(GdkDisplay* display);

// The main web view with its settings, permission rules, notification seam and context menu rule.
// Its content manager is handed in so the bridge is in place before the first page loads.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, const HostConfig& config);

}  // namespace quelt::gtk
