#pragma once

#include <string_view>

namespace quelt {

inline constexpr std::string_view kProductName = "Quelt";
inline constexpr std::string_view kVersion = "0.3.0";
inline constexpr std::string_view kIdentifier = "com.app.quelt";
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace quelt
