// Launch at login through the per-user Run key: HKCU\Software\Microsoft\Windows\CurrentVersion\Run,
// one value named by the identifier whose data is the quoted program path. The user's own switch
// (Task Manager's Startup page, the Settings app) lives beside it, in Explorer's StartupApproved\Run.

#include <windows.h>

#include <vector>

#include "platform/launch_at_login.h"
#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace quelt::platform {

using win32::last_error_text;

namespace {

constexpr const wchar_t* kRunKey = LR"(Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr const wchar_t* kApprovedKey = LR"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";

class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key_(key) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// The key opened, nullopt when it does not exist, or the system's text.
Result<std::optional<HKEY>> open_key(const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<HKEY>{};
    if (status != ERROR_SUCCESS) return fail(last_error_text(static_cast<unsigned long>(status)));
    return std::optional<HKEY>(key);
}

// A value's bytes and type, nullopt when there is none.
Result<std::optional<std::pair<DWORD, std::vector<BYTE>>>> read_value(HKEY key, const std::wstring& name) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<std::pair<DWORD, std::vector<BYTE>>>{};
    if (status != ERROR_SUCCESS) return fail(last_error_text(static_cast<unsigned long>(status)));
    std::vector<BYTE> data(size);
    status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) return fail(last_error_text(static_cast<unsigned long>(status)));
    data.resize(size);
    return std::optional(std::pair{type, std::move(data)});
}

// The program a Run value starts: the quoted path at its start, or the text up to the first space.
fs::path program_of(std::wstring command) {
    while (!command.empty() && command.back() == L'\0') command.pop_back();
    if (command.starts_with(L'"')) {
        const auto end = command.find(L'"', 1);
        return fs::path(command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1));
    }
    return fs::path(command.substr(0, command.find(L' ')));
}

// Whether the user switched the entry off: the first byte of its StartupApproved value is odd
// (02 on, 03 off, as Explorer writes them).
Result<bool> switched_off(const std::wstring& name) {
    auto key = open_key(kApprovedKey, KEY_QUERY_VALUE);
    if (!key) return fail(key.error());
    if (!*key) return false;
    RegistryKey approved(**key);
    auto value = read_value(approved.get(), name);
    if (!value) return fail(value.error());
    return *value && !(*value)->second.empty() && ((*value)->second[0] & 1) != 0;
}

std::string entry_failure(const LaunchAtLogin& entry, std::string_view what, const std::string& reason) {
    return "Cannot " + std::string(what) + " the login entry " + entry.identifier + ": " + reason;
}

}  // namespace

Result<bool> launch_at_login_enabled(const LaunchAtLogin& entry) {
    auto name = win32::to_wide(entry.identifier);
    if (!name) return fail(entry_failure(entry, "read", name.error()));
    auto key = open_key(kRunKey, KEY_QUERY_VALUE);
    if (!key) return fail(entry_failure(entry, "read", key.error()));
    if (!*key) return false;
    RegistryKey run(**key);
    auto value = read_value(run.get(), *name);
    if (!value) return fail(entry_failure(entry, "read", value.error()));
    if (!*value) return false;
    const auto& [type, data] = **value;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::wstring command(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    if (type == REG_EXPAND_SZ) {
        command.erase(command.find_last_not_of(L'\0') + 1);
        std::wstring expanded(32768, L'\0');
        const DWORD length = ::ExpandEnvironmentStringsW(command.c_str(), expanded.data(), 32768);
        if (length == 0 || length > 32768) return false;
        expanded.resize(length);
        command = std::move(expanded);
    }
    if (!is_executable_file(program_of(command))) return false;
    auto off = switched_off(*name);
    if (!off) return fail(entry_failure(entry, "read", off.error()));
    return !*off;
}

Result<void> enable_launch_at_login(const LaunchAtLogin& entry) {
    const std::string program = path_to_utf8(entry.executable);
    const std::wstring& path = entry.executable.native();
    // The value holds the path in quotes; a path with a quote or a line break cannot be carried.
    if (path.find_first_of(L"\"\r\n") != std::wstring::npos) {
        return fail("Cannot start " + program + " at login: its path contains a quote or a line break");
    }
    if (!entry.executable.is_absolute() || !is_executable_file(entry.executable)) {
        return fail("Cannot start " + program + " at login: it is not an executable file");
    }
    auto name = win32::to_wide(entry.identifier);
    if (!name) return fail(entry_failure(entry, "write", name.error()));
    HKEY created = nullptr;
    LSTATUS status =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) {
        return fail(entry_failure(entry, "write", last_error_text(static_cast<unsigned long>(status))));
    }
    RegistryKey run(created);
    // One value, written in one call: the entry is the old one or the new one, never a part.
    const std::wstring command = L"\"" + path + L"\"";
    status = ::RegSetValueExW(run.get(), name->c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        return fail(entry_failure(entry, "write", last_error_text(static_cast<unsigned long>(status))));
    }
    // Switching it on here undoes the user's earlier switching off.
    auto approved = open_key(kApprovedKey, KEY_SET_VALUE);
    if (approved && *approved) {
        RegistryKey key(**approved);
        ::RegDeleteValueW(key.get(), name->c_str());
    }
    return {};
}

Result<void> disable_launch_at_login(const LaunchAtLogin& entry) {
    auto name = win32::to_wide(entry.identifier);
    if (!name) return fail(entry_failure(entry, "remove", name.error()));
    auto key = open_key(kRunKey, KEY_SET_VALUE);
    if (!key) return fail(entry_failure(entry, "remove", key.error()));
    if (!*key) return {};
    RegistryKey run(**key);
    const LSTATUS status = ::RegDeleteValueW(run.get(), name->c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return fail(entry_failure(entry, "remove", last_error_text(static_cast<unsigned long>(status))));
    }
    return {};
}

}  // namespace quelt::platform
