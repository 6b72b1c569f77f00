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
#include "host/content_policy.h"
#include "host/content_types.h"
#include "host/devhost/access.h"
#include "host/devhost/static_files.h"
#include "host/facilities.h"
#include "platform/platform.h"

namespace quelt::devhost {

namespace fs = std::filesystem;

namespace {

void reply_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

constexpr std::string_view kInvokePath = "/__quelt/invoke";

void reply_not_allowed(const httplib::Request& req, httplib::Response& res) {
    reply_json(res, 405, {{"err", "Method not allowed"}});
    res.set_header("Allow", req.path == kInvokePath ? "POST" : "GET, HEAD");
}

// An idle connection holds one of the server's few workers until it times out.
constexpr time_t kIdleConnectionSeconds = 1;

// Past the limit a body is read on and dropped, up to this many bytes in all, so that the client
// gets to read the answer: a connection closed with unread data is reset, answer and all.
constexpr std::size_t kDrainBytes = 4 * host::kMaxMessageBytes;

struct Body {
    std::string text;
    bool over_limit = false;
    bool read = false;
};

// A request body as decoded (chunks joined, compression undone), kept up to the message limit.
Body read_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
    Body body;
    if (req.has_header("Content-Length") && req.get_header_value<std::uint64_t>("Content-Length") > kDrainBytes) {
        body.over_limit = true;
        return body;
    }
    // Multipart bodies need a reader of their own; nothing here takes them.
    if (req.is_multipart_form_data()) return body;
    std::size_t decoded = 0;
    body.read = content([&](const char* data, std::size_t size) {
        decoded += size;
        if (decoded > host::kMaxMessageBytes) {
            if (!body.over_limit) body.text = std::string();
            body.over_limit = true;
            return decoded <= kDrainBytes;
        }
        body.text.append(data, size);
        return true;
    });
    if (res.status == 413) body.over_limit = true;
    return body;
}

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
    server.set_payload_max_length(kDrainBytes);
    server.set_keep_alive_timeout(kIdleConnectionSeconds);
    server.set_tcp_nodelay(true);
    std::mutex command_lock;  // commands run one at a time, as on the window's main thread
    int port = 0;

    const auto own_origin = [&](std::string_view origin) {
        const std::string suffix = ":" + std::to_string(port);
        return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
    };
    // The token in the header, or the cookie a page opened with ?token= received. Cookies are
    // shared by every port of a host, so a page from another port of 127.0.0.1 sends ours along:
    // a request that names another origin is refused.
    const auto authorised = [&](const httplib::Request& req) {
        if (host::token_matches(req.get_header_value("X-Quelt-Token"), options_.token)) return true;
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && !own_origin(origin)) return false;
        const std::string name = session_cookie_name(port);
        for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
            const auto value = cookie_value(req.get_header_value("Cookie", i), name);
            if (value && host::token_matches(*value, options_.token)) return true;
        }
        return false;
    };

    // Everything here runs before a request's body is read.
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string suffix = ":" + std::to_string(port);
        if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) {
            reply_json(res, 403, {{"err", "Forbidden host"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool reads = req.method == "GET" || req.method == "HEAD";
        const bool writes =
            req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
        const bool invoke = req.path == kInvokePath;
        if ((invoke && reads) || (!reads && !writes)) {
            reply_not_allowed(req, res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (reads && req.has_param("token")) {
            if (!host::token_matches(req.get_param_value("token"), options_.token)) {
                res.status = 403;
                res.set_content("Forbidden: wrong token", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            res.status = 303;
            res.set_header("Location", target_without_token(req.target));
            res.set_header("Set-Cookie", session_cookie(port, options_.token));
            res.set_header("Cache-Control", "no-store");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const std::string too_large =
        "Bridge message too large: more than " + std::to_string(host::kMaxMessageBytes) + " bytes";
    server.Post(std::string(kInvokePath),
                [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                    // The limit holds for the body as decoded, so chunks and compression cannot get round
                    // it, and for every caller: it comes before the token.
                    Body body = read_body(req, res, content);
                    if (body.over_limit || !body.read) {
                        // What is left of the body cannot be told from a next request.
                        res.set_header("Connection", "close");
                        if (body.over_limit) {
                            reply_json(res, 413, {{"err", too_large}});
                        } else {
                            reply_json(res, 400, {{"err", "Cannot read the request body"}});
                        }
                        return;
                    }
                    if (!authorised(req)) {
                        reply_json(res, 403, {{"err", "Forbidden"}});
                        return;
                    }
                    auto message = host::parse_message(body.text);
                    body.text = std::string();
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
                    res.status = 200;
                    res.body = std::move(reply);
                    res.set_header("Content-Type", "application/json");
                });

    // Other writes are refused once their body is out of the way (see kDrainBytes).
    const auto not_allowed = [](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& content) {
        const Body body = read_body(req, res, content);
        if (body.over_limit || !body.read) res.set_header("Connection", "close");
        reply_not_allowed(req, res);
    };
    server.Post(".*", not_allowed);
    server.Put(".*", not_allowed);
    server.Patch(".*", not_allowed);
    server.Delete(".*", not_allowed);

    server.Get("/__quelt/bridge.js", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        if (!authorised(req)) {
            res.status = 403;
            res.set_content("// Forbidden: open the page with ?token=<token>\n", "text/javascript; charset=utf-8");
            return;
        }
        res.set_content(bridge_script(), "text/javascript; charset=utf-8");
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
            // The same policy as the window's, so browser tests see what the window enforces.
            res.set_header("Content-Security-Policy", std::string(host::kContentSecurityPolicy));
            res.set_content(inject_bridge_script(std::move(*contents)), "text/html; charset=utf-8");
            return;
        }
        res.set_content(std::move(*contents), std::string(host::content_type_for(file->filename().string())));
    });

    if (options_.port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else {
        port = server.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    if (port <= 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(options_.port));

    app.add_commands(host::launch_at_login_commands());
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
