#pragma once

#include <expected>
#include <string>

namespace quelt {

// Failures that can reach the page are plain English texts; nothing throws across a module,
// thread or callback boundary.
template <class T>
using Result = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

inline Failure fail(std::string text) { return Failure(std::move(text)); }

}  // namespace quelt
