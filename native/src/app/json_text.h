#pragma once

#include <string>
#include <string_view>

#include "app/command_table.h"

namespace quelt {

// JSON text of a command result. Long strings (a whole log file) are the common case, so strings
// are escaped with a fast scan instead of the general writer; bytes that are not UTF-8 become
// U+FFFD, as the general writer's replace mode does.
std::string to_json_text(const Json& value);

// Appends the JSON text of value to out (no intermediate copy of a long string).
void append_json_text(std::string& out, const Json& value);

// Appends s as a JSON string literal.
void append_json_string(std::string& out, std::string_view s);

}  // namespace quelt
