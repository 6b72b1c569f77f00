#include "app/application.h"

#include <spdlog/spdlog.h>

#include "base/app_identity.h"

namespace quelt {

Application::Application(WindowLookup& windows, detector::SupervisorOptions detector_options)
    : windows_(windows), detector_(std::move(detector_options)), commands_(application_commands()) {}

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

}  // namespace quelt
