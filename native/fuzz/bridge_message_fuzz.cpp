// Bridge messages as the page posts them, through the decoding both hosts share and the command
// table's argument checks; and the JSON text the results go back as.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/application.h"
#include "app/command_table.h"
#include "app/json_text.h"
#include "base/utf8.h"
#include "host/bridge_message.h"

namespace {

using quelt::Json;

void require(bool condition) {
    if (!condition) std::abort();
}

// Any text goes back as a JSON string that reads as the same text (bytes that are not UTF-8
// as U+FFFD).
void check_json_string(std::string_view text) {
    const Json back = Json::parse(quelt::to_json_text(Json(std::string(text))), nullptr, false);
    require(back.is_string() && back.get_ref<const std::string&>() == quelt::utf8::lossy(text));
}

void check_arguments(const quelt::Command& command, const Json& args) {
    auto decoded = quelt::CommandTable::decode(command, args);
    if (!decoded) {
        require(!decoded.error().empty());
        return;
    }
    for (const quelt::Param& param : command.params) {
        if (param.kind == quelt::ArgKind::text) {
            // Throws, and so fails here, when a required text was let through without a value.
            const std::string& text = decoded->text(param.key);
            require(args.at(std::string(param.key)).get_ref<const std::string&>() == text);
            check_json_string(text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quelt::CommandTable table(quelt::application_commands());
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    check_json_string(text);

    // The development host's form: the message alone.
    if (auto message = quelt::host::parse_message(text)) {
        require(message->is_object());
        if (auto call = quelt::host::decode_call(std::move(*message))) {
            if (const quelt::Command* command = table.find(call->command)) check_arguments(*command, call->args);
        }
    }
    // The window's form: the message carries the page's token.
    if (auto call = quelt::host::decode_message(text, "t0k3n")) {
        if (const quelt::Command* command = table.find(call->command)) check_arguments(*command, call->args);
    }
    return 0;
}
