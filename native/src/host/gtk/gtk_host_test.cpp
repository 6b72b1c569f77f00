// The window host's own page script. The rules it shares with the development host are tested in
// native/tests/page_rules_test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "host/gtk/gtk_bridge.h"
#include "host/gtk/gtk_notifications.h"

namespace quelt::gtk {
namespace {

TEST(BridgeMessages, PageScriptEmbedsOriginAndTokenAsStringLiterals) {
    const std::string script = bridge_script("quelt://app", "a\"b</script>");
    EXPECT_NE(script.find(R"(const ORIGIN = "quelt://app";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const TOKEN = "a\"b</script>";)"), std::string::npos);
}

TEST(Notifications, PageOptionsAreRead) {
    auto full = read_notification(Json::parse(R"({"title":"T","body":"B","icon":"/assets/logo.png","tag":"x",
                                                  "requireInteraction":true,"silent":true,"badge":"/b.png"})"));
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->title, "T");
    EXPECT_EQ(full->body, "B");
    EXPECT_EQ(full->icon, "/assets/logo.png");
    EXPECT_EQ(full->tag, "x");
    EXPECT_TRUE(full->require_interaction);
    EXPECT_TRUE(full->silent);

    auto plain = read_notification(Json::parse(R"({"title":"T","requireInteraction":"yes","body":5})"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->require_interaction);
    EXPECT_EQ(plain->body, "");

    const std::pair<const char*, const char*> refused[] = {
        {R"({"body":"B"})", "Notification title missing"},
        {R"({"title":7})", "Notification title missing"},
        {R"("T")", "Notification options must be an object"},
        {"null", "Notification options must be an object"},
    };
    for (const auto& [options, error] : refused) {
        auto read = read_notification(Json::parse(options));
        ASSERT_FALSE(read) << options;
        EXPECT_EQ(read.error(), error);
    }
}

TEST(Notifications, PageScriptRunsOnlyInTheApplicationsTopFrame) {
    const std::string script = notification_script("quelt://app");
    EXPECT_NE(script.find(R"(const ORIGIN = "quelt://app";)"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window || window.location.origin !== ORIGIN"), std::string::npos);
}

}  // namespace
}  // namespace quelt::gtk
