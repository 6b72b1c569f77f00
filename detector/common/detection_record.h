#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace detector {

// The data directory every part of the application agrees on: profile + AppData/Local/Quelt.
std::optional<std::filesystem::path> data_directory();

// The local time as "YYYY-MM-DD HH:MM:SS", the form detection lines start with.
std::string local_timestamp();

// Appends `line` (ended by a line feed) to the detection log in the data directory with one write.
// A failure is one line on standard error; the caller goes on.
void append_detection_line(const std::string& line);

// Writes `line` and a line feed to `fd` whole, retrying short writes.
void say(int fd, std::string_view line);
void write_all(int fd, std::string_view bytes);

}  // namespace detector
