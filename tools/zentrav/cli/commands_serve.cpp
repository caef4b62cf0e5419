// serve: the local web view of the history store over HTTP (cpp-httplib), for its user
// only. The pages and the JSON come from the history's WebView; this file is the
// transport: where it listens, what it accepts before a route sees a request, and how it
// stops.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/report_cli.h"
#include "cli/rounds_cli.h"
#include "cli/serve_front.h"
#include "cli/serve_state.h"
#include "history/web_view.h"
#include "os/os.h"
#include "output/text.h"

#ifndef ZENTRAV_VERSION
#define ZENTRAV_VERSION "0"
#endif

namespace zentrav {

namespace {

using history::WebRequest;
using history::WebResponse;
using history::WebView;
using history::WebViewSettings;

// A page request is a line and a few headers; nothing the view accepts has a body.
constexpr size_t kPayloadLimit = 64 * 1024;
// A client has this long to send its whole request, and may keep its answer waiting for
// no longer (serve_front.h).
constexpr int kClientSeconds = 5;
// The HTTP server gets whole requests from the front: a read of it waits only for a
// request the front framed otherwise than the library does.
constexpr time_t kReadTimeoutSeconds = 1, kWriteTimeoutSeconds = 5;
// Workers answering requests; a page from the cache takes microseconds.
constexpr size_t kWorkers = 16;
// Requests one connection of a client carries, as a static server's (nginx's) do; the
// HTTP server says so in its answers' Keep-Alive header.
constexpr size_t kKeepAliveRequests = 1000;
// Connections of the front to the HTTP server that may wait for its accept.
constexpr int kListenBacklog = 1024;

struct ServeOptions {
    std::string listen = "127.0.0.1:8765";
    std::string store;
    std::string zone;
    std::string unit = "m";
    bool open = false;
    bool allowRemote = false;
};

struct ListenAddress {
    std::string host; // without brackets
    int port = 0;
};

ListenAddress ParseListen(const std::string &text) {
    ListenAddress address;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            throw Failure(kExitUsage, "serve: --listen takes ADDRESS:PORT, [IPv6]:PORT, not '" +
                                          DisplayPath(text) + "'");
        }
        address.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            throw Failure(kExitUsage, "serve: --listen takes ADDRESS:PORT, [IPv6]:PORT, not '" +
                                          DisplayPath(text) + "'");
        }
        address.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        throw Failure(kExitUsage, "serve: --listen: '" + DisplayPath(port) +
                                      "' is not a port (0 to 65535; 0 picks a free one)");
    }
    address.port = std::stoi(port);
    if (address.host == "localhost") {
        address.host = "127.0.0.1";
    }
    // The Host check compares names with the address: an address that stands for every
    // interface has no name a request could carry.
    if (address.host.empty() || address.host == "0.0.0.0" || address.host == "::") {
        throw Failure(kExitUsage, "serve: --listen needs the address of one interface, not '" +
                                      DisplayPath(address.host) + "'");
    }
    return address;
}

std::string UrlOf(const ListenAddress &address, int port) {
    bool v6 = address.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(port) +
           "/";
}

WebRequest RequestOf(const httplib::Request &request) {
    WebRequest view;
    view.method = request.method;
    view.path = request.path;
    view.query.insert(request.params.begin(), request.params.end());
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        view.headers.emplace(lower, value);
    }
    return view;
}

void Send(const WebResponse &answer, httplib::Response &response) {
    response.status = answer.status;
    for (const auto &[name, value] : answer.headers) {
        response.set_header(name, value);
    }
    response.set_content(answer.body, answer.contentType.c_str());
}

// Opens the page in the user's browser, without a shell and without waiting for it.
void OpenInBrowser(const std::string &url) {
    os::ChildSpec spec;
    spec.program = "xdg-open";
    spec.searchPath = true;
    spec.args = {url};
    spec.input = spec.output = spec.errors = os::ChildStream::kNull;
    os::Child child;
    if (!os::StartChild(spec, child)) {
        std::fprintf(stderr, "zentrav: serve: cannot start xdg-open; open %s yourself\n",
                     url.c_str());
    }
}

// cpp-httplib 0.11 listens with a backlog of 5: beyond five connections waiting at once
// the kernel refuses the rest (a Unix socket's connect fails at once). Linux lets a
// listening socket be given a new backlog; the library keeps its socket to itself, so it
// is found among this process's descriptors by the path it listens on.
void WidenListenBacklog(const std::string &socketPath) {
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening) {
            continue;
        }
        sockaddr_un address{};
        socklen_t size = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
            address.sun_family == AF_UNIX && socketPath == address.sun_path) {
            listen(fd, kListenBacklog);
        }
    }
}

