#include "real/landmark_fixture.h"

#include <fstream>
#include <iterator>
#include <string>

#include "real/observation.h"

namespace detector {

std::optional<LandmarkFixture> LandmarkFixture::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(text);
}

std::optional<LandmarkFixture> LandmarkFixture::parse(std::string_view text) {
    LandmarkFixture fixture;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded()) return std::nullopt;
        fixture.lines_.push_back(std::move(json));
    }
    return fixture;
}

std::optional<Observation> LandmarkFixture::next(double ms) {
    nlohmann::json line = lines_.empty() ? nlohmann::json::object() : std::move(lines_.front());
    if (!lines_.empty()) lines_.pop_front();
    return observation_from_json(line, ms);
}

}  // namespace detector
