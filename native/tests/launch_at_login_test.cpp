// Launch at login: the autostart entry written, read and removed under a temporary home, and the
// facility's commands as the page calls them.

#include "platform/launch_at_login.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "host/facilities.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

class NoWindows final : public WindowLookup {
public:
    MainWindow* find_window(std::string_view) override { return nullptr; }
};

class LaunchAtLoginTest : public TempHomeTest {
protected:
    fs::path entry_file() const { return home.root() / ".config" / "autostart" / "com.app.quelt.desktop"; }
    platform::LaunchAtLogin entry(fs::path exe = "/opt/Quelt/quelt-app") const {
        return {.identifier = "com.app.quelt", .name = "Quelt", .executable = std::move(exe)};
    }
};

TEST_F(LaunchAtLoginTest, EntryIsWrittenReadAndRemoved) {
    EXPECT_EQ(platform::launch_at_login_enabled(entry()).value(), false);
    ASSERT_TRUE(platform::enable_launch_at_login(entry()));
    EXPECT_EQ(read_text(entry_file()),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quelt\nExec=\"/opt/Quelt/quelt-app\"\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(platform::launch_at_login_enabled(entry()).value(), true);
    // Enabling twice replaces the entry whole.
    ASSERT_TRUE(platform::enable_launch_at_login(entry()));
    EXPECT_EQ(std::distance(fs::directory_iterator(entry_file().parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(platform::disable_launch_at_login(entry()));
    EXPECT_FALSE(fs::exists(entry_file()));
    EXPECT_EQ(platform::launch_at_login_enabled(entry()).value(), false);
    EXPECT_TRUE(platform::disable_launch_at_login(entry()));
}

TEST_F(LaunchAtLoginTest, ExecQuotesThePathTheWayDesktopsReadIt) {
    ASSERT_TRUE(platform::enable_launch_at_login(entry("/home/a b/100%/$x/\"q\"/back\\slash/app")));
    const std::string text = read_text(entry_file());
    EXPECT_NE(text.find("\nExec=\"/home/a b/100%%/\\\\$x/\\\\\"q\\\\\"/back\\\\\\\\slash/app\"\n"), std::string::npos)
        << text;
}

TEST_F(LaunchAtLoginTest, EntrySwitchedOffByTheDesktopCountsAsOff) {
    write_text(entry_file(), "[Desktop Entry]\nType=Application\nExec=quelt\nHidden=true\n");
    EXPECT_EQ(platform::launch_at_login_enabled(entry()).value(), false);
    write_text(entry_file(), "[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n");
    EXPECT_EQ(platform::launch_at_login_enabled(entry()).value(), false);
}

TEST_F(LaunchAtLoginTest, FailuresAreTextsAndLeaveNothingHalfWritten) {
    // The autostart folder's place is taken by a file.
    write_text(home.root() / ".config" / "autostart", "not a folder");
    auto blocked = platform::enable_launch_at_login(entry());
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Cannot create the autostart folder ")) << blocked.error();
    EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
    fs::remove(home.root() / ".config" / "autostart");

    // The entry's own name is a folder: the new entry cannot take its place.
    fs::create_directories(entry_file());
    auto replaced = platform::enable_launch_at_login(entry());
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().starts_with("Cannot write the autostart entry ")) << replaced.error();
    std::vector<fs::path> left;
    for (const auto& item : fs::directory_iterator(entry_file().parent_path())) left.push_back(item.path());
    EXPECT_EQ(left, std::vector<fs::path>{entry_file()});
}

TEST_F(LaunchAtLoginTest, CommandsRegisterTheRunningExecutable) {
    NoWindows windows;
    Application app(windows);
    app.add_commands(host::launch_at_login_commands());
    EXPECT_EQ(app.invoke("plugin:autostart|is_enabled", Json::object()).value(), false);
    EXPECT_EQ(app.invoke("plugin:autostart|enable", Json::object()).value(), Json());
    EXPECT_EQ(app.invoke("plugin:autostart|is_enabled", Json::object()).value(), true);
    const std::string exe = platform::path_to_utf8(platform::canonical(*platform::executable_path()).value());
    EXPECT_NE(read_text(entry_file()).find("\nExec=\"" + exe + "\"\n"), std::string::npos);
    EXPECT_EQ(app.invoke("plugin:autostart|disable", Json::object()).value(), Json());
    EXPECT_FALSE(fs::exists(entry_file()));
}

}  // namespace
}  // namespace quelt::testing
