#include <gtest/gtest.h>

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

TEST(DevHostPage, TokenIsEmbeddedAsAJsonString) {
    const std::string script = devhost::bridge_script("a\"b</script>");
    EXPECT_NE(script.find(R"("a\"b</script>")"), std::string::npos);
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
