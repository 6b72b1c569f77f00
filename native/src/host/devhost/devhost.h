#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "host/window_host.h"

namespace quelt::devhost {

struct Options {
    std::filesystem::path ui_dir;  // the built interface
    std::uint16_t port = 0;        // 0: any free port
    std::string token;             // empty: a random one
};

// Parses "--ui DIR --port N --token T"; fails with a usage text.
Result<Options> parse_options(int argc, char** argv);

// The window host of the development host: the same application served over HTTP on loopback,
// without a window. Runs until SIGINT or SIGTERM.
class DevHost final : public WindowHost {
public:
    explicit DevHost(Options options) : options_(std::move(options)) {}

    Result<void> run(Application& app) override;
    MainWindow* find_window(std::string_view) override { return nullptr; }

private:
    Options options_;
};

}  // namespace quelt::devhost
