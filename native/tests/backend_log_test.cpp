/*
 * Checks the text format of log records and the life of the process-wide back-end log, from set-up
 * through clearing and reading to refusal. The format tests pass fixed times to plain functions.
 * The others work in a temporary home, write through the global spdlog functions and read the file
 * back from disk. The log has to be shut down between tests, because a second set-up in a process
 * that still has one is refused.
 */
#include "storage/backend_log.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <regex>
#include <thread>

#include "storage/log_format.h"
#ifndef _WIN32
#include "support/fifo_trap.h"
#endif
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The date is fixed at 6 February 2026, UTC; ns is the part of the second, so 20'000'000 gives
// 0.02 s.
sys_time<nanoseconds> at(int h, int m, int s, long long ns) {
    return sys_days{year{2026} / 2 / 6} + hours{h} + minutes{m} + seconds{s} + nanoseconds{ns};
}

TEST(LogFormat, TimestampDropsTrailingZerosAndWholeSecondFractions) {
    struct Case {
        long long nanos;
        const char* expected;
    };
    // As nine digits, 20'000'000 is 020000000: the leading zero stays and the trailing ones go,
    // which leaves .02. A count of 1 needs all nine digits, and 0 loses the point as well.
    const Case cases[] = {
        {0, "2026-02-06T09:41:07Z"},
        {512'300'000, "2026-02-06T09:41:07.5123Z"},
        {20'000'000, "2026-02-06T09:41:07.02Z"},
        {1, "2026-02-06T09:41:07.000000001Z"},
        {999'999'999, "2026-02-06T09:41:07.999999999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage::rfc3339_utc(at(9, 41, 7, c.nanos)), c.expected) << c.nanos;
    }
}

TEST(LogFormat, OnlyDebugRecordsCarryThreadAndOrigin) {
    const auto t = at(9, 41, 9, 20'000'000);
    EXPECT_EQ(
        storage::format_file_line(t, storage::LogLevel::debug, 1, "quelt_app_lib", "Reading Python detection log file"),
        "2026-02-06T09:41:09.02Z [DEBUG] (1) quelt_app_lib: Reading Python detection log file");
    EXPECT_EQ(storage::format_file_line(t, storage::LogLevel::info, 1, "quelt_app_lib", "Starting"),
              "2026-02-06T09:41:09.02Z [INFO] Starting");
    // Thread number 3 and the origin are passed here too, but must not show up in the line.
    EXPECT_EQ(storage::format_file_line(t, storage::LogLevel::warn, 3, "quelt_app_lib", "w"),
              "2026-02-06T09:41:09.02Z [WARN] w");
    EXPECT_EQ(storage::format_file_line(t, storage::LogLevel::error, 3, "quelt_app_lib", "e"),
              "2026-02-06T09:41:09.02Z [ERROR] e");
}

// Each test installs the real process-wide log against a temporary home.
class BackendLogTest : public TempHomeTest {
protected:
    // GoogleTest also runs this after a failed ASSERT, so a broken test does not make the next
    // set-up fail.
    void TearDown() override { storage::shutdown_backend_log(); }
    fs::path log_file() const { return home.data_dir() / "quelt_backend.log"; }
};

const std::string kRow(58, '=');

// The text as a pattern that matches only itself (a Windows path is full of backslashes).
std::string literal(std::string_view text) {
    // Puts a backslash before each character with a meaning in a regex: "a.log" becomes "a\.log".
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

TEST_F(BackendLogTest, FirstStartWritesTheBannerIntoANewFile) {
    ASSERT_TRUE(storage::setup_backend_log());
    const std::string text = read_text(log_file());
    // regex_match has to cover the whole file, so an extra record, a missing one or a lost final
    // line feed fails the test.
    const std::regex banner("^\\S+Z \\[INFO\\] " + kRow + "\n\\S+Z \\[INFO\\] Quelt Backend Logging Initialized\n" +
                            "\\S+Z \\[INFO\\] Log file: " + literal(log_file().string()) + "\n\\S+Z \\[INFO\\] " +
                            kRow + "\n$");
    EXPECT_TRUE(std::regex_match(text, banner)) << text;
}

TEST_F(BackendLogTest, RestartAppendsBelowThePreviousRun) {
    // The file is there before set-up, so its text surviving at the top shows that the log is
    // opened for appending.
    write_text(log_file(), "earlier run\n");
    ASSERT_TRUE(storage::setup_backend_log());
    const std::string text = read_text(log_file());
    EXPECT_TRUE(text.starts_with("earlier run\n")) << text;
    EXPECT_NE(text.find("Quelt Backend Logging Initialized"), std::string::npos);
}

TEST_F(BackendLogTest, LegacyLogIsContinued) {
    // The text is put in the legacy folder only; set-up has to bring it over before it adds its
    // own records.
    write_text(home.legacy_dir() / "quelt_backend.log", "from the predecessor\n");
    ASSERT_TRUE(storage::setup_backend_log());
    EXPECT_TRUE(read_text(log_file()).starts_with("from the predecessor\n"));
}

TEST_F(BackendLogTest, DebugRecordsShowThreadNumberAndOrigin) {
    ASSERT_TRUE(storage::setup_backend_log());
    spdlog::debug("from the main thread");
    // The join makes sure that the second record is written before the file is read.
    std::thread([] { spdlog::debug("from another thread"); }).join();
    spdlog::trace("never written");
    const std::string text = read_text(log_file());
    // The number is left open, since it depends on how many threads have logged earlier in this
    // process.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(Z \[DEBUG\] \(\d+\) quelt_app_lib: from the main thread\n)")));
    std::smatch main_id, other_id;
    ASSERT_TRUE(std::regex_search(text, main_id, std::regex(R"(\((\d+)\) quelt_app_lib: from the main)")));
    ASSERT_TRUE(std::regex_search(text, other_id, std::regex(R"(\((\d+)\) quelt_app_lib: from another)")));
    // Only the difference matters: two threads must not share a number.
    EXPECT_NE(main_id[1], other_id[1]);
    EXPECT_EQ(text.find("never written"), std::string::npos);
}

TEST_F(BackendLogTest, ClearingLeavesTheHeaderAndLaterRecordsFollowIt) {
    ASSERT_TRUE(storage::setup_backend_log());
    auto cleared = storage::clear_backend_log_file();
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(*cleared, "Backend log file cleared successfully");
    spdlog::info("after clearing");

    const std::string text = read_text(log_file());
    // The set-up banner must be gone. The success record and the later one follow the header
    // directly, which shows that the installed log goes on writing at the new end of the emptied
    // file.
    const std::regex expected(
        "# Quelt Backend Log\n# Cleared: \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\n"
        "\\S+Z \\[INFO\\] Backend log file cleared successfully\n"
        "\\S+Z \\[INFO\\] after clearing\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    auto read = storage::read_backend_log_file();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->starts_with("# Quelt Backend Log\n"));
}

TEST_F(BackendLogTest, ReadFailsOnTextThatIsNotUtf8) {
    ASSERT_TRUE(storage::setup_backend_log());
    // The byte 0xff cannot occur in UTF-8. The file is rewritten while the log is open, and the
    // failure is then logged into that same file, so the last check reads it raw with read_text.
    write_text(log_file(), "bad \xff byte\n");
    auto read = storage::read_backend_log_file();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("Failed to read backend log file: ")) << read.error();
    EXPECT_NE(read_text(log_file()).find("[ERROR] " + read.error()), std::string::npos);
}

TEST_F(BackendLogTest, PathIsReportedWhetherOrNotTheFileExists) {
    // No set-up has run in this test, so the path has to be given without a log file.
    auto path = storage::get_backend_log_file_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, log_file().string());
}

TEST_F(BackendLogTest, UnopenableFileFailsSetUpWithTheSystemText) {
    fs::create_directories(log_file());  // a folder where the file should be
    auto setup = storage::setup_backend_log();
    ASSERT_FALSE(setup);
    EXPECT_TRUE(setup.error().starts_with("Failed to open log file: ")) << setup.error();
#ifdef _WIN32
    // Windows refuses to open a folder as a file with "access denied".
    EXPECT_NE(setup.error().find("(os error 5)"), std::string::npos) << setup.error();
#else
    // 21 is EISDIR, the error for opening a folder for writing.
    EXPECT_NE(setup.error().find("(os error 21)"), std::string::npos) << setup.error();
#endif
}

// Devices on Windows: tests/win32/platform_win32_test.cpp.
#ifndef _WIN32
TEST_F(BackendLogTest, APipeOrDeviceInPlaceOfTheLogIsRefusedAtOnce) {
    fs::create_directories(home.data_dir());
    {
        // Opening a FIFO for reading normally waits for a writer, so each of the three calls has
        // to turn it down instead of hanging.
        FifoTrap fifo(log_file());
        ASSERT_TRUE(fifo.made());
        const auto setup = storage::setup_backend_log();
        const auto read = storage::read_backend_log_file();
        const auto cleared = storage::clear_backend_log_file();
        EXPECT_FALSE(fifo.blocked());
        EXPECT_EQ(error_of(setup), "Failed to open log file: not a regular file");
        EXPECT_EQ(error_of(read), "Failed to read backend log file: not a regular file");
        EXPECT_EQ(error_of(cleared), "Failed to clear backend log file: not a regular file");
    }
    // Starts the second half without an installed log, so that the next refusal is about the file
    // and not about a repeated set-up.
    storage::shutdown_backend_log();

    // A link to a device: /dev/null here, /dev/zero would never end.
    fs::remove(log_file());
    fs::create_symlink("/dev/null", log_file());
    // /dev/null can be opened and written without an error, so only a look at the type of the
    // link's target leads to this text.
    EXPECT_EQ(error_of(storage::setup_backend_log()), "Failed to open log file: not a regular file");
    EXPECT_EQ(error_of(storage::read_backend_log_file()), "Failed to read backend log file: not a regular file");
}
#endif

TEST_F(BackendLogTest, SecondSetUpIsRefused) {
    ASSERT_TRUE(storage::setup_backend_log());
    // The first log is still installed here. The refusal has its own prefix, which tells it apart
    // from a file that cannot be opened.
    auto again = storage::setup_backend_log();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("Failed to initialize logger: ")) << again.error();
}

}  // namespace
}  // namespace quelt::testing
