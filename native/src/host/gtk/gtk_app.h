#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "host/gtk/gtk_bridge.h"
#include "host/gtk/gtk_config.h"
#include "host/gtk/gtk_handles.h"
#include "host/gtk/gtk_notifications.h"
#include "host/gtk/gtk_window.h"
#include "host/window_host.h"

namespace quelt::gtk {

// The Linux window host: a GtkApplication keyed on the application identifier (one copy per
// session bus), the main window with its web view, the embedded interface and the bridge.
class GtkHost final : public WindowHost {
public:
    GtkHost();
    ~GtkHost() override;

    Result<void> run(Application& app) override;
    MainWindow* find_window(std::string_view label) override;

private:
    static void on_activate(GtkApplication*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);

    Result<void> open_main_window();
    // A page address of a picture ("/assets/logo.png") as a file the desktop can show, or "".
    std::string notification_icon(const std::string& address);

    HostConfig config_;
    Application* app_ = nullptr;
    Ref<GtkApplication> gtk_app_;
    Ref<WebKitWebContext> context_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<GtkMainWindow> window_;
    std::unique_ptr<Notifications> notifications_;
    std::optional<std::string> start_error_;
};

}  // namespace quelt::gtk
