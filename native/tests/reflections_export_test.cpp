/*
 * Checks that save_reflections_export writes a text under a given name on the Desktop of a
 * temporary home and returns the full path, or an error text. Accepted exports are read back byte
 * for byte. Refused names are checked by their error, and by comparing the paths in the home
 * before and after, so that a stray or temporary file would show.
 */
#include "export/reflections_export.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <set>

#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

// Every path under root, to show that a refused export left nothing behind.
std::set<fs::path> tree(const fs::path& root) {
    // Holds paths, not contents, so tests that care about the data read the files back as well.
    // Links to directories are listed but not entered.
    std::set<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) out.insert(entry.path());
    return out;
}

class ReflectionsExportTest : public TempHomeTest {
protected:
    fs::path desktop() const { return home.root() / "Desktop"; }
};

TEST_F(ReflectionsExportTest, WritesTheDocumentAsUtf8OnTheDesktop) {
    const std::string doc =
        "<html><body><h1>Journal Export</h1><p>Caf\xc3\xa9 \xc2\xb7 \xf0\x9f\x98\x80</p></body></html>";
    auto path = journal_export::save_reflections_export("quelt-reflections-2024-03-07_14-30.html", doc);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (desktop() / "quelt-reflections-2024-03-07_14-30.html").string());
    EXPECT_EQ(read_text(*path), doc);
}

TEST_F(ReflectionsExportTest, TextThatIsNotUtf8IsRepairedNotRefused) {
    // A lone surrogate as a lenient encoder writes it, a cut sequence and a stray byte.
    auto path = journal_export::save_reflections_export("r.txt", "a\xed\xa0\xbd b\xf0\x9f c\xff \xf0\x9f\x98\x80");
    ASSERT_TRUE(path.has_value()) << path.error();
    // Each bad byte turns into its own U+FFFD (ef bf bd): three for the surrogate, two for the cut
    // sequence, one for the stray ff. The complete emoji at the end stays as it was.
    EXPECT_EQ(read_text(*path),
              "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd b\xef\xbf\xbd\xef\xbf\xbd c\xef\xbf\xbd \xf0\x9f\x98\x80");
}

#ifndef _WIN32
TEST_F(ReflectionsExportTest, FollowsTheXdgDesktopSetting) {
    // The $HOME in the value has to be expanded, and the export has to create the folder, which
    // does not exist yet.
    write_text(home.root() / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    auto path = journal_export::save_reflections_export("a.html", "x");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, (home.root() / "Schreibtisch" / "a.html").string());
}

#endif

TEST_F(ReflectionsExportTest, ReplacesAnExistingFileCompletely) {
    // Writing 5 bytes over these 5000 without truncating or replacing the file would leave 4995
    // old ones behind.
    write_text(desktop() / "same-minute.html", std::string(5000, 'o'));
    auto path = journal_export::save_reflections_export("same-minute.html", "short");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(read_text(*path), "short");
}

TEST_F(ReflectionsExportTest, RefusesNamesThatLeaveTheDesktop) {
    // The folder exists, so sub/inner.html is refused for its separator and not for a missing
    // directory.
    fs::create_directories(desktop() / "sub");
    const std::string absolute = (home.root() / "abs.html").string();
    // Backslashes and drive prefixes are refused on Linux too, where they are ordinary characters
    // in a name. The last entry needs its length of 8, or the string would end at the NUL and
    // become plain "a".
    const std::string names[] = {
        "",
        ".",
        "..",
        "../escape.html",
        "../../.bashrc",
        "sub/inner.html",
        "sub\\inner.html",
        "..\\escape.html",
        absolute,
        "C:evil.html",
        "c:\\Users\\x.html",
        std::string("a\0b.html", 8),
    };
    const auto before = tree(home.root());
    for (const std::string& name : names) {
        auto result = journal_export::save_reflections_export(name, "pwned");
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_TRUE(result.error().starts_with("Failed to write export file: ")) << result.error();
    }
    EXPECT_EQ(tree(home.root()), before);
}

