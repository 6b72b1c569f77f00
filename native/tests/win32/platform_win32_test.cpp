// What the Windows seam does that the shared contract cannot ask of every system: the command
// line's quoting, the job that ends a child's helpers, the known folders, the Run key, devices.
// The test program doubles as the child process: started with "--child <mode> ...", it plays that part.

#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/launch_at_login.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path self_path;

std::string utf8(std::wstring_view text) { return platform::path_to_utf8(fs::path(std::wstring(text))); }

std::string drain(platform::InputPipe& pipe) {
    std::string out;
    char buffer[256];
    for (;;) {
        auto n = pipe.read(buffer);
        if (!n || *n == 0) return out;
        out.append(buffer, *n);
    }
}

// Reads up to the first line break.
std::string first_line(platform::InputPipe& pipe) {
    std::string out;
    char c = 0;
    while (true) {
        auto n = pipe.read(std::span<char>(&c, 1));
        if (!n || *n == 0 || c == '\n') return out;
        if (c != '\r') out += c;
    }
}

platform::ExitStatus wait_for_exit(platform::ChildProcess& child) {
    for (int i = 0; i < 2000; ++i) {
        auto status = child.try_wait();
        if (!status) {
            ADD_FAILURE() << status.error();
            return {};
        }
        if (*status) return **status;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "child did not end";
    return {};
}

platform::ChildProcess spawn_child(std::vector<std::string> args) {
    args.insert(args.begin(), "--child");
    auto child = platform::ChildProcess::spawn({.program = self_path, .args = std::move(args)});
    if (!child) throw std::runtime_error(child.error());
    return std::move(*child);
}

// Whether the process with this number ends within the time.
bool process_ends(unsigned pid, DWORD milliseconds = 10000) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;  // already gone
    const DWORD waited = ::WaitForSingleObject(process, milliseconds);
    ::CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

TEST(CommandLine, EveryArgumentReachesTheChildUnchanged) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "two words", ""},
        {"say \"hi\"", "\"", "\"\""},
        {R"(C:\Program Files\Quelt\)", R"(back\\)", R"(\)", R"(\\\)"},
        {R"(a\"b)", R"(a\\"b)", R"(\"quoted\")", "tab\there", "line\nbreak"},
        {"it's \"odd\"; $(touch pwned) * & | < > ^ %PATH%"},
        {"R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93", "\xF0\x9F\x98\x80"},  // "Résumé ✓", an emoji beyond the BMP
    };
    for (const auto& args : cases) {
        std::vector<std::string> with_mode = {"args"};
        with_mode.insert(with_mode.end(), args.begin(), args.end());
        auto child = spawn_child(with_mode);
        auto out = child.take_stdout();
        ASSERT_TRUE(out);
        std::vector<std::string> received;
        std::string said = drain(*out);
        for (std::size_t start = 0; start < said.size();) {
            const std::size_t end = said.find('\0', start);
            received.push_back(said.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(received, args);
        EXPECT_TRUE(wait_for_exit(child).success());
    }
}

TEST(CommandLine, AnArgumentWithANulCharacterStartsNothing) {
    auto child = platform::ChildProcess::spawn({.program = self_path, .args = {std::string("a\0b", 3)}});
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().find(" (os error 87)"), std::string::npos) << child.error();
}

TEST(ChildJob, KillEndsTheHelpersAChildStartedWithExitCodeOne) {
    for (const char* mode : {"parent", "parent-exits"}) {
        SCOPED_TRACE(mode);
        auto child = spawn_child({mode});
        auto out = child.take_stdout();
        ASSERT_TRUE(out);
        const std::string line = first_line(*out);
        ASSERT_TRUE(line.starts_with("helper ")) << line;
        const unsigned helper = static_cast<unsigned>(std::stoul(line.substr(7)));
        if (std::string_view(mode) == "parent-exits") {
            EXPECT_EQ(wait_for_exit(child).code, 0);
        } else {
            EXPECT_FALSE(child.try_wait().value());
        }
        EXPECT_FALSE(process_ends(helper, 200)) << "the helper should still run";
        ASSERT_TRUE(child.kill());
        if (std::string_view(mode) == "parent") {
            EXPECT_EQ(wait_for_exit(child).code, 1);
        }
        EXPECT_TRUE(process_ends(helper)) << "the helper outlived the stop";
    }
}

TEST(ChildJob, ReleasingAChildLeavesItRunning) {
    unsigned pid = 0;
    {
        auto child = spawn_child({"wait"});
        pid = child.pid();
    }
    EXPECT_FALSE(process_ends(pid, 300));
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, 0);
    ::WaitForSingleObject(process, 10000);
    ::CloseHandle(process);
}

