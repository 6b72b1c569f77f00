#pragma once

#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "real/bite_rule.h"

namespace detector {

// The landmarks a test hands the detector in place of what the models find
// (QUELT_DETECTOR_LANDMARKS): JSON Lines in observation_from_json's form, one line per frame taken,
// blank lines skipped. Once the lines are used up, each frame sees nothing.
class LandmarkFixture {
public:
    // nullopt when the file cannot be read or a line is not JSON.
    static std::optional<LandmarkFixture> read(const std::filesystem::path& file);
    static std::optional<LandmarkFixture> parse(std::string_view text);

    // What the next frame, taken at `ms`, sees; nullopt when its line has another shape.
    std::optional<Observation> next(double ms);

private:
    std::deque<nlohmann::json> lines_;
};

}  // namespace detector