void RunServe(const ServeOptions &options) {
    ListenAddress address = ParseListen(options.listen);
    WebViewSettings settings;
    settings.store = StoreLocation(options.store);
    settings.report.zone = ParseTimeZone(options.zone, "serve");
    settings.report.unit = ParseLengthUnit(options.unit, "serve");
    settings.report.generator = "zentrav " ZENTRAV_VERSION;
    if (!history::IsLoopbackHost(address.host)) {
        if (!options.allowRemote) {
            throw Failure(kExitUsage, "serve: " + DisplayPath(address.host) +
                                          " is not a loopback address: other machines could "
                                          "reach the history; give --allow-remote to mean it");
        }
        const char *given = std::getenv("ZENTRAV_SERVE_TOKEN");
        settings.accessToken = given && *given ? given : history::NewAccessToken();
        if (settings.accessToken.empty()) {
            throw Failure(kExitFailed, "serve failed: no random source for an access token");
        }
    }
    settings.listenHost = address.host;

    // The signals are taken by a thread of their own (sigwait), never by a handler in
    // the middle of a worker: every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    // A client that goes away while the kernel sends its answer from a file (sendfile
    // has no MSG_NOSIGNAL) must not end the server: the write fails with EPIPE instead.
    struct sigaction ignore {
    }, pipeBefore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipeBefore);
    struct PipeRestore {
        struct sigaction &before;
        ~PipeRestore() { sigaction(SIGPIPE, &before, nullptr); }
    } pipeRestore{pipeBefore};

    // Clients meet the front (serve_front.h); the HTTP server behind it sees whole
    // requests only, on a socket in a folder of this user's alone.
    FrontLimits limits;
    limits.payload = kPayloadLimit;
    limits.requestMs = limits.answerIdleMs = kClientSeconds * 1000;
    limits.inFlight = kWorkers;
    limits.keepAliveRequests = kKeepAliveRequests;
    ServeFront front(limits);
    StoreState state(StoreLocation(options.store));
    front.KeepAnswersBy([&state](std::string &stamp) { return state.Now(stamp); });
    if (!front.Listen(address.host, address.port)) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw Failure(kExitFailed, "serve failed: cannot listen on " + DisplayPath(options.listen) +
                                       ": " + SystemError());
    }
    PrivateSocketFolder folder;
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(kPayloadLimit);
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    // The front carries one request to the server on each of its connections, and keeps
    // a client's connection for the next request when the answer does not close it: a
    // request with a body (a refused one is never read, and cpp-httplib 0.11 would take
    // its bytes for the next request), or with anything behind it, asks the server to
    // close. What the answers say of it (Connection: close, or Keep-Alive with these
    // figures) is what the front does.
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_keep_alive_timeout(kClientSeconds);
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "SAMEORIGIN"},
                                {"Referrer-Policy", "no-referrer"}});
    server.set_address_family(AF_UNIX);
    if (folder.socketPath().empty() || !server.bind_to_port(folder.socketPath(), 80)) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw Failure(kExitFailed,
                      "serve failed: cannot make its private socket: " + SystemError());
    }
    WidenListenBacklog(folder.socketPath());
    int port = front.port();
    settings.listenPort = port;
    auto view = std::make_shared<WebView>(settings);

    server.set_pre_routing_handler([view](const httplib::Request &request,
                                          httplib::Response &response) {
        // A declared body over the limit is refused before it is read.
        if (request.has_header("Content-Length")) {
            std::string length = request.get_header_value("Content-Length");
            if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(length.empty() ? "0" : length) > kPayloadLimit) {
                Send(WebView::Error(413, "a request may carry at most " +
                                             std::to_string(kPayloadLimit) + " bytes"),
                     response);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // A body of undeclared length: cpp-httplib 0.11 reads a chunked body whole,
        // whatever its payload limit, so it is refused before it is read.
        if (request.has_header("Transfer-Encoding")) {
            Send(WebView::Error(411, "a request body must declare its length"), response);
            return httplib::Server::HandlerResponse::Handled;
        }
        // A body within the limit: the library reads it, then the handlers below answer.
        if (request.has_header("Content-Length") &&
            request.get_header_value("Content-Length") != "0") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        Send(view->Answer(RequestOf(request)), response);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto answer = [view](const httplib::Request &request, httplib::Response &response) {
        Send(view->Answer(RequestOf(request)), response);
    };
    // A GET or HEAD with a body within the limit: read, then answered as without one.
    server.Get(".*", answer);
    server.Post(".*", answer);
    server.Put(".*", answer);
    server.Patch(".*", answer);
    server.Delete(".*", answer);
    server.Options(".*", answer);
    // What the library answers itself (a malformed request, a body over the limit) is
    // JSON too.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request &, httplib::Response &response) {
            if (response.body.empty()) {
                std::string message = response.status == 413   ? "the request is too large"
                                      : response.status == 414 ? "the request's path is too long"
                                                               : "the request cannot be answered";
                WebResponse error = WebView::Error(response.status, message);
                response.set_content(error.body, error.contentType.c_str());
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            WebResponse error = WebView::Error(500, "internal error");
            response.status = 500;
            response.set_content(error.body, error.contentType.c_str());
        });

    std::atomic<bool> done{false};
    std::atomic<int> stoppedBy{0};
    // A signalfd, not sigtimedwait: sigtimedwait unblocks the signals while it waits, and
    // a second signal landing in that window would meet the tool's default handler.
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw Failure(kExitFailed, "serve failed: cannot wait for signals: " + SystemError());
    }
    std::thread waiter([&] {
        while (!done) {
            pollfd ready = {signals, POLLIN, 0};
            signalfd_siginfo info;
            if (poll(&ready, 1, 200) > 0 && read(signals, &info, sizeof info) == sizeof info &&
                stoppedBy == 0) {
                stoppedBy = static_cast<int>(info.ssi_signo);
                front.Stop();
            }
        }
    });
    std::atomic<bool> listened{true}, backDone{false};
    std::thread back([&] {
        listened = server.listen_after_bind();
        backDone = true;
        front.Stop(); // without the server behind it the front has nothing to hand over
    });

    std::string url = UrlOf(address, port);
    std::string shown = settings.accessToken.empty() ? url : url + "?token=" + settings.accessToken;
    std::printf("serving %s (the store %s, times in %s); Ctrl-C stops\n", shown.c_str(),
                Quoted(ShownStoreLocation(options.store)).c_str(),
                ZoneName(settings.report.zone).c_str());
    std::fflush(stdout);
    if (options.open) {
        OpenInBrowser(shown);
    }
    bool ran = front.Run(folder.socketPath());
    int cause = errno;
    done = true;
    waiter.join();
    // A stop before the server has begun to listen would be lost.
    for (int wait = 0; wait < 200 && !server.is_running() && !backDone; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.stop();
    back.join();
    // A stop often comes twice (timeout and service managers signal the process and its
    // group): what is pending or still to come asks for the stop that has just happened,
    // so after a stop the signals stay blocked until the process ends.
    signalfd_siginfo pending;
    while (read(signals, &pending, sizeof pending) == sizeof pending) {
    }
    close(signals);
    if (stoppedBy == 0) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (stoppedBy == 0 && (!ran || !listened)) {
        errno = cause;
        throw Failure(kExitFailed, "serve failed: the server stopped: " + SystemError());
    }
    Note("serve stopped");
}

} // namespace

