// The splitter that cuts the detector's output into lines, fed the way pipe reads arrive.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "detector/output_reader.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> split(std::string_view input, std::size_t limit, std::size_t piece) {
    std::vector<std::string> lines;
    quelt::detector::LineSplitter splitter(limit);
    const auto on_line = [&](std::string_view line) { lines.emplace_back(line); };
    for (std::size_t at = 0; at < input.size(); at += piece) splitter.feed(input.substr(at, piece), on_line);
    splitter.finish(on_line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose a short line limit, so the cut is reached, and the read size.
    const std::size_t limit = 1 + data[0] % 48;
    const std::size_t piece = 1 + data[1] % 29;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string_view marker = quelt::detector::kCutMarker;

    const auto lines = split(input, limit, input.size() + 1);
    // However the bytes arrive, the same lines come out.
    require(split(input, limit, piece) == lines);

    std::size_t line_feeds = 0;
    for (char c : input) line_feeds += c == '\n' ? 1 : 0;
    require(lines.size() <= line_feeds + 1);
    for (const std::string& line : lines) {
        require(line.find('\n') == std::string::npos);
        require(quelt::utf8::is_valid(line));
        // Whole: a line of the input, without the carriage return before its line feed.
        const bool whole = line.size() <= limit && input.find(line) != std::string_view::npos;
        // Cut: at most the limit, and less only where a character would have been split.
        const std::size_t kept = line.size() - std::min(line.size(), marker.size());
        const bool cut = line.ends_with(marker) && kept <= limit && kept + 3 >= limit;
        require(whole || cut);
    }
    return 0;
}
