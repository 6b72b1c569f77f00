#pragma once

// Owning handles for the WebKit values the host keeps, beside GLib's own (glib/handles.h).

#include <webkit2/webkit2.h>

#include <memory>

#include "glib/handles.h"

namespace quelt::gtk {

using glib::BytesPtr;
using glib::CharPtr;
using glib::error_text;
using glib::ErrorPtr;
using glib::FreeWith;
using glib::ListPtr;
using glib::Owned;
using glib::Ref;

using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;
using SecurityOriginPtr = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

}  // namespace quelt::gtk
