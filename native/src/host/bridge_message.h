#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "base/result.h"

namespace quelt::host {

// The largest message the page may post; the reflections export is the biggest real one.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

// The deepest nesting of objects and arrays a message may have; real ones have three levels at
// most. Deeper ones are refused while they are parsed, so they are never built, copied or freed
// by recursion.
inline constexpr int kMaxMessageDepth = 64;

// What a page without this launch's token is told.
inline constexpr std::string_view kRefusedOutside = "Bridge refused a message from outside the application";

// One decoded call from the page. `args` is null when the page sent none.
struct BridgeCall {
    std::string command;
    Json args;
};

// The call inside a message object {"cmd": ..., "args": ...}; extra members are ignored.
Result<BridgeCall> decode_call(Json message);

// A posted message as a JSON object. Fails when it is too large, nested too deeply or malformed.
Result<Json> parse_message(std::string_view text);

// A message that carries its own token, {"token": ..., "cmd": ..., "args": ...}, as the window's
// page script posts it. Fails with the text the page receives.
Result<BridgeCall> decode_message(std::string_view text, std::string_view token);

// Compares in time independent of where the texts differ.
bool token_matches(std::string_view sent, std::string_view expected);

// A fresh per-launch secret: 40 hexadecimal digits from the system's random source.
std::string random_token();

}  // namespace quelt::host
