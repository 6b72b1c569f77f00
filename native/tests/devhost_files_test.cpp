#include <gtest/gtest.h>

#include "host/devhost/access.h"
#include "host/devhost/devhost.h"
#include "host/devhost/static_files.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(TempHomeTest, StaticPathsStayInsideTheInterfaceFolder) {
    const fs::path root = home.root() / "ui";
    write_text(root / "index.html", "<html></html>");
    write_text(root / "main-ABC.js", "js");
    write_text(root / "assets" / "logo.png", "png");
    write_text(home.root() / "secret.txt", "secret");
    fs::create_symlink(home.root() / "secret.txt", root / "link.txt");

    struct Case {
        const char* url;
        std::optional<fs::path> file;
    };
    const Case cases[] = {
        {"/", root / "index.html"},
        {"/main-ABC.js", root / "main-ABC.js"},
        {"/assets/logo.png", root / "assets" / "logo.png"},
        {"/assets/logo.png?v=2", root / "assets" / "logo.png"},
        {"/home", root / "index.html"},
        {"/journal/today", root / "index.html"},
        {"/missing.js", std::nullopt},
        {"/../secret.txt", std::nullopt},
        {"/assets/../../secret.txt", std::nullopt},
        {"/link.txt", std::nullopt},
        {"/assets\\..\\..\\secret.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devhost::resolve_static(root, c.url), c.file) << c.url;
    }
}

TEST(DevHostPage, BridgeScriptGoesBeforeTheFirstScript) {
    EXPECT_EQ(devhost::inject_bridge_script("<head></head><body><app-root></app-root><script src=\"a.js\"></script>"
                                            "<script src=\"b.js\"></script></body>"),
              "<head></head><body><app-root></app-root><script src=\"/__quelt/bridge.js\"></script>"
              "<script src=\"a.js\"></script><script src=\"b.js\"></script></body>");
    EXPECT_EQ(devhost::inject_bridge_script("<head></head><body></body>"),
              "<head><script src=\"/__quelt/bridge.js\"></script></head><body></body>");
}

TEST(DevHostAccess, TheBridgeScriptCarriesNoSecretAndTheCookieStaysOutOfScripts) {
    EXPECT_EQ(devhost::bridge_script().find("X-Quelt-Token"), std::string::npos);
    EXPECT_EQ(devhost::session_cookie(4321, "t0k"), "quelt_devhost_4321=t0k; Path=/; HttpOnly; SameSite=Strict");
}

TEST(DevHostAccess, CookieValuesAreFoundByExactName) {
    struct Case {
        const char* header;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"quelt_devhost_4321=abc", "abc"},        {"a=1; quelt_devhost_4321=abc; b=2", "abc"},
        {"a=1;quelt_devhost_4321 = abc ", "abc"}, {"quelt_devhost_43210=abc; xquelt_devhost_4321=abc", std::nullopt},
        {"quelt_devhost_4321", std::nullopt},     {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(devhost::cookie_value(c.header, "quelt_devhost_4321"), c.value) << c.header;
}

TEST(DevHostAccess, TheTokenLeavesTheAddressAndEverythingElseStays) {
    const std::pair<const char*, const char*> cases[] = {
        {"/?token=abc", "/"},
        {"/home?token=abc", "/home"},
        {"/home?a=1&token=abc&b=2", "/home?a=1&b=2"},
        {"/home?tokens=1&token", "/home?tokens=1"},
        {"/dashboard", "/dashboard"},
    };
    for (const auto& [target, expected] : cases) EXPECT_EQ(devhost::target_without_token(target), expected) << target;
}

TEST(DevHostOptions, ParsesTheThreeFlags) {
    const char* argv[] = {"quelt-devhost", "--ui", "/x", "--port", "8123", "--token", "t"};
    auto options = devhost::parse_options(7, const_cast<char**>(argv));
    ASSERT_TRUE(options);
    EXPECT_EQ(options->ui_dir, "/x");
    EXPECT_EQ(options->port, 8123);
    EXPECT_EQ(options->token, "t");
    for (const auto& bad : std::vector<std::vector<const char*>>{{"quelt-devhost", "--port", "70000"},
                                                                 {"quelt-devhost", "--port"},
                                                                 {"quelt-devhost", "--what", "x"},
                                                                 {"quelt-devhost", "--port", "12ab"}}) {
        EXPECT_FALSE(devhost::parse_options(static_cast<int>(bad.size()), const_cast<char**>(bad.data())));
    }
}

}  // namespace
}  // namespace quelt::testing
