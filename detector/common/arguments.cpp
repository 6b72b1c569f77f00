#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace detector {

std::optional<Arguments> parse_arguments(int argc, char** argv) {
    std::optional<std::string> alert;
    std::optional<int> volume;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--alert") {
            alert = argv[i + 1];
        } else if (key == "--volume") {
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(argv[i + 1], &end, 10);
            if (errno != 0 || end == argv[i + 1] || *end != '\0' || value < 0 || value > 100) return std::nullopt;
            volume = static_cast<int>(value);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 != 1 || !alert || !volume) return std::nullopt;
    return Arguments{*alert, *volume};
}

std::optional<long> env_number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

}  // namespace detector
