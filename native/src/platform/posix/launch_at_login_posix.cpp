// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.

#include "platform/launch_at_login.h"
#include "platform/platform.h"

namespace quelt::platform {

namespace {

Result<fs::path> entry_path(const LaunchAtLogin& entry) {
    const auto config = roaming_data_dir();
    if (!config) return fail("Cannot find the user's configuration folder");
    return *config / "autostart" / (entry.identifier + ".desktop");
}

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped, then
// the value's own escapes applied (a backslash is written as two), and "%" doubled.
std::string exec_argument(std::string_view arg) {
    std::string quoted = "\"";
    for (const char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (const char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out;
}

// Values in a desktop entry are one line each.
std::string entry_value(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out;
}

std::string entry_text(const LaunchAtLogin& entry) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           entry_value(entry.name) +
           "\n"
           "Exec=" +
           exec_argument(entry_value(path_to_utf8(entry.executable))) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Desktops switch an entry off by writing Hidden=true or X-GNOME-Autostart-enabled=false into it.
bool switched_off(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<bool> launch_at_login_enabled(const LaunchAtLogin& entry) {
    auto path = entry_path(entry);
    if (!path) return fail(path.error());
    std::error_code ec;
    if (!fs::exists(*path, ec)) {
        if (ec) return fail("Cannot read the autostart entry " + path_to_utf8(*path) + ": " + error_text(ec));
        return false;
    }
    auto text = read_file(*path);
    if (!text) return fail("Cannot read the autostart entry " + path_to_utf8(*path) + ": " + text.error());
    return !switched_off(*text);
}

Result<void> enable_launch_at_login(const LaunchAtLogin& entry) {
    auto path = entry_path(entry);
    if (!path) return fail(path.error());
    const fs::path folder = path->parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("Cannot create the autostart folder " + path_to_utf8(folder) + ": " + error_text(ec));

    // Written whole beside the entry and renamed over it: the entry is either the old one or the
    // new one, never a part.
    if (auto written = write_regular_file(*path, entry_text(entry)); !written) {
        return fail("Cannot write the autostart entry " + path_to_utf8(*path) + ": " + written.error());
    }
    return {};
}

Result<void> disable_launch_at_login(const LaunchAtLogin& entry) {
    auto path = entry_path(entry);
    if (!path) return fail(path.error());
    std::error_code ec;
    fs::remove(*path, ec);
    if (ec) return fail("Cannot remove the autostart entry " + path_to_utf8(*path) + ": " + error_text(ec));
    return {};
}

}  // namespace quelt::platform
