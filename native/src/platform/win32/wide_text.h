#pragma once

// UTF-8 <-> UTF-16 for the Win32 calls, and the system's text for an error number. Every text that
// crosses into or out of the system goes through these.

#include <string>
#include <string_view>

#include "base/result.h"

namespace quelt::platform::win32 {

// Fails on text that is not UTF-8, so a malformed name never reaches the system half-converted.
Result<std::wstring> to_wide(std::string_view text);
// Unpaired surrogates (which Windows names may hold) become U+FFFD.
std::string to_utf8(std::wstring_view text);

// "<the system's message> (os error <code>)" for a Win32 error code.
std::string last_error_text(unsigned long code);

}  // namespace quelt::platform::win32
