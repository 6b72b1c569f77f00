// The detector supervisor on Windows, with the stand-in detector (quelt.exe) as its real child:
// the alert reaches the program exactly, readiness and detections come through, stop ends it.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "detector/python_process.h"
#include "platform/platform.h"
#include "support/stand_in.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kResourceDir = QUELT_RESOURCE_DIR;

// How long a test waits on the supervisor: longer than on Linux, for the slower starts under Wine.
constexpr std::chrono::milliseconds kWait = 20s;

detector::SearchBases build_tree_bases() {
    return {.resource_dir = kResourceDir,
            .roaming_data_dir = std::nullopt,
            .running_executable = platform::canonical(platform::executable_path().value()).value()};
}

class DetectorTest : public TempHomeTest {
protected:
    void TearDown() override { supervisor.close_requested(); }

    bool logs_contain(const std::string& line) {
        for (const std::string& l : supervisor.logs()) {
            if (l == line) return true;
        }
        return false;
    }

    DetectorEnv env;
    detector::PythonProcess supervisor{detector::SupervisorOptions{.bases = build_tree_bases}};
};

TEST_F(DetectorTest, TheAlertReachesTheDetectorExactly) {
    env.set("READY_MS", "-1");
    for (const std::string alert : {"beep-warning.mp3", "it's \"odd\" \\\"quoted\\\" and a\\b\\ \\", "two  spaces ",
                                    "\"", "\\\\server\\share\\x.mp3", "ends with a backslash\\"}) {
        SCOPED_TRACE(alert);
        auto started = supervisor.start(alert, 7);
        ASSERT_TRUE(started) << started.error();
        const std::string said = "[stdout] Stand-in detector starting (alert " + alert + ", volume 7)";
        EXPECT_TRUE(eventually([&] { return logs_contain(said); }, kWait));
        ASSERT_EQ(supervisor.stop().value_or(""), "Detector stopped successfully");
        EXPECT_FALSE(supervisor.status());
    }
}

TEST_F(DetectorTest, ReadinessDetectionsAndStop) {
    // A profile whose name the local code page cannot spell: the detector must still find the
    // same data directory as the back end.
    const fs::path profile = home.root() / platform::path_from_utf8(
                                               "Pr\xC3\xB8"
                                               "fil \xE2\x9C\x93 \xE6\x97\xA5");
    fs::create_directories(profile);
    ::SetEnvironmentVariableW(L"USERPROFILE", profile.c_str());
    env.set("READY_MS", "100");
    env.set("EVERY_MS", "200");
    auto started = supervisor.start("silent", 50);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(supervisor.status());
    EXPECT_TRUE(eventually([&] { return supervisor.ready(); }, kWait));
    // The detector writes into the same data directory as the back end reads.
    const fs::path log = profile / "AppData" / "Local" / "Quelt" / "quelt_detections.log";
    const auto two_detections = [&] {
        const std::string text = read_text(log);
        return text.find("Nail biting detected (detection 2") != std::string::npos;
    };
    EXPECT_TRUE(eventually(two_detections, kWait));
    ASSERT_EQ(supervisor.stop().value_or(""), "Detector stopped successfully");
    EXPECT_FALSE(supervisor.status());
    // Nothing writes after the stop.
    const std::string after = read_text(log);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(read_text(log), after);
}

TEST_F(DetectorTest, AnEndOnItsOwnIsNoticedWithItsExitCode) {
    env.set("EXIT_MS", "100");
    env.set("EXIT_CODE", "3");
    ASSERT_TRUE(supervisor.start("silent", 50));
    EXPECT_TRUE(eventually([&] { return !supervisor.status(); }, kWait));
    EXPECT_FALSE(supervisor.stop());
}

TEST_F(DetectorTest, ASoundThatCannotPlayIsALineOnStandardError) {
    env.set("READY_MS", "0");
    env.set("EVERY_MS", "100");
    ASSERT_TRUE(supervisor.start("soft-bell.mp3", 50));
    EXPECT_TRUE(eventually(
        [&] {
            for (const std::string& l : supervisor.logs()) {
                if (l.starts_with("[stderr] Cannot play alert 'soft-bell.mp3'")) return true;
            }
            return false;
        },
        kWait));
    EXPECT_TRUE(supervisor.status());
}

// Whether the process with this number ends within the time.
bool process_ends(unsigned pid, DWORD milliseconds = 15000) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;  // already gone
    const DWORD waited = ::WaitForSingleObject(process, milliseconds);
    ::CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

TEST_F(DetectorTest, StopEndsTheHelpersTheDetectorStarted) {
    // A detector whose helper holds its output pipes; in one case it waits for it, in the other it
    // ends by itself before the stop.
    const fs::path res = home.root() / "res";
    const fs::path exe = res / "_up_/python/dist/quelt" / platform::kDetectorExecutableName;
    fs::create_directories(exe.parent_path());
    fs::copy_file(platform::executable_path()->parent_path() / "quelt_helper_detector.exe", exe);
    const fs::path helper_file = home.root() / "helper.pid";
    ::SetEnvironmentVariableW(L"QUELT_TEST_HELPER_FILE", helper_file.c_str());
    for (const wchar_t* ending : {L"wait", L"exit"}) {
        SCOPED_TRACE(ending[0] == L'w' ? "wait" : "exit");
        fs::remove(helper_file);
        ::SetEnvironmentVariableW(L"QUELT_TEST_ENDING", ending);
        detector::PythonProcess own{
            detector::SupervisorOptions{.bases = [&] { return detector::SearchBases{.resource_dir = res}; }}};
        ASSERT_TRUE(own.start("silent", std::nullopt));
        ASSERT_TRUE(eventually([&] { return read_text(helper_file).ends_with("\n"); }, kWait));
        const std::string pids = read_text(helper_file);
        const unsigned helper = static_cast<unsigned>(std::stoul(pids));
        const unsigned detector = static_cast<unsigned>(std::stoul(pids.substr(pids.find(' '))));
        if (ending[0] == L'e') {
            EXPECT_TRUE(process_ends(detector));
        }
        EXPECT_FALSE(process_ends(helper, 200)) << "the helper should still run";
        ASSERT_EQ(own.stop().value_or(""), "Detector stopped successfully");
        EXPECT_TRUE(process_ends(helper)) << "the helper outlived the stop";
        EXPECT_TRUE(process_ends(detector));
    }
    ::SetEnvironmentVariableW(L"QUELT_TEST_HELPER_FILE", nullptr);
    ::SetEnvironmentVariableW(L"QUELT_TEST_ENDING", nullptr);
}

}  // namespace
}  // namespace quelt::testing
