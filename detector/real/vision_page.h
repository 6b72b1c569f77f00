#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace detector {

struct VisionEvents {
    std::function<void(const nlohmann::json&)> ready;  // the camera delivers and both models have run
    std::function<void(const nlohmann::json&)> frame;  // one frame's landmarks
    // kind: "no-camera", "camera-busy", "permission", "camera", "model", "page", "engine"
    std::function<void(const std::string& kind, const std::string& message)> failed;
};

// The vision step: a web view the detector owns and never shows, running the landmark models on
// the camera. Its page and the model files are served from `web_dir` on a private scheme; the view
// may reach nothing else. Needs an initialised GTK and a running main loop.
class VisionPage {
public:
    VisionPage(std::filesystem::path web_dir, bool mock_camera, VisionEvents events);
    ~VisionPage();
    VisionPage(const VisionPage&) = delete;
    VisionPage& operator=(const VisionPage&) = delete;

    void start();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace detector
