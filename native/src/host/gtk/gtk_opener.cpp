#include "host/gtk/gtk_opener.h"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include "host/gtk/gtk_handles.h"
#include "host/navigation.h"
#include "host/origin.h"

namespace quelt::gtk {

namespace {

Result<void> show_uri(GtkWindow* parent, const std::string& uri) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error)) return fail(error_text(error));
    return {};
}

// The file manager's own "show this item" call, where one answers on the session bus; otherwise
// the folder opens with the default program for folders.
Result<void> reveal(GtkWindow* parent, const std::string& path) {
    Ref<GFile> file = Ref<GFile>::adopt(g_file_new_for_path(path.c_str()));
    if (!g_path_is_absolute(path.c_str()) || !g_file_query_exists(file.get(), nullptr)) {
        return fail("No such file: " + path);
    }
    CharPtr uri(g_file_get_uri(file.get()));
    GError* error = nullptr;
    Ref<GDBusConnection> bus = Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus) {
        const gchar* uris[] = {uri.get(), nullptr};
        GVariant* reply =
            g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return {};
        }
    }
    if (error != nullptr) g_error_free(error);
    Ref<GFile> folder =
        Ref<GFile>::adopt(g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY
                              ? G_FILE(g_object_ref(file.get()))
                              : g_file_get_parent(file.get()));
    CharPtr folder_uri(g_file_get_uri(folder.get()));
    return show_uri(parent, folder_uri.get());
}

}  // namespace

Result<void> open_external(GtkWindow* parent, std::string_view uri) {
    const std::string text(uri);
    if (!host::is_external_scheme(host::scheme_of(text))) {
        spdlog::warn("Refused to open {}", text);
        return fail("Not allowed to open " + text + ": only web, mail and telephone addresses open outside");
    }
    if (auto opened = show_uri(parent, text); !opened) {
        spdlog::error("Failed to open {}: {}", text, opened.error());
        return fail("Failed to open " + text + ": " + opened.error());
    }
    spdlog::info("Opened external link {}", text);
    return {};
}

std::vector<Command> opener_commands(std::function<GtkWindow*()> parent) {
    return {
        {"plugin:opener|open_url",
         {{"url", ArgKind::text}},
         [parent](Application&, const Args& args) -> Result<Json> {
             if (auto opened = open_external(parent(), args.text("url")); !opened) return fail(opened.error());
             return Json();
         }},
        {"plugin:opener|reveal_item_in_dir",
         {{"path", ArgKind::text}},
         [parent](Application&, const Args& args) -> Result<Json> {
             if (auto shown = reveal(parent(), args.text("path")); !shown) return fail(shown.error());
             return Json();
         }},
    };
}

}  // namespace quelt::gtk
