#include "app/json_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace quelt::testing {
namespace {

TEST(JsonText, StringsMatchTheGeneralWriterForValidText) {
    const std::string cases[] = {
        "",
        "plain",
        "2026-01-01 10:00:00 bite\r\n2026-01-01 10:00:01 bite\n",
        "quote \" backslash \\ tab \t bell \x07 nul-free \x1f end",
        "\b\f",
        "é ü 日本 🙂",
        "</script>",
    };
    for (const std::string& s : cases) {
        EXPECT_EQ(to_json_text(Json(s)), Json(s).dump()) << s;
        EXPECT_EQ(Json::parse(to_json_text(Json(s))).get<std::string>(), s);
    }
}

TEST(JsonText, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(to_json_text(Json(std::string("a\xff"
                                            "b\xc3"))),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
    EXPECT_EQ(to_json_text(Json(std::string("\xed\xa0\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // The general writer would throw here; arrays fall back to its replace mode.
    EXPECT_EQ(to_json_text(Json::array({std::string("x\xff")})), "[\"x\xEF\xBF\xBD\"]");
}

TEST(JsonText, OtherValuesUseTheGeneralWriter) {
    EXPECT_EQ(to_json_text(Json(nullptr)), "null");
    EXPECT_EQ(to_json_text(Json(true)), "true");
    EXPECT_EQ(to_json_text(Json::array({"[stdout] a", "[stderr] b"})), R"(["[stdout] a","[stderr] b"])");
}

// Prints how long a 100k-line log takes to encode, next to the general writer.
TEST(JsonText, EncodingFigures) {
    std::string log = "# Quelt Detection Log\n# Created: 2026-01-01 00:00:00\n";
    for (int i = 0; i < 100'000; ++i) log += "2026-01-01 10:00:00 Nail biting detected #" + std::to_string(i) + "\n";
    const Json value(log);
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const std::string fast = to_json_text(value);
    const auto t1 = clock::now();
    const std::string general = value.dump();
    const auto t2 = clock::now();
    EXPECT_EQ(fast, general);
    std::printf("[ figures  ] %zu bytes: fast %.1f ms, general %.1f ms\n", log.size(),
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
}

}  // namespace
}  // namespace quelt::testing
