#include "host/gtk/gtk_navigation.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include "host/gtk/gtk_handles.h"
#include "host/gtk/gtk_opener.h"
#include "host/navigation.h"

namespace quelt::gtk {

namespace {

using host::NavigationRequest;
using host::NavigationVerdict;

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;  // responses: WebKit's own handling
    }
    const auto& config = *static_cast<const HostConfig*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);

    NavigationRequest request{
        .uri = uri != nullptr ? uri : "",
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .primary_button = webkit_navigation_action_get_mouse_button(action) == 1,
        .ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0,
    };
    switch (host::judge_navigation(request, config.origin)) {
        case NavigationVerdict::allow: webkit_policy_decision_use(decision); break;
        case NavigationVerdict::open_external: {
            webkit_policy_decision_ignore(decision);
            GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
            // A failure is logged by the opener; the page stays where it is either way.
            (void)open_external(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, request.uri);
            break;
        }
        case NavigationVerdict::refuse:
            spdlog::warn("Blocked navigation to {}", request.uri);
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

// The application never opens a second window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void attach_navigation_rules(WebKitWebView* view, const HostConfig& config) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<HostConfig*>(&config));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace quelt::gtk
