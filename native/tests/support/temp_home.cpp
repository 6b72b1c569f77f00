#include "support/temp_home.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace quelt::testing {

namespace fs = std::filesystem;

#if defined(_WIN32)

// The profile and application-data folders, which the Windows seam takes from the environment
// when it names them (as Windows itself does for every process it starts).
namespace {

constexpr const wchar_t* kVars[3] = {L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA"};

void set_var(const wchar_t* name, const fs::path& value) { ::SetEnvironmentVariableW(name, value.c_str()); }

}  // namespace

TempHome::TempHome() {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("quelt-test-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            root_ = candidate;
            break;
        }
        if (attempt == 16) throw std::runtime_error("cannot make a temporary folder");
    }
    for (int i = 0; i < 3; ++i) {
        wchar_t value[32768];
        const DWORD length = ::GetEnvironmentVariableW(kVars[i], value, 32768);
        if (length > 0 && length < 32768) {
            const std::u8string text = fs::path(std::wstring(value, length)).u8string();
            saved_[i] = std::string(text.begin(), text.end());
        }
    }
    set_var(L"USERPROFILE", root_);
    set_var(L"APPDATA", root_ / "AppData" / "Roaming");
    set_var(L"LOCALAPPDATA", root_ / "AppData" / "Local");
}

TempHome::~TempHome() {
    for (int i = 0; i < 3; ++i) {
        if (saved_[i]) {
            set_var(kVars[i], fs::path(std::u8string(saved_[i]->begin(), saved_[i]->end())));
        } else {
            ::SetEnvironmentVariableW(kVars[i], nullptr);
        }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

#else

namespace {

constexpr const char* kVars[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};

}  // namespace

TempHome::TempHome() {
    std::string pattern = (fs::temp_directory_path() / "quelt-test-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    for (int i = 0; i < 4; ++i) {
        if (const char* value = std::getenv(kVars[i])) saved_[i] = value;
    }
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
}

TempHome::~TempHome() {
    for (int i = 0; i < 4; ++i) {
        if (saved_[i]) {
            ::setenv(kVars[i], saved_[i]->c_str(), 1);
        } else {
            ::unsetenv(kVars[i]);
        }
    }
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

#endif

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_text(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace quelt::testing
