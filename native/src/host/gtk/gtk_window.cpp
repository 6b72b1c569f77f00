#include "host/gtk/gtk_window.h"

#include <spdlog/spdlog.h>

#include <array>
#include <string>

#include "base/app_identity.h"
#include "host/gtk/gtk_config.h"
#include "host/gtk/gtk_handles.h"
#include "host/gtk/gtk_scheme.h"

namespace quelt::gtk {

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

// The interface's logo, when the embedded interface has one.
void set_icon(GtkWindow* window) {
    static constexpr std::array<const char*, 2> kCandidates{"/assets/logo.png", "/icons/128x128.png"};
    for (const char* file : kCandidates) {
        if (!embedded_file_exists(file)) continue;
        GError* error = nullptr;
        const std::string path = std::string(kResourcePrefix) + file;
        Ref<GdkPixbuf> icon = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_resource(path.c_str(), &error));
        if (!icon) {
            spdlog::warn("Cannot load the window icon {}: {}", file, error_text(error));
            continue;
        }
        gtk_window_set_icon(window, icon.get());
        return;
    }
}

Result<void> missing() { return fail("the main window no longer exists"); }

}  // namespace

GtkMainWindow::GtkMainWindow(GtkApplication* app, WebKitWebView* view, CloseHook on_close, bool close_on_view_close)
    : view_(view), on_close_(std::move(on_close)) {
    window_ = GTK_WINDOW(gtk_application_window_new(app));
    const std::string title(kProductName);
    gtk_window_set_title(window_, title.c_str());
    gtk_window_set_default_size(window_, kWidth, kHeight);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_decorated(window_, TRUE);
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    set_icon(window_);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    if (close_on_view_close) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

GtkMainWindow::~GtkMainWindow() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
    }
}

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    try {
        if (window->on_close_) window->on_close_();
    } catch (const std::exception& error) {
        spdlog::error("Close handler failed: {}", error.what());
    }
    return FALSE;  // never kept open
}

void GtkMainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
}

void GtkMainWindow::on_view_close(WebKitWebView*, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    if (window->window_ == nullptr) return;
    on_delete(nullptr, nullptr, self);
    gtk_widget_destroy(GTK_WIDGET(window->window_));
}

Result<bool> GtkMainWindow::is_minimized() {
    if (window_ == nullptr) return fail("the main window no longer exists");
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (surface == nullptr) return false;
    return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<void> GtkMainWindow::unminimize() {
    if (window_ == nullptr) return missing();
    gtk_window_deiconify(window_);
    return {};
}

Result<void> GtkMainWindow::show() {
    if (window_ == nullptr) return missing();
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
    return {};
}

void GtkMainWindow::present() {
    if (window_ != nullptr) gtk_window_present_with_time(window_, gtk_get_current_event_time());
}

// Asks for the keyboard focus only: no de-iconify, no show (gtk_window_present would do both).
Result<void> GtkMainWindow::set_focus() {
    if (window_ == nullptr) return missing();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    if (surface == nullptr) return fail("the main window is not realized");
    gdk_window_focus(surface, gtk_get_current_event_time());
    return {};
}

}  // namespace quelt::gtk
