#include "platform/win32/command_line.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace quelt::platform::win32 {

std::wstring quote_argument(std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Each backslash before a quote escaped, then the quote itself.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes not before a quote stand for themselves.
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Before the closing quote they must be doubled, or it would read as an escaped quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

Result<std::wstring> command_line(std::string_view program, const std::vector<std::string>& args) {
    auto wide_program = to_wide(program);
    if (!wide_program) return fail(wide_program.error());
    // The runtime reads the program's name by other rules: up to the next quote, no escapes.
    // Windows paths hold no quote, so quoting it whole is exact.
    if (wide_program->find(L'"') != std::wstring::npos) return fail(last_error_text(ERROR_INVALID_NAME));
    std::wstring line = L"\"" + *wide_program + L"\"";
    for (const std::string& arg : args) {
        if (arg.find('\0') != std::string::npos) return fail(last_error_text(ERROR_INVALID_PARAMETER));
        auto wide = to_wide(arg);
        if (!wide) return fail(wide.error());
        line += L' ';
        line += quote_argument(*wide);
    }
    // CreateProcessW may write into the text it is given, and limits it to 32767 characters.
    if (line.size() >= 32767) return fail(last_error_text(ERROR_FILENAME_EXCED_RANGE));
    return line;
}

}  // namespace quelt::platform::win32
