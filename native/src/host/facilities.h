#pragma once

#include <vector>

#include "app/command_table.h"

namespace quelt::host {

// "plugin:autostart|enable", "|disable" and "|is_enabled": launch at login of the running
// executable, with no extra arguments.
std::vector<Command> launch_at_login_commands();

}  // namespace quelt::host
