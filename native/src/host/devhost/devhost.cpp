#include "host/devhost/devhost.h"

#include <httplib.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "app/json_text.h"
#include "host/bridge_message.h"
#include "host/content_types.h"
#include "host/devhost/static_files.h"
#include "platform/platform.h"

namespace quelt::devhost {

namespace fs = std::filesystem;

namespace {

void reply_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// An idle connection holds one of the server's few workers until it times out.
constexpr time_t kIdleConnectionSeconds = 1;

}  // namespace

Result<Options> parse_options(int argc, char** argv) {
    static constexpr const char* kUsage = "usage: quelt-devhost [--ui DIR] [--port N] [--token T]";
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) return fail(kUsage);
        const std::string_view value = argv[++i];
        if (flag == "--ui") {
            options.ui_dir = platform::path_from_utf8(value);
        } else if (flag == "--port") {
            unsigned port = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size() || port > 65535) return fail(kUsage);
            options.port = static_cast<std::uint16_t>(port);
        } else if (flag == "--token") {
            if (value.empty()) return fail(kUsage);
            options.token = std::string(value);
        } else {
            return fail(kUsage);
        }
    }
    return options;
}

Result<void> DevHost::run(Application& app) {
    if (options_.token.empty()) options_.token = host::random_token();
    if (options_.ui_dir.empty()) {
        if (auto exe = platform::executable_path()) {
            options_.ui_dir = exe->parent_path().parent_path().parent_path() / "dist" / "quelt-app" / "browser";
        }
    }

    // The signals are taken by sigwait below; every thread started from here inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    httplib::Server server;
    server.set_payload_max_length(host::kMaxMessageBytes);
    server.set_keep_alive_timeout(kIdleConnectionSeconds);
    server.set_tcp_nodelay(true);
    std::mutex command_lock;  // commands run one at a time, as on the window's main thread
    int port = 0;

    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string suffix = ":" + std::to_string(port);
        if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) {
            reply_json(res, 403, {{"err", "Forbidden host"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post("/__quelt/invoke", [&](const httplib::Request& req, httplib::Response& res) {
        if (!host::token_matches(req.get_header_value("X-Quelt-Token"), options_.token)) {
            reply_json(res, 403, {{"err", "Forbidden"}});
            return;
        }
        auto message = host::parse_message(req.body);
        if (!message) {
            reply_json(res, 400, {{"err", message.error()}});
            return;
        }
        auto call = host::decode_call(std::move(*message));
        if (!call) {
            reply_json(res, 400, {{"err", call.error()}});
            return;
        }
        Result<Json> result = [&] {
            std::lock_guard guard(command_lock);
            return app.invoke(call->command, call->args);
        }();
        std::string reply;
        if (result) {
            reply = "{\"ok\":";
            append_json_text(reply, *result);
        } else {
            reply = "{\"err\":";
            append_json_string(reply, result.error());
        }
        reply += '}';
        // Moved rather than handed to set_content, which would copy a whole log file again.
        res.body = std::move(reply);
        res.set_header("Content-Type", "application/json");
    });

    server.Get("/__quelt/bridge.js", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(bridge_script(options_.token), "text/javascript; charset=utf-8");
    });

    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const auto file = resolve_static(options_.ui_dir, req.path);
        if (!file) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        auto contents = platform::read_file(*file);
        if (!contents) {
            res.status = 500;
            res.set_content("Cannot read " + file->filename().string() + ": " + contents.error(), "text/plain");
            return;
        }
        if (file->filename() == "index.html") {
            res.set_header("Cache-Control", "no-store");
            res.set_content(inject_bridge_script(std::move(*contents)), "text/html; charset=utf-8");
            return;
        }
        res.set_content(std::move(*contents), std::string(host::content_type_for(file->filename().string())));
    });

    const auto not_allowed = [](const httplib::Request&, httplib::Response& res) {
        res.status = 405;
        res.set_content("Method not allowed", "text/plain");
    };
    server.Post(".*", not_allowed);
    server.Put(".*", not_allowed);
    server.Patch(".*", not_allowed);
    server.Delete(".*", not_allowed);
    server.Options(".*", not_allowed);

    if (options_.port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else {
        port = server.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    if (port <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port));

    app.setup();

    std::thread listener([&] { server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so a signal right after the ready line
    // would leave the listener blocked for ever: announce readiness only once it runs.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("QUELT_DEVHOST http://127.0.0.1:%d/ %s\n", port, options_.token.c_str());
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    spdlog::info("Development host stopping on signal {}", signal_number);
    {
        std::lock_guard guard(command_lock);
        app.end_detector_for_exit();
    }
    server.stop();
    listener.join();
    return {};
}

}  // namespace quelt::devhost
