#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "host/gtk/gtk_handles.h"

namespace quelt::gtk {

// One notification as the page asked for it.
struct NotificationRequest {
    std::string title;
    std::string body;
    std::string icon;  // an address of the page's, e.g. "/assets/logo.png"
    std::string tag;
    bool require_interaction = false;
    bool silent = false;
};

// Reads the options the page script sends ({title, body, icon, tag, requireInteraction, silent}).
Result<NotificationRequest> read_notification(const Json& options);

// The page script that replaces the page's notification object: notifications the page creates
// go to the desktop's notification service through the "plugin:notification|…" commands, and
// the desktop's clicks and closes come back as the notifications' events.
std::string notification_script(std::string_view origin);

// Desktop notifications through the freedesktop notification service on the session bus.
class Notifications {
public:
    // `icon_for` turns a page address into a local picture file for the desktop, or "".
    using IconLookup = std::function<std::string(const std::string&)>;
    // Called when the user clicks a notification: the host brings its window forward.
    using ClickHook = std::function<void()>;

    Notifications(IconLookup icon_for, ClickHook on_click);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    // The page the events go to; null while there is none.
    void set_view(WebKitWebView* view) { view_ = view; }
    // The sixteen "plugin:notification|…" commands.
    std::vector<Command> commands();

private:
    struct Shown {
        std::uint32_t server_id = 0;  // 0 until the service has answered
        std::string tag;
        std::string title;
        std::string body;
        bool cancelled = false;
    };

    Result<Json> notify(const Json& options);
    Result<Json> cancel(const Json& ids);
    Json active() const;
    Result<GDBusConnection*> bus();
    void close_on_server(std::uint32_t server_id);
    void tell_page(std::uint64_t id, std::string_view type);
    std::optional<std::uint64_t> page_id_for(std::uint32_t server_id) const;

    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer self);

    IconLookup icon_for_;
    ClickHook on_click_;
    WebKitWebView* view_ = nullptr;
    Ref<GDBusConnection> bus_;
    guint subscription_ = 0;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Shown> shown_;
    // Outstanding Notify calls hold a reference to this token; it is cleared when we go.
    std::shared_ptr<Notifications*> self_;
};

}  // namespace quelt::gtk
