#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/gtk/gtk_config.h"
#include "lib/command_table.h"
#include "lib/result.h"

namespace quelt {
class Application;
}

namespace quelt::gtk {

// The largest message the page may post; the reflections export is the biggest real one.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

// One decoded call from the page.
struct BridgeCall {
    std::string command;
    Json args;
};

// Reads a posted message: JSON text {"token": ..., "cmd": ..., "args": ...}. Fails with the text
// the page receives when the message is too large, malformed, or lacks this launch's token.
Result<BridgeCall> decode_message(std::string_view message, std::string_view token);

// The page script that defines window.__QUELT_BRIDGE__ in the application's own top frame.
std::string bridge_script(std::string_view origin, std::string_view token);

// The command bridge of one web view. Lives as long as the host's run.
class Bridge {
public:
    Bridge(Application& app, const HostConfig& config);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Adds the page script and the reply handler to the view's content manager. The view is
    // asked for its current page on every message, to refuse pages of any other origin.
    void attach(WebKitUserContentManager* manager);
    void set_view(WebKitWebView* view) { view_ = view; }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void handle(JSCValue* value, WebKitScriptMessageReply* reply);
    bool from_own_page() const;

    Application& app_;
    const HostConfig& config_;
    std::string token_;
    WebKitWebView* view_ = nullptr;
};

}  // namespace quelt::gtk
