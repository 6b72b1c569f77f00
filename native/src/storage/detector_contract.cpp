#include "storage/detector_contract.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/platform.h"
#include "storage/log_format.h"

namespace quelt::detector_contract {

namespace fs = std::filesystem;

std::vector<std::string> make_arguments(const std::string& alert, int volume) {
    return {std::string(kAlertArgument), alert, std::string(kVolumeArgument), std::to_string(volume)};
}

std::optional<Arguments> parse_arguments(int argc, const char* const* argv) {
    std::optional<std::string> alert;
    std::optional<int> volume;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == kAlertArgument) {
            alert = argv[i + 1];
        } else if (key == kVolumeArgument) {
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(argv[i + 1], &end, 10);
            if (errno != 0 || end == argv[i + 1] || *end != '\0' || value < 0 || value > kMaxVolume) {
                return std::nullopt;
            }
            volume = static_cast<int>(value);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 != 1 || !alert || !volume) return std::nullopt;
    return Arguments{*alert, *volume};
}

std::string usage_text(std::string_view program) {
    return "usage: " + std::string(program) + " " + std::string(kAlertArgument) + " <sound file name|" +
           std::string(kSilentAlert) + "> " + std::string(kVolumeArgument) + " <0-" + std::to_string(kMaxVolume) + ">";
}

fs::path data_folder_in(const fs::path& profile) { return profile / "AppData" / "Local" / kDataFolderName; }

std::optional<fs::path> data_folder() {
    const auto profile = platform::home_dir();
    if (!profile) return std::nullopt;
    return data_folder_in(*profile);
}

std::string detection_line(std::chrono::system_clock::time_point time, std::string_view text) {
    return storage::local_timestamp(time) + " " + std::string(text);
}

Result<std::string> append_detection(std::string_view text) {
    const auto folder = data_folder();
    if (!folder) return fail("no profile folder");
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return fail(platform::error_text(ec));
    auto log = platform::AppendFile::open(*folder / kDetectionLogName);
    if (!log) return fail(log.error());
    std::string line = detection_line(std::chrono::system_clock::now(), text);
    if (!log->write(line + "\n")) return fail("the write was refused");
    return line;
}

}  // namespace quelt::detector_contract
