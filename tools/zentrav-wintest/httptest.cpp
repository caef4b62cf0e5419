// zentrav-httptest: cpp-httplib built for Windows over Winsock, as the history's web view
// will use it. Listens on 127.0.0.1 at a free port, prints "port N", answers GET /ping
// with "pong" and ends after GET /quit; a client of its own asks /ping first, so that a
// run shows both directions. tests/windows/run_wine_scenarios.sh asks it from Linux too.
//
// Exit status: 0 after /quit, 1 when it cannot listen or its own request fails.
#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

int main() {
    httplib::Server server;
    server.Get("/ping", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("pong", "text/plain");
    });
    server.Get("/quit", [&server](const httplib::Request &, httplib::Response &response) {
        response.set_content("bye", "text/plain");
        server.stop();
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "zentrav-httptest: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread listening([&server] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    httplib::Result reply = client.Get("/ping");
    if (!reply || reply->status != 200 || reply->body != "pong") {
        std::fprintf(stderr, "zentrav-httptest: its own GET /ping failed\n");
        server.stop();
        listening.join();
        return 1;
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);
    listening.join();
    return 0;
}