std::optional<fs::path> shell_folder(const KNOWNFOLDERID& id) {
    PWSTR text = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &text))) out = fs::path(text);
    ::CoTaskMemFree(text);
    return out;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class EnvOverride {
public:
    EnvOverride(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
        if (length > 0 && length < 32768) old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(name, value);
    }
    ~EnvOverride() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(KnownFolders, WithoutTheEnvironmentTheShellsFoldersAreUsed) {
    const EnvOverride profile(L"USERPROFILE", nullptr);
    const EnvOverride roaming(L"APPDATA", nullptr);
    const EnvOverride local(L"LOCALAPPDATA", nullptr);
    ASSERT_TRUE(shell_folder(FOLDERID_Profile));
    EXPECT_EQ(platform::home_dir(), shell_folder(FOLDERID_Profile));
    EXPECT_EQ(platform::roaming_data_dir(), shell_folder(FOLDERID_RoamingAppData));
    EXPECT_EQ(platform::desktop_dir(), shell_folder(FOLDERID_Desktop));
    EXPECT_EQ(platform::user_data_dir(), shell_folder(FOLDERID_LocalAppData));
    EXPECT_TRUE(platform::home_dir()->is_absolute());
}

TEST(KnownFolders, TheShellsDesktopWhileTheProfileIsTheShellsOwn) {
    const auto shell_profile = shell_folder(FOLDERID_Profile);
    ASSERT_TRUE(shell_profile);
    const EnvOverride same(L"USERPROFILE", shell_profile->c_str());
    EXPECT_EQ(platform::desktop_dir(), shell_folder(FOLDERID_Desktop));
    std::wstring upper = shell_profile->native();
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const EnvOverride same_in_capitals(L"USERPROFILE", upper.c_str());
    EXPECT_EQ(platform::desktop_dir(), shell_folder(FOLDERID_Desktop));
    const EnvOverride relative(L"USERPROFILE", L"relative\\folder");
    EXPECT_EQ(platform::home_dir(), shell_profile);
}

TEST_F(TempHomeTest, DevicesAndFoldersAreRefusedAndErrorsCarryTheSystemsNumber) {
    // NUL, the device every Windows system has (CON needs a console, which a test may lack).
    for (const char* device : {"NUL"}) {
        SCOPED_TRACE(device);
        auto read = platform::read_file(home.root() / device);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), platform::kNotRegularFile);
        auto append = platform::AppendFile::open(home.root() / device);
        ASSERT_FALSE(append);
        EXPECT_EQ(append.error(), platform::kNotRegularFile);
        auto written = platform::write_regular_file(home.root() / device, "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), platform::kRefusedNotRegular);
    }
    auto folder = platform::write_regular_file(home.root(), "x");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), platform::kRefusedNotRegular);

    auto missing = platform::read_file(home.root() / "missing.txt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
    EXPECT_EQ(
        platform::error_text(std::error_code(5, std::system_category())).find("(os error 5)") == std::string::npos,
        false);
}

TEST_F(TempHomeTest, ReplacingThroughALinkIsRefused) {
    write_text(home.root() / "target.txt", "keep");
    const fs::path link = home.root() / "link.txt";
    if (!::CreateSymbolicLinkW(link.c_str(), (home.root() / "target.txt").c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this system made no symbolic link (Windows asks for developer mode)";
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "this system's links do not read back as reparse points (Wine 8's do not)";
    }
    auto written = platform::write_regular_file(link, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), platform::kRefusedLink);
    EXPECT_EQ(read_text(home.root() / "target.txt"), "keep");
}

TEST_F(TempHomeTest, FileStatusTellsFilesApartAndFollowsGrowth) {
    const fs::path file = home.root() / "log.txt";
    write_text(file, "one\n");
    auto first = platform::file_status(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->regular);
    EXPECT_EQ(first->size, 4u);
    auto appender = platform::AppendFile::open(file);
    ASSERT_TRUE(appender);
    EXPECT_TRUE(appender->write("two\n"));
    auto grown = platform::file_status(file);
    EXPECT_EQ(grown->size, 8u);
    EXPECT_EQ(grown->inode, first->inode);
    write_text(home.root() / "other.txt", "one\n");
    EXPECT_NE(platform::file_status(home.root() / "other.txt")->inode, first->inode);
    EXPECT_FALSE(platform::file_status(home.root())->regular);

    auto reader = platform::RandomReadFile::open(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read_at(4, 100).value(), "two\n");
    EXPECT_EQ(reader->read_at(100, 10).value(), "");
}

