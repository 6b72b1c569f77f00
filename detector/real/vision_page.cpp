#include "vision_page.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace detector {

namespace {

constexpr const char* kScheme = "quelt-detector";
constexpr const char* kPageUri = "quelt-detector://vision/index.html";
constexpr const char* kPagePrefix = "quelt-detector://vision/";

const char* content_type(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".wasm") return "application/wasm";
    return "application/octet-stream";
}

void finish_not_found(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

struct VisionPage::State {
    fs::path web_dir;
    bool mock_camera = false;
    VisionEvents events;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool failed = false;

    void fail(const std::string& kind, const std::string& message) {
        if (failed) return;
        failed = true;
        events.failed(kind, message);
    }

    // Serves the page and the model files, only regular files below web_dir.
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<State*>(data);
        const std::string_view path = webkit_uri_scheme_request_get_path(request);
        const fs::path relative = fs::path(path).relative_path().lexically_normal();
        if (relative.empty() || *relative.begin() == "..") return finish_not_found(request, "outside the page");
        std::error_code file_error;
        std::error_code root_error;
        const fs::path file = fs::canonical(self->web_dir / relative, file_error);
        const fs::path root = fs::canonical(self->web_dir, root_error);
        const bool inside = !file_error && !root_error &&
                            std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end();
        if (!inside || !fs::is_regular_file(file, file_error)) {
            return finish_not_found(request, "no such file: " + relative.string());
        }
        gchar* bytes = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        if (!g_file_get_contents(file.c_str(), &bytes, &size, &error)) {
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(file));
        g_object_unref(stream);
    }

    static bool own_page(WebKitWebView* view) {
        const char* uri = webkit_web_view_get_uri(view);
        return uri != nullptr && g_str_has_prefix(uri, kPagePrefix);
    }

    // The camera, video only, for the detector's own page; nothing else.
    static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
        bool allow = false;
        if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
            allow = webkit_user_media_permission_is_for_video_device(media) &&
                    !webkit_user_media_permission_is_for_audio_device(media) &&
                    !webkit_user_media_permission_is_for_display_device(media) && own_page(view);
        }
        if (allow) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
        }
        return TRUE;
    }

    // The view stays on its own page: no navigation elsewhere, no new windows, no downloads.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitURIRequest* target =
            webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
        const char* uri = webkit_uri_request_get_uri(target);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
            g_str_has_prefix(uri, kPagePrefix)) {
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
        if (!message.is_object()) return;
        const std::string type = message.value("type", "");
        if (type == "frame") {
            self->events.frame(message);
        } else if (type == "ready") {
            self->events.ready(message);
        } else if (type == "error") {
            self->fail(message.value("kind", "page"), message.value("message", "unknown failure"));
        }
    }

    static void on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        static_cast<State*>(data)->fail("page", std::string("cannot load ") + uri + ": " + error->message);
    }

    static void on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        static_cast<State*>(data)->fail("engine", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                      ? "the web process ran out of memory"
                                                      : "the web process ended");
    }
};

VisionPage::VisionPage(fs::path web_dir, bool mock_camera, VisionEvents events) : state_(std::make_unique<State>()) {
    state_->web_dir = std::move(web_dir);
    state_->mock_camera = mock_camera;
    state_->events = std::move(events);
}

VisionPage::~VisionPage() {
    if (state_->window != nullptr) gtk_widget_destroy(state_->window);
    if (state_->content != nullptr) g_object_unref(state_->content);
    if (state_->context != nullptr) g_object_unref(state_->context);
}

void VisionPage::start() {
    State& s = *state_;
    // Nothing is kept on disk, and the cache stays as small as WebKit allows.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    s.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
    // Secure, so the page may ask for the camera.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_web_context_register_uri_scheme(s.context, kScheme, &State::serve, &s, nullptr);

    s.content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(s.content, "detector");
    g_signal_connect(s.content, "script-message-received::detector", G_CALLBACK(&State::on_message), &s);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, s.mock_camera);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // For diagnosis: the page's console on standard output.
    const char* console = std::getenv("QUELT_DETECTOR_CONSOLE");
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, console != nullptr && *console == '1');

    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager",
                                          s.content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(s.view, "permission-request", G_CALLBACK(&State::on_permission), &s);
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(&State::on_decide_policy), &s);
    g_signal_connect(s.view, "load-failed", G_CALLBACK(&State::on_load_failed), &s);
    g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(&State::on_crashed), &s);

    // WebKit hands the camera only to a page that is shown, so the view lives in a real window:
    // a popup (no decoration, no taskbar entry, no focus) placed far outside every screen.
    s.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(s.window), 320, 240);
    gtk_window_set_accept_focus(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(s.window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(s.window), TRUE);
    gtk_window_move(GTK_WINDOW(s.window), -20000, -20000);
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
    gtk_widget_show_all(s.window);
    webkit_web_view_load_uri(s.view, kPageUri);
}

}  // namespace detector
