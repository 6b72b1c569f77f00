#pragma once

// Owning handles for GLib and GObject values, shared by the window host and the detector
// programs, and the one place where a GError becomes a text. Header-only: it needs nothing but
// GLib itself.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace quelt::glib {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// A reference to a GObject that this handle owns.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static Ref adopt(T* object) { return Ref(object); }
    // Takes over a new object whose reference may still be floating ("transfer floating", as
    // GStreamer's element factories return them), making it a reference of our own.
    static Ref sink(T* object) { return Ref(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr); }
    // Adds a reference of its own.
    static Ref share(T* object) { return Ref(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    T* get() const { return ptr_.get(); }
    explicit operator bool() const { return ptr_ != nullptr; }
    void reset() { ptr_.reset(); }

private:
    explicit Ref(T* object) : ptr_(object) {}
    std::unique_ptr<T, GObjectUnref> ptr_;
};

// A value freed by a type-specific function (boxed types, lists, strings).
template <auto Free>
struct FreeWith {
    template <class T>
    void operator()(T* value) const noexcept {
        Free(value);
    }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

using ErrorPtr = Owned<GError, g_error_free>;
using CharPtr = Owned<gchar, g_free>;
using BytesPtr = Owned<GBytes, g_bytes_unref>;
using ListPtr = Owned<GList, g_list_free>;
using MainLoopPtr = Owned<GMainLoop, g_main_loop_unref>;

// A source attached to the default main context (a timeout, a watch), removed when the handle
// goes away. Move-only.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { reset(); }

    void reset() {
        if (id_ != 0) g_source_remove(std::exchange(id_, 0));
    }

private:
    guint id_ = 0;
};

// The text the page or the log sees for a GLib failure; frees the error.
inline std::string error_text(GError* error) {
    if (error == nullptr) return "unknown error";
    ErrorPtr owned(error);
    return owned->message != nullptr ? std::string(owned->message) : std::string("unknown error");
}

}  // namespace quelt::glib
