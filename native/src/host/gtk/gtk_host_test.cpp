// The window host's own page script. The rules it shares with the development host are tested in
// native/tests/page_rules_test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "host/gtk/gtk_bridge.h"

namespace quelt::gtk {
namespace {

TEST(BridgeMessages, PageScriptEmbedsOriginAndTokenAsStringLiterals) {
    const std::string script = bridge_script("quelt://app", "a\"b</script>");
    EXPECT_NE(script.find(R"(const ORIGIN = "quelt://app";)"), std::string::npos);
    EXPECT_NE(script.find(R"(const TOKEN = "a\"b</script>";)"), std::string::npos);
}

}  // namespace
}  // namespace quelt::gtk