void AddServeCommand(CLI::App &app, Action &action) {
    auto options = std::make_shared<ServeOptions>();
    CLI::App *command = app.add_subcommand(
        "serve", "A local web view of the kept rounds: lists, rounds, statistics, JSON");
    command
        ->add_option("--listen", options->listen, "ADDRESS:PORT to listen on (port 0: a free one)")
        ->type_name("ADDRESS:PORT")
        ->default_str("127.0.0.1:8765");
    command->add_flag("--open", options->open, "Open the rounds page in the browser (xdg-open)");
    command->add_flag("--allow-remote", options->allowRemote,
                      "Listen on an address other machines can reach; every request then "
                      "needs the access token printed at the start (or ZENTRAV_SERVE_TOKEN)");
    AddStoreOption(*command, options->store);
    AddTimeZoneOption(*command, options->zone, "UTC");
    command->add_option("--unit", options->unit, "Shot lengths in m or yd")
        ->type_name("UNIT")
        ->default_str("m");
    command->footer(
        "Pages: /rounds (?course=ID&from=DATE&to=DATE), /rounds/ID, /stats. JSON: /api/rounds, "
        "/api/rounds/ID, /api/stats; what each answers, the errors and the limits: PAGES AND "
        "ANSWERS in zentrav-serve(1). Read-only; only requests whose Host names "
        "the listen address or localhost are answered. SIGINT or SIGTERM stops it.\n"
        "Exit status: 0 stopped by SIGINT or SIGTERM, 1 the store could not be read or the "
        "address not listened on, 2 usage error.");
    command->callback([&action, options] { action = [options] { RunServe(*options); }; });
}

} // namespace zentrav
