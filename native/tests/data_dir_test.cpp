/*
 * Checks how storage::data_directory finds or creates the data folder and fills it from the legacy
 * folder. Each test lays out files in a temporary home, calls the function and looks at the disk
 * afterwards. Copying goes one way, takes two known file names and fills in only what is missing,
 * so a repeated call leaves current data as it is.
 */
#include "storage/data_dir.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

using DataDirTest = TempHomeTest;

TEST_F(DataDirTest, CreatesTheFolderWhenNothingIsThere) {
    auto dir = storage::data_directory();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    EXPECT_EQ(*dir, home.data_dir());
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_TRUE(fs::is_empty(*dir));
    // Looking for legacy files must not create their folder.
    EXPECT_FALSE(fs::exists(home.legacy_dir()));
}

TEST_F(DataDirTest, CopiesBothLegacyFilesAndLeavesTheLegacyFolderAlone) {
    // The carriage return shows that files are copied byte for byte, without changing line ends.
    write_text(home.legacy_dir() / "nailbite_log.txt", "2025-01-01 10:00:00 bite\r\n");
    write_text(home.legacy_dir() / "quelt_backend.log", "old records\n");
    write_text(home.legacy_dir() / "other.txt", "not mine");

    ASSERT_TRUE(storage::data_directory());

    EXPECT_EQ(read_text(home.data_dir() / "nailbite_log.txt"), "2025-01-01 10:00:00 bite\r\n");
    EXPECT_EQ(read_text(home.data_dir() / "quelt_backend.log"), "old records\n");
    // A file with another name stays behind.
    EXPECT_FALSE(fs::exists(home.data_dir() / "other.txt"));
    EXPECT_EQ(read_text(home.legacy_dir() / "nailbite_log.txt"), "2025-01-01 10:00:00 bite\r\n");
    EXPECT_EQ(read_text(home.legacy_dir() / "quelt_backend.log"), "old records\n");
}

TEST_F(DataDirTest, CopiesOnlyWhatTheLegacyFolderHolds) {
    write_text(home.legacy_dir() / "nailbite_log.txt", "x\n");
    ASSERT_TRUE(storage::data_directory());
    EXPECT_TRUE(fs::exists(home.data_dir() / "nailbite_log.txt"));
    EXPECT_FALSE(fs::exists(home.data_dir() / "quelt_backend.log"));
}

TEST_F(DataDirTest, NeverOverwritesAnExistingFile) {
    write_text(home.legacy_dir() / "nailbite_log.txt", "legacy\n");
    write_text(home.data_dir() / "nailbite_log.txt", "current\n");
    ASSERT_TRUE(storage::data_directory());
    EXPECT_EQ(read_text(home.data_dir() / "nailbite_log.txt"), "current\n");
}

TEST_F(DataDirTest, EmptyLegacyFolderChangesNothing) {
    fs::create_directories(home.legacy_dir());
    ASSERT_TRUE(storage::data_directory());
    EXPECT_TRUE(fs::is_empty(home.data_dir()));
}

TEST_F(DataDirTest, DeletedFolderIsMadeAgainAndRefilled) {
    write_text(home.legacy_dir() / "nailbite_log.txt", "legacy\n");
    ASSERT_TRUE(storage::data_directory());
    // The second call has to look at the disk again; an answer remembered from the first would
    // leave the folder missing.
    fs::remove_all(home.data_dir());

    ASSERT_TRUE(storage::data_directory());
    EXPECT_EQ(read_text(home.data_dir() / "nailbite_log.txt"), "legacy\n");
}

TEST_F(DataDirTest, APathThatIsAFileStillResolves) {
    // A file in the folder's place is no error at this stage; it shows only when something has to
    // be created beneath it.
    write_text(home.data_dir(), "I am a file");
    auto dir = storage::data_directory();
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(fs::is_regular_file(*dir));
}

TEST_F(DataDirTest, FolderThatCannotBeCreatedFailsWithTheSystemText) {
    // A file where a parent folder should be makes creation fail even for root.
    write_text(home.root() / "AppData", "blocking file");
    auto dir = storage::data_directory();
    ASSERT_FALSE(dir.has_value());
    // Prefix and error number are checked, but not the system's own words, which differ between
    // platforms.
    EXPECT_TRUE(dir.error().starts_with("Failed to create app data directory: ")) << dir.error();
    EXPECT_NE(dir.error().find("(os error "), std::string::npos) << dir.error();
}

}  // namespace
}  // namespace quelt::testing
