#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quelt::testing {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object and
// puts them back afterwards, so no test touches the real user's files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data_dir() const { return root_ / "AppData" / "Local" / "Quelt"; }
    std::filesystem::path legacy_dir() const { return root_ / "AppData" / "Local" / "Tamsel"; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_[4];
};

// Fixture base for tests that need a temporary home.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};

std::string read_text(const std::filesystem::path& file);

// A failed result's error text, or "(succeeded)", for comparing against an expected error.
template <class R>
std::string error_of(const R& result) {
    return result ? std::string("(succeeded)") : result.error();
}
void write_text(const std::filesystem::path& file, std::string_view text);

}  // namespace quelt::testing
