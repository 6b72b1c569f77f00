#include "detector/locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "log_capture.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using detector::SearchBases;

// Changes the process's current directory for the life of the object.
class InDirectory {
public:
    explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) {
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

fs::path make_executable(const fs::path& file) {
    write_text(file, "#!/bin/sh\nexit 0\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return file;
}

fs::path dev_exe(const fs::path& base) { return base / "python/dist/quelt" / platform::kDetectorExecutableName; }

class LocatorTest : public TempHomeTest {
protected:
    void SetUp() override {
        log = LogCapture::install();
        log->clear();
    }
    fs::path t() const { return home.root(); }
    std::shared_ptr<LogCapture> log;
};

TEST_F(LocatorTest, QuotedFormDoublesBackslashes) {
    EXPECT_EQ(detector::quoted("/a/b c/quelt"), "\"/a/b c/quelt\"");
    EXPECT_EQ(detector::quoted("C:\\work\\python/dist/quelt\\quelt.exe"),
              "\"C:\\\\work\\\\python/dist/quelt\\\\quelt.exe\"");
}

TEST_F(LocatorTest, CandidatesAreTriedInOrder) {
    const fs::path res = t() / "res";
    const fs::path roaming = t() / "r1/r2/r3/r4/r5/r6/com.app.quelt";
    const fs::path cwd = t() / "w/a/b/c/d";
    const std::string exe(platform::kDetectorExecutableName);
    const std::vector<fs::path> expected = {
        res / "_up_/python/dist/quelt" / exe,
        res / "quelt" / exe,
        res / exe,
        dev_exe(t() / "r1/r2/r3/r4/r5/r6"),  // the roaming directory's ancestors, five steps
        dev_exe(t() / "r1/r2/r3/r4/r5"),
        dev_exe(t() / "r1/r2/r3/r4"),
        dev_exe(t() / "r1/r2/r3"),
        dev_exe(t() / "r1/r2"),
        dev_exe(cwd),  // the current directory, then three steps up
        dev_exe(t() / "w/a/b/c"),
        dev_exe(t() / "w/a/b"),
        dev_exe(t() / "w/a"),
    };
    // res/quelt is the folder of the second candidate, so the third can only exist once the
    // second has gone (where the program's name differs from the folder's, they may coexist).
    const bool third_collides = expected[2] == res / "quelt";
    for (const fs::path& file : expected) {
        if (!(third_collides && file == expected[2])) make_executable(file);
    }
    // Never candidates: the roaming directory itself, a sixth roaming step, a fourth cwd step.
    make_executable(dev_exe(roaming));
    make_executable(dev_exe(t() / "r1"));
    make_executable(dev_exe(t() / "w"));

    InDirectory in(cwd);
    const SearchBases bases{.resource_dir = res, .roaming_data_dir = roaming, .running_executable = std::nullopt};
    for (const fs::path& next : expected) {
        auto found = detector::locate_detector_executable(bases);
        ASSERT_TRUE(found.has_value()) << "expected " << next;
        EXPECT_EQ(*found, next);
        EXPECT_TRUE(log->contains("[INFO] Found Python executable: " + detector::quoted(next)));
        fs::remove(next);
        if (third_collides && next == expected[1]) {
            fs::remove(res / "quelt");
            make_executable(expected[2]);
        }
    }
    EXPECT_FALSE(detector::locate_detector_executable(bases).has_value());
}

TEST_F(LocatorTest, TheRunningApplicationIsSkipped) {
    const fs::path res = t() / "res";
    fs::create_directories(res);
    // The application's own executable sits where the detector would: reached through a link.
    const fs::path self = fs::canonical("/proc/self/exe");
    fs::create_symlink(self, res / platform::kDetectorExecutableName);
    const fs::path fallback = make_executable(dev_exe(t() / "w"));

    InDirectory in(t() / "w");
    auto found = detector::locate_detector_executable({.resource_dir = res, .running_executable = self});
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(*found, fallback);
    EXPECT_TRUE(log->contains("[DEBUG] Skipping candidate " +
                              detector::quoted(res / platform::kDetectorExecutableName) +
                              " because it is the running application executable"));

    // Without a known running executable there is nothing to compare with: the link is taken.
    EXPECT_EQ(detector::locate_detector_executable({.resource_dir = res}).value_or(""),
              res / platform::kDetectorExecutableName);
}

TEST_F(LocatorTest, OnlyRegularFilesAreUsable) {
    const fs::path res = t() / "res";
    const std::string exe(platform::kDetectorExecutableName);
    fs::create_directories(res / "_up_/python/dist/quelt" / exe);  // a folder named like the program
    fs::create_symlink(t() / "nowhere", res / "quelt");            // a dangling link
    make_executable(res / exe);

    InDirectory in(t());
    EXPECT_EQ(detector::locate_detector_executable({.resource_dir = res}).value_or(""), res / exe);
    EXPECT_FALSE(detector::is_candidate_usable(res / "_up_/python/dist/quelt" / exe, std::nullopt));
    EXPECT_FALSE(detector::is_candidate_usable(res / "quelt" / exe, std::nullopt));
}

TEST_F(LocatorTest, NotFoundTextNamesTheProgramAndTheCurrentDirectory) {
    const std::string head = "Python executable '" + std::string(platform::kDetectorExecutableName) +
                             "' not found. Searched in resource directory and python/dist. Current directory: ";
    {
        InDirectory in(t() / "empty");
        auto found = detector::locate_detector_executable({});
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), head + (t() / "empty").string());
        EXPECT_TRUE(log->contains("[ERROR] " + found.error()));
    }
    {
        // A current directory that was removed cannot be read.
        InDirectory in(t() / "gone");
        fs::remove(t() / "gone");
        auto found = detector::locate_detector_executable({.resource_dir = t() / "res"});
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), head + "unknown");
    }
}

