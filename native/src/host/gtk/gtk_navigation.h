#pragma once

#include <webkit2/webkit2.h>

#include "host/gtk/gtk_config.h"

namespace quelt::gtk {

// Connects the navigation rules (host/navigation.h) to the view's decide-policy and create signals.
void attach_navigation_rules(WebKitWebView* view, const HostConfig& config);

}  // namespace quelt::gtk
