#include "lib/application.h"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "lib/app_identity.h"
#include "platform/platform.h"
#include "storage/backend_log.h"

namespace quelt {

Application::Application(WindowHost& host, detector::SupervisorOptions detector_options)
    : host_(host), detector_(std::move(detector_options)), commands_(application_commands()) {}

Result<Json> Application::invoke(std::string_view name, const Json& args) {
    return commands_.invoke(*this, name, args);
}

void Application::setup() {
    spdlog::info("Application setup complete");
    spdlog::info("App name: {}", kProductName);
    spdlog::info("App version: {}", kVersion);
    close_handler_registered_ = main_window() != nullptr;
}

void Application::second_instance_started() {
    spdlog::info("Single instance detected, focusing existing window");
    if (MainWindow* window = main_window()) (void)window->set_focus();
}

void Application::main_window_close_requested() {
    if (!close_handler_registered_) return;
    end_detector_for_exit();
}

void Application::end_detector_for_exit() { detector_.close_requested(); }

int run_application(WindowHost& host, StartOptions options) {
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
