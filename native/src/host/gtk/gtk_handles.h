#pragma once

// Owning handles for the GLib, GObject and WebKit values the host keeps, and the one place where
// a GError becomes a text.

#include <glib-object.h>
#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

namespace quelt::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

// A reference to a GObject that this handle owns.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static Ref adopt(T* object) { return Ref(object); }
    // Adds a reference of its own.
    static Ref share(T* object) { return Ref(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    T* get() const { return ptr_.get(); }
    explicit operator bool() const { return ptr_ != nullptr; }
    void reset() { ptr_.reset(); }

private:
    explicit Ref(T* object) : ptr_(object) {}
    std::unique_ptr<T, GObjectUnref> ptr_;
};

// A value freed by a type-specific function (boxed types, lists).
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* value) const noexcept {
        Free(value);
    }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
using SecurityOriginPtr = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using ListPtr = Owned<GList, g_list_free>;
using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using CharPtr = std::unique_ptr<gchar, GFree>;
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The text the page or the log sees for a GLib failure; frees the error.
std::string error_text(GError* error);

}  // namespace quelt::gtk
