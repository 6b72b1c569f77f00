#include "storage/detection_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "log_capture.h"
#include "support/fifo_trap.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

const std::regex kCreated(R"(# Quelt Detection Log\n# Created: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)");
const std::regex kCleared(R"(# Quelt Detection Log\n# Cleared: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)");

struct NamedCommand {
    const char* name;
    std::function<Result<std::string>()> run;
};
const NamedCommand kCommands[] = {
    {"read_log_file", storage::read_log_file},
    {"clear_log_file", storage::clear_log_file},
    {"get_log_file_path_cmd", storage::get_log_file_path_cmd},
};

class DetectionLogTest : public TempHomeTest {
protected:
    void SetUp() override {
        log = LogCapture::install();
        log->clear();
    }
    fs::path detections() const { return home.data_dir() / "quelt_detections.log"; }
    fs::path combined() const { return home.data_dir() / "nailbite_log.txt"; }

    std::shared_ptr<LogCapture> log;
};

TEST_F(DetectionLogTest, EveryCommandCreatesAMissingLogWithTheCreationHeader) {
    for (const NamedCommand& command : kCommands) {
        SCOPED_TRACE(command.name);
        fs::remove_all(home.data_dir());
        ASSERT_TRUE(command.run().has_value());
        const std::string text = read_text(detections());
        EXPECT_TRUE(std::regex_match(text, command.name == std::string("clear_log_file") ? kCleared : kCreated))
            << text;
    }
}

TEST_F(DetectionLogTest, FreshReadReturnsExactlyTheHeader) {
    auto text = storage::read_log_file();
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_TRUE(std::regex_match(*text, kCreated)) << *text;
    EXPECT_TRUE(log->contains("[DEBUG] Reading Python detection log file"));
}

TEST_F(DetectionLogTest, PathCommandCreatesTheFileAndAnswersItsPath) {
    auto path = storage::get_log_file_path_cmd();
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, detections().string());
    EXPECT_TRUE(fs::is_regular_file(detections()));
    EXPECT_TRUE(log->contains("[DEBUG] Getting Python detection log file path"));
    EXPECT_TRUE(log->contains("[INFO] Detection log file path: " + detections().string()));
}

TEST_F(DetectionLogTest, SeedsOnceFromTheCombinedLogAndLeavesItAlone) {
    const std::string legacy = "2024-03-07 14:30:00 old detection\r\n# note\n2024-03-08 09:00:00 another\n";
    write_text(combined(), legacy);

    auto text = storage::read_log_file();
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, legacy);
    EXPECT_EQ(read_text(combined()), legacy);
    EXPECT_EQ(log->count("[INFO] Seeded detection log from existing combined log at " + combined().string()), 1u);

    // From now on the combined log is ignored, even when it changes.
    write_text(combined(), "2025-01-01 00:00:00 newer\n");
    EXPECT_EQ(storage::read_log_file().value_or(""), legacy);
    EXPECT_EQ(log->count("[INFO] Seeded detection log from existing combined log at " + combined().string()), 1u);
}

TEST_F(DetectionLogTest, AnExistingDetectionLogWinsOverTheCombinedLog) {
    write_text(detections(), "2024-03-07 14:30:00 mine\n");
    write_text(combined(), "2020-01-01 00:00:00 theirs\n");
    EXPECT_EQ(storage::read_log_file().value_or(""), "2024-03-07 14:30:00 mine\n");
}

TEST_F(DetectionLogTest, ClearThenReadGivesTheClearingHeader) {
    write_text(detections(), "2024-03-07 14:30:00 a\n2024-03-07 14:31:00 b\n");
    auto cleared = storage::clear_log_file();
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    EXPECT_EQ(*cleared, "Log file cleared successfully");
    auto text = storage::read_log_file();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(std::regex_match(*text, kCleared)) << *text;
    EXPECT_TRUE(log->contains("[INFO] Clearing Python detection log file"));
    EXPECT_TRUE(log->contains("[INFO] Python detection log file cleared successfully"));
}

TEST_F(DetectionLogTest, TextIsReturnedByteForByteWithWindowsLineEnds) {
    const std::string text =
        "# Quelt Detection Log\r\n2024-03-07 14:30:00 crlf\r\n 2024-03-07 14:31:00 indented\n\n   # x\n";
    write_text(detections(), text);
    EXPECT_EQ(storage::read_log_file().value_or(""), text);
}

TEST_F(DetectionLogTest, ContentThatIsNotUtf8FailsWithItsText) {
    write_text(detections(), "2024-03-07 14:30:00 caf\xe9\n");
    auto text = storage::read_log_file();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Failed to read log file: stream did not contain valid UTF-8");
    EXPECT_TRUE(log->contains("[ERROR] Failed to read Python detection log file: stream did not contain valid UTF-8"));

    // Clearing repairs it.
    ASSERT_TRUE(storage::clear_log_file().has_value());
    EXPECT_TRUE(storage::read_log_file().has_value());
}

TEST_F(DetectionLogTest, CreationFailureIsReportedByEveryCommand) {
    // The data directory's path is taken by a file: it can be queried, but nothing goes under it.
    fs::create_directories(home.data_dir().parent_path());
    write_text(home.data_dir(), "not a folder");
    for (const NamedCommand& command : kCommands) {
        auto result = command.run();
        ASSERT_FALSE(result.has_value()) << command.name;
        EXPECT_EQ(result.error(), "Failed to create detection log file: Not a directory (os error 20)") << command.name;
    }
}

TEST_F(DetectionLogTest, APipeOrDeviceInPlaceOfTheLogFailsWithoutBlocking) {
    fs::create_directories(home.data_dir());
    {
        FifoTrap fifo(detections());
        ASSERT_TRUE(fifo.made());
        const auto read = storage::read_log_file();
        const auto cleared = storage::clear_log_file();
        EXPECT_FALSE(fifo.blocked());
        EXPECT_EQ(error_of(read), "Failed to read log file: not a regular file");
        EXPECT_TRUE(log->contains("[ERROR] Failed to read Python detection log file: not a regular file"));
        EXPECT_EQ(error_of(cleared), "Failed to clear log file: not a regular file");
        EXPECT_EQ(storage::get_log_file_path_cmd().value_or(""), detections().string());
    }

    // A link to a device: /dev/null here, /dev/zero would be read until memory runs out.
    fs::remove(detections());
    fs::create_symlink("/dev/null", detections());
    EXPECT_EQ(error_of(storage::read_log_file()), "Failed to read log file: not a regular file");
    EXPECT_EQ(error_of(storage::clear_log_file()), "Failed to clear log file: not a regular file");
}

TEST_F(DetectionLogTest, FailedSeedingWarnsAndIsRetriedByTheNextCommand) {
    // A folder where the combined log should be: it exists, but cannot be copied.
    fs::create_directories(combined());
    const std::string warning = "[WARN] Failed to seed detection log from existing combined log: ";

    auto text = storage::read_log_file();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Failed to read log file: No such file or directory (os error 2)");
    EXPECT_NE(log->find_prefix(warning), "");

    log->clear();
    EXPECT_TRUE(storage::get_log_file_path_cmd().has_value());
    EXPECT_NE(log->find_prefix(warning), "");
    EXPECT_FALSE(fs::exists(detections()));

    // Clearing goes on to write its header, after which the seeding is never tried again.
    EXPECT_EQ(storage::clear_log_file().value_or(""), "Log file cleared successfully");
    EXPECT_TRUE(std::regex_match(read_text(detections()), kCleared));
}

}  // namespace
}  // namespace quelt::testing
