// The yardstick of the window benchmark: the least a GTK 3 + WebKitGTK 4.1 window needs to show a
// page that talks to its host. One window of the application's size, one web view with WebKit's
// defaults, an inline page that posts one script message. When that message arrives the program
// prints "QUELT_BENCH first-command <microseconds on the monotonic clock>" to standard output, the
// same line quelt-app prints under QUELT_BENCH=1, and then keeps running until it is closed or killed.

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bench</title></head>"
    "<body><p>Bare window</p>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready');</script>"
    "</body></html>";

// The message's value is not needed, only its arrival.
static void on_message(WebKitUserContentManager* manager, gpointer value, gpointer data) {
    (void)manager;
    (void)value;
    gboolean* seen = data;
    if (*seen) return;
    *seen = TRUE;
    printf("QUELT_BENCH first-command %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
    fflush(stdout);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);

    gboolean seen = FALSE;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), &seen);
    webkit_user_content_manager_register_script_message_handler(content, "bench");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1600, 1000);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_main();
    return 0;
}
