#pragma once

// The command line of a new process. Windows hands a program one text; the C runtime (and
// CommandLineToArgvW) splits it again into arguments by its quoting rules, which this follows.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quelt::platform::win32 {

// One argument as the runtime reads it back unchanged: bare when it has no space, tab, line
// break or quote and is not empty; otherwise in quotes, with each quote escaped and the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring quote_argument(std::wstring_view arg);

// The program and its arguments (UTF-8) as one UTF-16 command line. Fails on an argument
// with a NUL character, which the command line cannot carry, or on text that is not UTF-8.
Result<std::wstring> command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace quelt::platform::win32
