#include "export/reflections_export.h"

#include <system_error>

#include "platform/platform.h"

namespace quelt::journal_export {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWriteFailed = "Failed to write export file: ";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string_view> unsafe_name_reason(std::string_view filename) {
    // The page names a file on the Desktop; anything that could reach another folder is refused
    // on every system, so a name that is safe on Windows is safe here and the other way round.
    if (filename.empty()) return "the file name is empty";
    if (filename.find('\0') != std::string_view::npos) return "the file name contains a NUL character";
    if (filename.find_first_of("/\\") != std::string_view::npos) return "the file name must not contain a folder";
    if (filename == "." || filename == "..") return "the file name must not refer to a folder";
    if (filename.size() >= 2 && is_ascii_letter(filename[0]) && filename[1] == ':') {
        return "the file name must not start with a drive";
    }
    return std::nullopt;
}

Result<std::string> save_export_in(const fs::path& folder, std::string_view filename, std::string_view contents) {
    if (auto reason = unsafe_name_reason(filename)) return fail(kWriteFailed + std::string(*reason));

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Failed to create directory for export: " + platform::error_text(ec));

    const fs::path target = folder / platform::path_from_utf8(filename);
    // Written beside the target and renamed over it: a link or a second name of another file
    // placed on the Desktop under this name is never written through.
    if (auto written = platform::write_regular_file(target, contents); !written) {
        return fail(kWriteFailed + written.error());
    }
    return platform::path_to_utf8(target);
}

Result<std::string> save_reflections_export(std::string_view filename, std::string_view contents) {
    const auto desktop = platform::desktop_dir();
    if (!desktop) return fail("Could not locate Desktop directory");
    return save_export_in(*desktop, filename, contents);
}

}  // namespace quelt::journal_export