TEST_F(ReflectionsExportTest, RefusesNamesThatWindowsWouldNotKeepAsGiven) {
    struct Case {
        std::string name;
        const char* reason;
    };
    const char* device = "the file name is reserved for a device on Windows";
    const char* colon = "the file name must not contain a colon";
    const char* ending = "the file name must not end with a dot or a blank";
    const char* character = "the file name contains a character that Windows does not allow";
    // Device names match in any letter case and by the part before the first dot, with blanks at
    // its end ignored: "aux .tar.gz" counts as aux. The bytes c2 b9 are a superscript one, which
    // counts as a digit after COM. On NTFS a colon would send the data into a named stream of the
    // file.
    const Case cases[] = {
        {"CON", device},          {"nul.html", device},          {"Com1.html", device},
        {"LPT9", device},         {"aux .tar.gz", device},       {"COM\xc2\xb9.html", device},
        {"conin$.html", device},  {"notes:stream", colon},       {"export.html:hidden", colon},
        {"export.html.", ending}, {"export.html ", ending},      {"what?.html", character},
        {"a<b>.html", character}, {"tab\there.html", character},
    };
    const auto before = tree(home.root());
    for (const Case& c : cases) {
        auto result = journal_export::save_reflections_export(c.name, "pwned");
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), std::string("Failed to write export file: ") + c.reason) << c.name;
    }
    EXPECT_EQ(tree(home.root()), before);

    // Names that merely look alike are fine.
    for (const char* name : {"console.html", "COM10.html", "nul-report.html", "LPT.html", "a.b.c.html"}) {
        // COM10 has one digit too many and LPT has none; the others only begin with a device name
        // or have dots inside.
        EXPECT_TRUE(journal_export::save_reflections_export(name, "ok").has_value()) << name;
    }
}

TEST_F(ReflectionsExportTest, ReplacesTheNameAndNeverTheDataOfAHardLinkedFile) {
    const fs::path elsewhere = home.root() / "elsewhere.txt";
    write_text(elsewhere, "somebody else's data");
    fs::create_directories(desktop());
    // Both names now share one file, so writing in place would change elsewhere.txt too. The link
    // count of 1 checked below shows that the export's name moved to a new file.
    fs::create_hard_link(elsewhere, desktop() / "export.html");

    auto path = journal_export::save_reflections_export("export.html", "the export");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(read_text(*path), "the export");
    EXPECT_EQ(read_text(elsewhere), "somebody else's data");
    EXPECT_EQ(fs::hard_link_count(elsewhere), 1u);
    // The temporary file it was written to is gone: the Desktop holds the export alone.
    EXPECT_EQ(tree(desktop()), std::set<fs::path>{desktop() / "export.html"});
}

// Links and devices on Windows: tests/win32/platform_win32_test.cpp.
#ifndef _WIN32
TEST_F(ReflectionsExportTest, NeverWritesThroughALinkOrIntoAPipe) {
    const fs::path outside = home.root() / "outside.txt";
    write_text(outside, "keep me");
    fs::create_directories(desktop());
    fs::create_symlink(outside, desktop() / "link.html");
    // Opening this link to create a file would make missing.txt outside the Desktop.
    fs::create_symlink(home.root() / "missing.txt", desktop() / "dangling.html");
    // Opening a pipe for writing normally waits for a reader, and none exists here, so an export
    // that simply opened its target would hang.
    ASSERT_EQ(::mkfifo((desktop() / "pipe.html").c_str(), 0644), 0);

    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"link.html", "Failed to write export file: the target is a symbolic link"},
        {"dangling.html", "Failed to write export file: the target is a symbolic link"},
        {"pipe.html", "Failed to write export file: the target exists and is not a regular file"},
    };
    for (const Case& c : cases) {
        auto result = journal_export::save_reflections_export(c.name, "pwned");
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(read_text(outside), "keep me");
    EXPECT_FALSE(fs::exists(home.root() / "missing.txt"));
}

#endif

TEST_F(ReflectionsExportTest, DesktopThatCannotBeCreatedIsReported) {
    // A regular file occupies the directory's path, so the export fails while making the folder,
    // with a different prefix from that of a failed write.
    write_text(desktop(), "a file where the Desktop should be");
    auto result = journal_export::save_reflections_export("a.html", "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Failed to create directory for export: ")) << result.error();
}

}  // namespace
}  // namespace quelt::testing
