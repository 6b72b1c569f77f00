#include "host/gtk/gtk_handles.h"

namespace quelt::gtk {

std::string error_text(GError* error) {
    if (error == nullptr) return "unknown error";
    ErrorPtr owned(error);
    return owned->message != nullptr ? std::string(owned->message) : std::string("unknown error");
}

}  // namespace quelt::gtk
