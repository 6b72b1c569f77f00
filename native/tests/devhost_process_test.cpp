// The development host as a real child process, spoken to over loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/devhost_child.h"
#include "support/temp_home.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const httplib::Headers kToken{{"X-Quelt-Token", "secret-token"}};

class DevHostProcess : public TempHomeTest {
protected:
    void SetUp() override {
        ui = home.root() / "ui";
        write_text(ui / "index.html",
                   "<html><head></head><body><app-root></app-root><script src=\"main.js\"></script></body></html>");
        write_text(ui / "main.js", "console.log('hi')");
        if (start_in_set_up) start();
    }

    void start(ChildStderr err = ChildStderr::inherited) {
        child = spawn_devhost(QUELT_DEVHOST_PATH, ui, "secret-token", err);
        pid = child.pid;
        port = child.port;
        ASSERT_NE(port, 0);
    }

    void TearDown() override { end_child(pid, SIGKILL); }

    int stop() { return end_child(pid, SIGTERM); }

    httplib::Result invoke(const Json& body, const std::string& token = "secret-token") {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("X-Quelt-Token", token);
        return client.Post("/__quelt/invoke", headers, body.dump(), "application/json");
    }

    bool start_in_set_up = true;
    fs::path ui;
    DevHostChild child;
    pid_t pid = -1;
    int port = 0;
};

// For tests that start the host under conditions of their own.
class DevHostStart : public DevHostProcess {
protected:
    DevHostStart() { start_in_set_up = false; }
};

TEST_F(DevHostProcess, AnswersCommandsWithTheToken) {
    auto greet = invoke({{"cmd", "greet"}, {"args", {{"name", "Ada"}}}});
    ASSERT_TRUE(greet);
    EXPECT_EQ(greet->status, 200);
    EXPECT_TRUE(Json::parse(greet->body)["ok"].get<std::string>().starts_with("Hello, Ada!"));

    auto unknown = invoke({{"cmd", "Greet"}, {"args", {{"name", "Ada"}}}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(Json::parse(unknown->body), Json({{"err", "Command Greet not found"}}));

    auto focus = invoke({{"cmd", "focus_window"}});
    EXPECT_EQ(Json::parse(focus->body), Json({{"err", "Main window not found"}}));
}

TEST_F(DevHostProcess, RefusesForeignCallers) {
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}}, "")->status, 403);
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}}, "wrong")->status, 403);

    httplib::Client client("127.0.0.1", port);
    EXPECT_EQ(client.Get("/", {{"Host", "evil.example:" + std::to_string(port)}})->status, 403);
    EXPECT_EQ(client.Get("/", {{"Host", "localhost:" + std::to_string(port)}})->status, 200);
    EXPECT_EQ(client.Put("/__quelt/invoke", "{}", "application/json")->status, 405);
    EXPECT_EQ(client.Delete("/index.html")->status, 405);
}

TEST_F(DevHostProcess, MalformedRequestsGetAnErrorText) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers token{{"X-Quelt-Token", "secret-token"}};
    for (const char* body : {"{not json", "[1,2]", "{\"args\":{}}", "{\"cmd\":5}"}) {
        auto res = client.Post("/__quelt/invoke", token, body, "application/json");
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 400) << body;
        EXPECT_TRUE(Json::parse(res->body)["err"].is_string()) << body;
    }
    auto res = invoke({{"cmd", "greet"}, {"args", "Ada"}});
    EXPECT_TRUE(Json::parse(res->body)["err"].is_string());
    // Still serving afterwards.
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}})->status, 200);
}

TEST_F(DevHostProcess, ServesTheInterfaceWithTheBridge) {
    httplib::Client client("127.0.0.1", port);
    auto index = client.Get("/home");
    ASSERT_TRUE(index);
    EXPECT_NE(index->body.find("<script src=\"/__quelt/bridge.js\"></script><script src=\"main.js\">"),
              std::string::npos);
    auto bridge = client.Get("/__quelt/bridge.js");
    EXPECT_NE(bridge->body.find("secret-token"), std::string::npos);
    EXPECT_EQ(client.Get("/main.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(client.Get("/../../etc/passwd")->status, 404);
}

TEST_F(DevHostProcess, DeepNestingIsRefusedAndTheHostGoesOn) {
    httplib::Client client("127.0.0.1", port);
    const std::string deep =
        R"({"cmd":"greet","args":{"name":"x","deep":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    auto res = client.Post("/__quelt/invoke", kToken, deep, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(Json::parse(res->body), Json({{"err", "Malformed bridge message: nested deeper than 64 levels"}}));
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}})->status, 200);
}

TEST_F(DevHostProcess, IdleConnectionsDoNotHoldTheWorkers) {
    // More idle connections than the server has workers.
    std::vector<int> idle;
    for (int i = 0; i < 12; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);
    httplib::Client client("127.0.0.1", port);
    const auto started = std::chrono::steady_clock::now();
    auto res = client.Get("/home");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(waited, 2500ms);
    for (int fd : idle) ::close(fd);
}

TEST_F(DevHostStart, AClosedStandardErrorDoesNotEndTheHost) {
    // Every record of the start goes to standard error, whose reader is gone.
    ASSERT_NO_FATAL_FAILURE(start(ChildStderr::closed));
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}})->status, 200);
    EXPECT_EQ(stop(), 0);
}

TEST_F(DevHostStart, APipeInPlaceOfTheBackEndLogDoesNotStopTheStart) {
    fs::create_directories(home.data_dir());
    ASSERT_EQ(::mkfifo((home.data_dir() / "quelt_backend.log").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(start(ChildStderr::captured));
    EXPECT_EQ(invoke({{"cmd", "greet"}, {"args", {{"name", "x"}}}})->status, 200);
    EXPECT_EQ(stop(), 0);
    EXPECT_NE(read_captured_stderr(child).find("Failed to setup logging: Failed to open log file: not a regular file"),
              std::string::npos);
}

TEST_F(DevHostProcess, TerminationEndsLikeAClosedWindow) {
    EXPECT_EQ(stop(), 0);
    const std::string log = read_text(home.data_dir() / "quelt_backend.log");
    EXPECT_TRUE(log.ends_with("[INFO] Application shutting down\n")) << log;
    EXPECT_NE(log.find("[INFO] Platform: linux\n"), std::string::npos);
    EXPECT_LT(log.find("[INFO] Starting Quelt application"), log.find("[INFO] Application setup complete"));
    EXPECT_LT(log.find("[INFO] App name: Quelt"), log.find("[INFO] App version: 0.3.0"));
}

}  // namespace
}  // namespace quelt::testing
