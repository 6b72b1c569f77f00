#include "storage/data_dir.h"

#include <spdlog/spdlog.h>

#include <array>
#include <system_error>

#include "base/fs_query.h"
#include "platform/platform.h"

namespace quelt::storage {

namespace fs = std::filesystem;

Result<fs::path> data_directory() {
    const auto profile = platform::home_dir();
    if (!profile) return fail("Could not find home directory");

    // The predecessor's folder lies beside ours.
    const fs::path data_dir = detector_contract::data_folder_in(*profile);
    const fs::path legacy_dir = data_dir.parent_path() / "Tamsel";

    if (!can_query(data_dir)) {
        std::error_code ec;
        fs::create_directories(data_dir, ec);
        if (ec) return fail("Failed to create app data directory: " + platform::error_text(ec));
    }

    if (!can_query(legacy_dir)) return data_dir;

    static constexpr std::array<const char*, 2> kMigrated = {kCombinedLogName, kBackendLogName};
    for (const char* name : kMigrated) {
        const fs::path from = legacy_dir / name;
        const fs::path to = data_dir / name;
        if (!can_query(from) || can_query(to)) continue;
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::none, ec);
        if (ec) {
            spdlog::warn("Failed to migrate legacy {}: {}", name, platform::error_text(ec));
        } else {
            spdlog::info("Migrated legacy {} from Tamsel to Quelt directory", name);
        }
    }
    return data_dir;
}

}  // namespace quelt::storage
