#include "detector/output_reader.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/platform.h"

namespace quelt::testing {
namespace {

using detector::OutputLines;
using detector::ReadyFlag;
using detector::Stream;

// Runs a shell snippet as a real child and reads one of its streams to the end, as a reader
// thread does (here on the test's thread).
struct ReadResult {
    std::vector<std::string> lines;
    bool ready = false;
};

ReadResult read_from_child(const std::string& script, Stream stream, std::shared_ptr<OutputLines> logs = {}) {
    auto child = platform::ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", script}});
    EXPECT_TRUE(child.has_value()) << child.error();
    if (!child) return {};
    auto pipe = stream == Stream::out ? child->take_stdout() : child->take_stderr();
    auto ready = std::make_shared<ReadyFlag>();
    if (!logs) logs = std::make_shared<OutputLines>();
    detector::read_output(std::move(*pipe), stream, ready, logs, spdlog::default_logger());
    while (true) {
        auto status = child->try_wait();
        if (!status || *status) break;
    }
    return {logs->snapshot(), ready->value};
}

class OutputReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = LogCapture::install();
        log->clear();
    }
    std::shared_ptr<LogCapture> log;
};

TEST_F(OutputReaderTest, SplitsAtLineFeedsAndDropsCarriageReturnsAndBrokenLines) {
    const auto got = read_from_child(
        R"(printf 'one\r\ntwo\n\nkeeps\rinner\n\377\376 not utf-8\nthr\303\251e\nlast without end')", Stream::out);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"[stdout] one", "[stdout] two", "[stdout] ", "[stdout] keeps\rinner",
                                                   "[stdout] thr\xc3\xa9"
                                                   "e",
                                                   "[stdout] last without end"}));
    EXPECT_TRUE(log->contains("[DEBUG] [Python stdout] one"));
    EXPECT_TRUE(log->contains("[DEBUG] Python stdout stream ended"));
    EXPECT_FALSE(got.ready);
}

TEST_F(OutputReaderTest, ReadyLineCountsOnlyOnStandardOutput) {
    struct Case {
        const char* script;
        Stream stream;
        bool ready;
    };
    const Case cases[] = {
        {"echo 'models loaded [READY] waiting for camera'", Stream::out, true},
        {"echo '[READY]'", Stream::out, true},
        {"echo '[READY]' >&2", Stream::err, false},
        {"echo '[ready]'", Stream::out, false},
    };
    for (const Case& c : cases) {
        log->clear();
        const auto got = read_from_child(c.script, c.stream);
        EXPECT_EQ(got.ready, c.ready) << c.script;
        EXPECT_EQ(log->contains("[INFO] Python detector is READY - setup complete"), c.ready) << c.script;
    }
}

TEST_F(OutputReaderTest, KeepsTheLatestHundredLinesOldestFirst) {
    const auto got =
        read_from_child("i=1; while [ $i -le 101 ]; do echo \"line $i\" >&2; i=$((i+1)); done", Stream::err);
    ASSERT_EQ(got.lines.size(), 100u);
    EXPECT_EQ(got.lines.front(), "[stderr] line 2");
    EXPECT_EQ(got.lines.back(), "[stderr] line 101");
}

TEST_F(OutputReaderTest, LinesLongerThanTheBufferStayWhole) {
    const std::size_t length = 3 * detector::kReadBufferSize + 17;
    const auto got =
        read_from_child("head -c " + std::to_string(length) + " /dev/zero | tr '\\0' x; echo; echo after", Stream::out);
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0], "[stdout] " + std::string(length, 'x'));
    EXPECT_EQ(got.lines[1], "[stdout] after");
}

// Every line the splitter gives for `input` fed in pieces of `piece` bytes.
std::vector<std::string> split(std::string_view input, std::size_t piece) {
    std::vector<std::string> lines;
    detector::LineSplitter splitter;
    const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
    for (std::size_t at = 0; at < input.size(); at += piece) splitter.feed(input.substr(at, piece), on_line);
    splitter.finish(on_line);
    return lines;
}

TEST(LineSplitter, LongLinesAreCutAtTheLimitAndMarked) {
    const std::size_t max = detector::kMaxLineBytes;
    const std::string marker(detector::kCutMarker);
    const std::string euro = "\xe2\x82\xac";  // three bytes
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"exactly the limit", std::string(max, 'a') + "\nb\n", {std::string(max, 'a'), "b"}},
        {"the limit and a carriage return", std::string(max, 'a') + "\r\nb", {std::string(max, 'a'), "b"}},
        {"one byte over", std::string(max + 1, 'a') + "\nb", {std::string(max, 'a') + marker, "b"}},
        {"far over, carriage returns only",
         std::string(3 * max, '\r') + "x\nb\n",
         {std::string(max, '\r') + marker, "b"}},
        {"a character across the limit",
         std::string(max - 1, 'a') + euro + "tail\nb",
         {std::string(max - 1, 'a') + marker, "b"}},
        {"a character ending at the limit",
         std::string(max - 3, 'a') + euro + "tail\n",
         {std::string(max - 3, 'a') + euro + marker}},
        {"cut without a line feed at the end", std::string(2 * max, 'z'), {std::string(max, 'z') + marker}},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{8192}, std::size_t{7}}) {
            EXPECT_EQ(split(c.input, piece), c.lines) << c.what << ", pieces of " << piece;
        }
    }
}

TEST_F(OutputReaderTest, AnEndlessLineStaysBoundedInTheListAndTheRecord) {
    // 48 MB without a line feed, as progress drawn with carriage returns alone would be.
    const auto got =
        read_from_child("head -c 48000000 /dev/zero | tr '\\0' '\\r'; printf 'done\\n'; echo after", Stream::out);
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0].size(),
              std::string("[stdout] ").size() + detector::kMaxLineBytes + detector::kCutMarker.size());
    EXPECT_TRUE(got.lines[0].ends_with(detector::kCutMarker));
    EXPECT_EQ(got.lines[1], "[stdout] after");
    std::size_t longest = 0;
    for (const std::string& record : log->records()) longest = std::max(longest, record.size());
    EXPECT_LT(longest, detector::kMaxLineBytes + 100);
}

}  // namespace
}  // namespace quelt::testing
