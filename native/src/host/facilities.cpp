#include "host/facilities.h"

#include <spdlog/spdlog.h>

#include "base/app_identity.h"
#include "platform/launch_at_login.h"
#include "platform/platform.h"

namespace quelt::host {

namespace {

Result<platform::LaunchAtLogin> this_application() {
    platform::LaunchAtLogin entry{.identifier = std::string(kIdentifier), .name = std::string(kProductName)};
    auto exe = platform::executable_path();
    if (!exe) return fail("Cannot find the running application's executable");
    auto real = platform::canonical(*exe);
    entry.executable = real ? *real : *exe;
    return entry;
}

Result<Json> enable(Application&, const Args&) {
    auto entry = this_application();
    if (!entry) return fail(entry.error());
    if (auto done = platform::enable_launch_at_login(*entry); !done) {
        spdlog::error("Failed to enable launch at login: {}", done.error());
        return fail(done.error());
    }
    spdlog::info("Launch at login enabled");
    return Json();
}

Result<Json> disable(Application&, const Args&) {
    auto entry = this_application();
    if (!entry) return fail(entry.error());
    if (auto done = platform::disable_launch_at_login(*entry); !done) {
        spdlog::error("Failed to disable launch at login: {}", done.error());
        return fail(done.error());
    }
    spdlog::info("Launch at login disabled");
    return Json();
}

Result<Json> is_enabled(Application&, const Args&) {
    auto entry = this_application();
    if (!entry) return fail(entry.error());
    auto enabled = platform::launch_at_login_enabled(*entry);
    if (!enabled) return fail(enabled.error());
    return Json(*enabled);
}

}  // namespace

std::vector<Command> launch_at_login_commands() {
    return {
        {"plugin:autostart|enable", {}, enable},
        {"plugin:autostart|disable", {}, disable},
        {"plugin:autostart|is_enabled", {}, is_enabled},
    };
}

}  // namespace quelt::host