TEST(Texts, PathsThatAreNotValidUtf16AreRepaired) {
    const std::wstring lone = std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b";
    EXPECT_EQ(utf8(lone),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Texts, RelaunchPathIsTheRunningProgram) {
    EXPECT_EQ(platform::relaunch_path().value(), platform::canonical(self_path).value());
}

// The Run key of this test's own identifier, removed at both ends of the test. Under Wine the
// registry is the test prefix's.
class LaunchAtLoginTest : public TempHomeTest {
protected:
    void SetUp() override { clean(); }
    void TearDown() override { clean(); }

    void clean() {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, kName);
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, kName);
    }

    std::optional<std::wstring> run_value() {
        wchar_t data[4096];
        DWORD size = sizeof data;
        if (::RegGetValueW(HKEY_CURRENT_USER, kRun, kName, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(data);
    }

    static constexpr const wchar_t* kRun = LR"(Software\Microsoft\Windows\CurrentVersion\Run)";
    static constexpr const wchar_t* kApproved =
        LR"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
    static constexpr const wchar_t* kName = L"com.app.quelt.platform-test";
    const platform::LaunchAtLogin entry{.identifier = "com.app.quelt.platform-test", .name = "Quelt"};
};

TEST_F(LaunchAtLoginTest, TheRunValueIsWrittenReadSwitchedOffAndRemoved) {
    platform::LaunchAtLogin with_program = entry;
    // A program in a folder with a space and a non-ASCII letter.
    const fs::path folder = home.root() / platform::path_from_utf8("Program Files \xC3\xA9");
    fs::create_directories(folder);
    with_program.executable = folder / "quelt-app.exe";
    fs::copy_file(self_path, with_program.executable);

    EXPECT_FALSE(platform::launch_at_login_enabled(entry).value());
    ASSERT_TRUE(platform::enable_launch_at_login(with_program));
    EXPECT_EQ(run_value(), L"\"" + with_program.executable.native() + L"\"");
    EXPECT_TRUE(platform::launch_at_login_enabled(entry).value());

    // Switched off by the user (Task Manager writes 03 and a time), then on again from here.
    const BYTE off[12] = {3};
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kApproved, kName, REG_BINARY, off, sizeof off), ERROR_SUCCESS);
    EXPECT_FALSE(platform::launch_at_login_enabled(entry).value());
    ASSERT_TRUE(platform::enable_launch_at_login(with_program));
    EXPECT_TRUE(platform::launch_at_login_enabled(entry).value());

    // A program that is gone starts nothing.
    fs::remove(with_program.executable);
    EXPECT_FALSE(platform::launch_at_login_enabled(entry).value());

    ASSERT_TRUE(platform::disable_launch_at_login(entry));
    EXPECT_FALSE(run_value());
    EXPECT_TRUE(platform::disable_launch_at_login(entry));
}

TEST_F(LaunchAtLoginTest, ProgramsAnEntryCannotStartAreRefused) {
    for (const fs::path& program : {home.root() / "missing.exe", fs::path("relative.exe"), home.root()}) {
        platform::LaunchAtLogin with_program = entry;
        with_program.executable = program;
        auto enabled = platform::enable_launch_at_login(with_program);
        ASSERT_FALSE(enabled);
        EXPECT_TRUE(enabled.error().ends_with(": it is not an executable file")) << enabled.error();
    }
    EXPECT_FALSE(run_value());
}

// The child's parts.
int run_child(int argc, char** argv) {
    const std::string_view mode = argv[2];
    if (mode == "args") {
        // Split again from the command line itself, as the C runtime does, and written back as
        // UTF-8, each argument ended by a NUL.
        int count = 0;
        wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        std::string out;
        for (int i = 3; i < count; ++i) {
            out += utf8(args[i]);
            out += '\0';
        }
        ::LocalFree(args);
        ::_setmode(::_fileno(stdout), _O_BINARY);  // line breaks as they are
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (mode == "parent" || mode == "parent-exits") {
        auto helper = platform::ChildProcess::spawn({.program = self_path, .args = {"--child", "wait"}});
        if (!helper) return 4;
        std::printf("helper %u\n", helper->pid());
        std::fflush(stdout);
        if (mode == "parent-exits") return 0;
        std::this_thread::sleep_for(60s);
        return 0;
    }
    if (mode == "wait") {
        std::this_thread::sleep_for(60s);
        return 0;
    }
    (void)argc;
    return 2;
}

}  // namespace
}  // namespace quelt::testing

int main(int argc, char** argv) {
    quelt::testing::self_path = quelt::platform::executable_path().value();
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return quelt::testing::run_child(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
