#include <cstdio>

#include "host/devhost/devhost.h"
#include "host/run_application.h"

int main(int argc, char** argv) {
    auto options = quelt::devhost::parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 2;
    }
    quelt::devhost::DevHost host(std::move(*options));
    return quelt::run_application(host, {.console = quelt::storage::ConsoleStreams::stderr_only});
}
