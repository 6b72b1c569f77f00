#include "host/run_application.h"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "app/application.h"
#include "platform/platform.h"

namespace quelt {

int run_application(WindowHost& host, StartOptions options) {
    // Started as `quelt-app | head -1`, a write of the banner must not end the application.
    platform::survive_broken_pipes();
    storage::install_silent_logger();
    const auto logged = storage::setup_backend_log(options.console);
    if (!logged) std::fprintf(stderr, "Failed to setup logging: %s\n", logged.error().c_str());

    spdlog::info("Starting Quelt application");
    spdlog::info("Platform: {}", platform::system_name());
    spdlog::info("Architecture: {}", platform::architecture_name());

    Application app(host);
    if (auto ran = host.run(app); !ran) {
        // With a log the console sink already puts this on standard error.
        spdlog::critical("Error while running Quelt application: {}", ran.error());
        if (!logged) std::fprintf(stderr, "Error while running Quelt application: %s\n", ran.error().c_str());
        return 1;
    }

    spdlog::info("Application shutting down");
    return 0;
}

}  // namespace quelt
