#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "host/window_host.h"

namespace quelt::gtk {

// The application's one window ("main"): title "Quelt", 1600 x 1000, placed by the system,
// holding the web view. GTK owns the widgets; this object only watches them.
class GtkMainWindow final : public MainWindow {
public:
    // Called when the window is asked to close (the window manager's close button, a page's
    // automation close); the window closes right after it returns.
    using CloseHook = std::function<void()>;

    GtkMainWindow(GtkApplication* app, WebKitWebView* view, CloseHook on_close, bool close_on_view_close);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    bool alive() const { return window_ != nullptr; }
    WebKitWebView* view() const { return view_; }
    GtkWindow* gtk_window() const { return window_; }
    // Brings the window to the front and gives it the focus (a click on one of our notifications).
    void present();

    Result<bool> is_minimized() override;
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> set_focus() override;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    CloseHook on_close_;
};

}  // namespace quelt::gtk
