#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quelt::testing {

namespace fs = std::filesystem;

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
