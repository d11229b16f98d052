// A login form posted by the service's transport on its reused libcurl handle, to a loopback
// server. Run twice by bench/transport.sh: as the client runs it, with libcurl's memory
// wiped as it is freed, and, as the floor, with LUMO_BENCH_PLAIN_CURL_MEMORY=1 set, with
// libcurl's own allocator.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include "service/CurlTransport.hpp"

namespace {

const std::string kForm =
    "app_name=radio_desktop_win&version=100&email=someone%40example.org&password=Lumo-"
    "Password-0123456789-abcdefghijklmnopqrstuvw";

void BM_LoginFormPost(benchmark::State& state) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Post("/j/app/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"r":1,"err":"wrong_password"})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    lumo::CurlTransport transport;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/j/app/login";
    for (auto _ : state) {
        auto reply = transport.post(url, kForm, std::chrono::seconds(5));
        if (!reply)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
    server.stop();
    serving.join();
}
BENCHMARK(BM_LoginFormPost)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Initialised first, libcurl keeps its own allocator: the transport's set-up then has no
    // effect.
    if (const char* plain = std::getenv("LUMO_BENCH_PLAIN_CURL_MEMORY"); plain && *plain == '1')
        curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
