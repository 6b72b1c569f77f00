#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "base/result.h"

namespace quelt::gtk {

// Opens a web, mail or telephone address with the user's default program; refuses any other kind.
Result<void> open_external(GtkWindow* parent, std::string_view uri);

// The system opener's commands: "plugin:opener|open_url" (web, mail and telephone addresses only)
// and "plugin:opener|reveal_item_in_dir" (shows the folder that holds a file). `parent` answers
// the window to open dialogs over, or null.
std::vector<Command> opener_commands(std::function<GtkWindow*()> parent);

}  // namespace quelt::gtk