TEST_F(LocatorTest, SoundsDirectoryRules) {
    const fs::path res = t() / "res";
    const fs::path roaming = t() / "r1/r2/com.app.quelt";
    const fs::path cwd = t() / "cwd";
    fs::create_directories(res);
    InDirectory in(cwd);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        SearchBases bases;
        fs::path expected;
        std::string record;
    };
    const Case cases[] = {
        {"installed sounds",
         [&] { fs::create_directories(res / "_up_/sounds"); },
         {.resource_dir = res},
         res / "_up_/sounds",
         "[INFO] Using sounds directory: "},
        {"sounds is a file, still taken",
         [&] { write_text(res / "_up_/sounds", ""); },
         {.resource_dir = res},
         res / "_up_/sounds",
         "[INFO] Using sounds directory: "},
        {"no installed sounds", [] {}, {.resource_dir = res}, res, "[INFO] Fallback to resource directory: "},
        {"folder above roaming holding sounds",
         [&] { fs::create_directories(t() / "r1/sounds"); },
         {.roaming_data_dir = roaming},
         t() / "r1",
         "[INFO] Development sounds directory: "},
        {"no sounds above roaming", [] {}, {.roaming_data_dir = roaming}, cwd, "[INFO] Development sounds directory: "},
        {"no bases", [] {}, {}, cwd, "[INFO] Using CWD: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(res / "_up_");
        fs::remove_all(t() / "r1");
        c.arrange();
        log->clear();
        auto dir = detector::resolve_sounds_directory(c.bases);
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(*dir, c.expected);
        EXPECT_TRUE(log->contains(c.record + detector::quoted(c.expected)));
    }
}

TEST_F(LocatorTest, UnreadableCurrentDirectoryFailsTheSoundsLookup) {
    InDirectory in(t() / "gone");
    fs::remove(t() / "gone");
    EXPECT_FALSE(detector::resolve_sounds_directory({}).has_value());
    EXPECT_FALSE(detector::resolve_sounds_directory({.roaming_data_dir = t() / "x/com.app.quelt"}).has_value());
    // The resource directory never needs it.
    EXPECT_TRUE(detector::resolve_sounds_directory({.resource_dir = t()}).has_value());
}

}  // namespace
}  // namespace quelt::testing
