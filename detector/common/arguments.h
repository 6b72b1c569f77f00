#pragma once

#include <optional>
#include <string>

namespace detector {

struct Arguments {
    std::string alert;  // a sound file name, or "silent"
    int volume = 0;     // 0-100
};

// Reads `--alert <text> --volume <0-100>` (in either order); nullopt for anything else.
std::optional<Arguments> parse_arguments(int argc, char** argv);

// A whole number from the environment; nullopt when unset, empty or not a number.
std::optional<long> env_number(const char* name);

}  // namespace detector
