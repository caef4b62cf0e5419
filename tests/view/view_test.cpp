// The golfer's views end to end: report and rounds export --kml of rounds synced from
// zentrav-sim, and zentrav serve over real HTTP on 127.0.0.1 (a free port), asked with
// raw requests so that every byte of a request is the test's own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/postgres_server.h"
#include "support/cli_runner.h"
#include "support/command.h"
#include "support/golfer.h"
#include "support/process.h"
#include "support/sqlite_query.h"

namespace {

using json = nlohmann::json;
using zentrav_test::Quote;
using zentrav_test::RunCommand;

// The rows of `rounds --json` as the web view lists them: the newest first.
json NewestFirst(const json &rows) {
    json list = json::array();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        list.push_back(*row);
    }
    return list;
}

int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Shots with a place on a map: a fix and a latitude (rounds show --json leaves out an
// impossible one).
int MarksOf(const json &hole) {
    int marks = 0;
    for (const json &shot : hole["shots"]) {
        marks += shot["fix"].get<bool>() && !shot["latitude"].is_null();
    }
    return marks;
}

std::string XPath(const std::string &path, const std::string &expression) {
    auto run = RunCommand("xmllint --xpath " + Quote(expression) + " " + Quote(path));
    EXPECT_EQ(run.status, 0) << expression << "\n" << run.output;
    if (!run.output.empty() && run.output.back() == '\n') {
        run.output.pop_back();
    }
    return run.output;
}

// "hole/stroke" -> the data-metres of the scorecard's shot ("" when it has none).
std::map<std::string, std::string> ShotLengths(const std::string &page) {
    // Plain searches: std::regex trips GCC 12's warnings under the sanitizers.
    std::map<std::string, std::string> lengths;
    const std::string rowStart = "<tr data-hole=\"", shotStart = "<li data-stroke=\"",
                      metresStart = " data-metres=\"";
    for (size_t row = page.find(rowStart); row != std::string::npos;
         row = page.find(rowStart, row + 1)) {
        size_t numberEnd = page.find('"', row + rowStart.size());
        std::string hole = page.substr(row + rowStart.size(), numberEnd - row - rowStart.size());
        size_t rowEnd = page.find("</tr>", row);
        std::string cells = page.substr(row, rowEnd - row);
        for (size_t shot = cells.find(shotStart); shot != std::string::npos;
             shot = cells.find(shotStart, shot + 1)) {
            size_t strokeEnd = cells.find('"', shot + shotStart.size());
            std::string stroke =
                cells.substr(shot + shotStart.size(), strokeEnd - shot - shotStart.size());
            std::string metres;
            if (cells.compare(strokeEnd + 1, metresStart.size(), metresStart) == 0) {
                size_t from = strokeEnd + 1 + metresStart.size();
                metres = cells.substr(from, cells.find('"', from) - from);
            }
            lengths[hole + "/" + stroke] = metres;
        }
    }
    return lengths;
}

} // namespace

TEST(Report, LastKeptRoundAsOneFileThatNeedsNothingElse) {
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    json list = g.Json({"rounds", "--json"});
    ASSERT_EQ(list["rounds"].size(), 3u);
    int64_t last = list["rounds"][2]["id"];
    std::string html = g.folder / "report.html";
    RunResult run = g.Zentrav({"report", "--html", html});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote the report of 1 round to " + html + "\n");
    std::string page = ReadFile(html);
    EXPECT_EQ(page.find("http:"), std::string::npos);
    EXPECT_EQ(page.find("https:"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    if (!zentrav_test::HaveProgram("xmllint")) {
        GTEST_SKIP() << "xmllint missing (.ci/install-deps: libxml2-utils)";
    }
    EXPECT_EQ(XPath(html, "count(//section)"), "1");
    EXPECT_EQ(XPath(html, "string(//section/@data-round-id)"), std::to_string(last));
    json round = g.Json({"rounds", "show", std::to_string(last), "--json"});
    EXPECT_EQ(XPath(html, "string(//tfoot//td[@class='strokes'])"),
              std::to_string(round["totalStrokes"].get<int>()));
    std::map<std::string, std::string> lengths = ShotLengths(page);
    for (const json &hole : round["holes"]) {
        std::string number = std::to_string(hole["hole"].get<int>());
        EXPECT_EQ(
            XPath(html, "string(//tbody/tr[@data-hole='" + number + "']/td[@class='strokes'])"),
            std::to_string(hole["strokes"].get<int>()));
        EXPECT_EQ(
            XPath(html, "count(//figure[@data-hole='" + number + "']//*[local-name()='circle'])"),
            std::to_string(MarksOf(hole)));
        for (const json &shot : hole["shots"]) {
            std::string key = number + "/" + std::to_string(shot["stroke"].get<int>());
            ASSERT_EQ(lengths.count(key), 1u) << key;
            if (shot["metres"].is_null()) {
                EXPECT_EQ(lengths[key], "") << key;
            } else {
                EXPECT_DOUBLE_EQ(std::stod(lengths[key]), shot["metres"].get<double>()) << key;
            }
        }
    }
}

TEST(Report, RecordFileRoundsAndAFailureLeavesTheFileAsItWas) {
    Golfer g;
    std::string record = g.folder / "rounds.bin";
    RunResult download =
        RunZentrav({"download", "--port", "sim", "--sim-state", g.state, "-q", record});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    std::string html = g.folder / "report.html";
    RunResult run =
        RunZentrav({"report", "--from", record, "2", "3", "--html", html, "--unit", "yd"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string page = ReadFile(html);
    EXPECT_EQ(Count(page, "<section class=\"round\""), 2);
    EXPECT_NE(page.find("<h2>Round 2 · course 1001</h2>"), std::string::npos);
    EXPECT_NE(page.find(" yd</li>"), std::string::npos);
    EXPECT_EQ(page.find(" m</li>"), std::string::npos);

    // No round 9 in the file, no store yet, a bad unit: usage errors, and the report
    // written before is untouched, with nothing beside it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"report", "--from", record, "9", "--html", html},
          std::vector<std::string>{"report", "--html", html, "--store", g.folder / "none.db"},
          std::vector<std::string>{"report", "--from", record, "--html", html, "--unit", "ft"}}) {
        RunResult failed = RunZentrav(args);
        EXPECT_EQ(failed.exitCode, 2) << failed.err;
        EXPECT_EQ(ReadFile(html), page);
    }
    EXPECT_FALSE(FileExists(g.folder / "none.db"));
    std::vector<std::string> entries = FolderEntries(g.folder.path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"device", "report.html", "rounds.bin"}));
}

TEST(Report, OverTheCoursesMapOrRefusedWithWhatIsWrong) {
    Golfer g;
    std::string record = g.folder / "rounds.bin", map = g.folder / "course.osm";
    ASSERT_EQ(
        RunZentrav({"download", "--port", "sim", "--sim-state", g.state, "-q", record}).exitCode,
        0);
    RunResult written = RunProgram(SimulatorPath(), {"--write-course-map", map});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    std::string html = g.folder / "report.html";
    RunResult run = RunZentrav({"report", "--from", record, "1", "--map", map, "--html", html});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string page = ReadFile(html);
    EXPECT_EQ(Count(page, "<figure class=\"map\""), 18);
    EXPECT_GT(Count(page, "<path class=\"feature green own\""), 0);
    EXPECT_EQ(Count(page, "<td class=\"putts\">"), 18 + 3); // and Out, In, the total
    EXPECT_NE(page.find("The holes are drawn over the map of Zentrav Sim Links."),
              std::string::npos);

    // Not a map, a missing one, a course the map does not have, a course without a map:
    // refused with what is wrong, and the report written before is untouched.
    ASSERT_TRUE(WriteFile(g.folder / "notes.osm", "<gpx version=\"1.1\"></gpx>\n"));
    struct Refusal {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    for (const Refusal &refusal : std::vector<Refusal>{
             {{"--map", g.folder / "notes.osm"}, 1, "notes.osm' is no map to draw on: "},
             {{"--map", g.folder / "none.osm"}, 1, "none.osm' is no map to draw on: "},
             {{"--map", map, "--map-course", "Elsewhere"},
              2,
              "(its courses: 'Zentrav Sim Links'; --map-course NAME chooses)"},
             {{"--map-course", "Zentrav Sim Links"}, 2, "--map-course requires --map"}}) {
        std::vector<std::string> args = {"report", "--from", record, "--html", html};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        RunResult failed = RunZentrav(args);
        EXPECT_EQ(failed.exitCode, refusal.exitCode) << failed.err;
        EXPECT_NE(failed.err.find(refusal.says), std::string::npos) << failed.err;
        EXPECT_EQ(ReadFile(html), page);
    }
}

TEST(RoundsExport, KmlReadBackByGpsbabelWithATrackPerHole) {
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    std::string kml = g.folder / "round.kml";
    RunResult run = g.Zentrav({"rounds", "export", "2", "--kml", kml});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json round = g.Json({"rounds", "show", "2", "--json"});
    std::string text = ReadFile(kml);
    EXPECT_NE(text.find("<kml xmlns=\"http://www.opengis.net/kml/2.2\">"), std::string::npos);
    int holes = static_cast<int>(round["holes"].size()), lines = 0, marks = 0;
    for (const json &hole : round["holes"]) {
        marks += MarksOf(hole);
        lines += MarksOf(hole) >= 2;
    }
    EXPECT_EQ(Count(text, "<Folder>"), 1 + holes);
    EXPECT_EQ(Count(text, "<LineString>"), lines);
    EXPECT_EQ(Count(text, "<Point>"), marks);
    if (!zentrav_test::HaveProgram("gpsbabel")) {
        GTEST_SKIP() << "gpsbabel missing (.ci/install-deps)";
    }
    auto tracks = RunCommand("gpsbabel -t -i kml -f " + Quote(kml) + " -o gpx -F -");
    ASSERT_EQ(tracks.status, 0) << tracks.output;
    EXPECT_EQ(Count(tracks.output, "<trk>"), holes);
    auto points = RunCommand("gpsbabel -i kml -f " + Quote(kml) + " -o unicsv -F -");
    ASSERT_EQ(points.status, 0) << points.output;
    EXPECT_EQ(Count(points.output, "\n") - 1, marks);
    // Every position of the round without a fix is nowhere in what gpsbabel read.
    for (const json &hole : round["holes"]) {
        for (const json &shot : hole["shots"]) {
            if (!shot["fix"].get<bool>() && !shot["latitude"].is_null()) {
                char place[64];
                std::snprintf(place, sizeof place, "%.6f", shot["latitude"].get<double>());
                EXPECT_EQ(Count(tracks.output, place) + Count(points.output, place), 0) << place;
            }
        }
    }
    if (zentrav_test::HaveProgram("ogrinfo")) {
        auto ogr = RunCommand("ogrinfo -ro -al -q " + Quote(kml));
        EXPECT_EQ(ogr.status, 0) << ogr.output;
        EXPECT_EQ(Count(ogr.output, "LINESTRING"), lines);
    }
}

namespace {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    bool closed = false; // the server closed the connection
};

HttpReply ParseReply(const std::string &raw) {
    HttpReply reply;
    size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) {
        return reply;
    }
    reply.status = std::atoi(raw.c_str() + 9);
    size_t at = raw.find("\r\n") + 2;
    while (at < end) {
        size_t line = raw.find("\r\n", at);
        std::string header = raw.substr(at, line - at);
        size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        reply.headers[name] = header.substr(colon + 2);
        at = line + 2;
    }
    reply.body = raw.substr(end + 4);
    return reply;
}

// Sends the bytes of a request as they are and reads the answer until the server closes
// the connection (or 20 s pass: a hang, not an answer).
HttpReply Exchange(int port, const std::string &request, int waitMs = 20000) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    HttpReply reply;
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to port " << port;
        close(s);
        return reply;
    }
    // A server that refuses a body may close before all of it is sent: no SIGPIPE.
    for (size_t sent = 0; sent < request.size();) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    std::string raw;
    double deadline = zentrav_test::NowMs() + waitMs;
    char buffer[65536];
    while (zentrav_test::NowMs() < deadline) {
        pollfd ready{s, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        raw.append(buffer, static_cast<size_t>(n));
    }
    close(s);
    bool closed = reply.closed;
    reply = ParseReply(raw);
    reply.closed = closed;
    return reply;
}

std::string GetRequest(const std::string &path, const std::string &host,
                       const std::string &extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
           "Connection: close\r\n\r\n";
}

// zentrav serve as a child process, on a free port of the loopback address.
class Serve {
  public:
    // asNobody: as the unprivileged user nobody, where the test runs as root.
    Serve(const std::string &store, std::vector<std::string> extra = {"--listen", "127.0.0.1:0"},
          const std::string &token = "", bool asNobody = false) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        std::vector<std::string> args = {ZENTRAV_CLI_PATH, "serve", "--store", store};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            if (!token.empty()) {
                setenv("ZENTRAV_SERVE_TOKEN", token.c_str(), 1);
            }
            const gid_t none = 65534;
            if (asNobody && geteuid() == 0 &&
                (setgroups(1, &none) != 0 || setgid(none) != 0 || setuid(65534) != 0)) {
                _exit(125);
            }
            std::vector<char *> argv;
            for (std::string &arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        // The first line names the address: "serving http://127.0.0.1:PORT/ ...".
        double deadline = zentrav_test::NowMs() + 30000;
        while (zentrav_test::NowMs() < deadline && output_.find('\n') == std::string::npos) {
            if (!ReadSome()) {
                break;
            }
        }
        size_t serving = output_.find("serving http://");
        size_t slash = serving == std::string::npos ? serving : output_.find('/', serving + 15);
        size_t colon = slash == std::string::npos ? slash : output_.rfind(':', slash);
        if (colon != std::string::npos && colon > serving) {
            port_ = std::atoi(output_.c_str() + colon + 1);
        }
    }
    ~Serve() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string &output() const { return output_; }
    HttpReply Get(const std::string &path) { return Exchange(port_, GetRequest(path, host())); }

    // Signals it and waits (up to 20 s) for its end: the exit status, -1 when it did not end.
    // Also a stop signalled twice, the second after `againMs` (timeout(1) signals the
    // process and then its group).
    int Stop(int signal, int againMs = -1) {
        kill(pid_, signal);
        if (againMs >= 0) {
            zentrav_test::SleepMs(againMs);
            kill(pid_, signal);
        }
        double deadline = zentrav_test::NowMs() + 20000;
        int status = 0;
        while (zentrav_test::NowMs() < deadline) {
            ReadSome();
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                while (ReadSome()) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            zentrav_test::SleepMs(20);
        }
        return -1;
    }
    // Waits for the end of a serve that refuses to start.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        while (ReadSome()) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    bool ReadSome() {
        char buffer[4096];
        pollfd ready{out_, POLLIN, 0};
        poll(&ready, 1, 50);
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        return n < 0 && errno == EAGAIN;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    std::string output_;
};

// serve is built where cpp-httplib is found.
#if defined(ZENTRAV_HAVE_SERVE)
#define REQUIRE_SERVE()
#else
#define REQUIRE_SERVE() GTEST_SKIP() << "this zentrav has no serve (cpp-httplib missing)"
#endif

void ExpectSafetyHeaders(const HttpReply &reply, const std::string &what) {
    EXPECT_EQ(reply.headers.count("x-content-type-options")
                  ? reply.headers.at("x-content-type-options")
                  : "",
              "nosniff")
        << what;
    EXPECT_EQ(reply.headers.count("x-frame-options") ? reply.headers.at("x-frame-options") : "",
              "SAMEORIGIN")
        << what;
}

// An error answer: JSON naming its own status.
void ExpectJsonError(const HttpReply &reply, int status, const std::string &what) {
    EXPECT_EQ(reply.status, status) << what << "\n" << reply.body;
    ASSERT_EQ(reply.headers.count("content-type"), 1u) << what;
    EXPECT_EQ(reply.headers.at("content-type"), "application/json") << what;
    json body = json::parse(reply.body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << what << ": " << reply.body;
    EXPECT_EQ(body["error"]["status"], status) << what;
    EXPECT_TRUE(body["error"]["message"].is_string()) << what;
    ExpectSafetyHeaders(reply, what);
}

} // namespace

TEST(Serve, PagesAndJsonSayWhatTheCommandsSay) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();

    json list = g.Json({"rounds", "--json"});
    HttpReply rounds = serve.Get("/api/rounds");
    ASSERT_EQ(rounds.status, 200) << rounds.body;
    EXPECT_EQ(rounds.headers["content-type"], "application/json");
    ExpectSafetyHeaders(rounds, "/api/rounds");
    // The newest first; one page, so no links to others.
    EXPECT_EQ(json::parse(rounds.body)["rounds"], NewestFirst(list["rounds"]));
    EXPECT_EQ(rounds.headers.count("link"), 0u);

    HttpReply page = serve.Get("/rounds");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    ExpectSafetyHeaders(page, "/rounds");
    EXPECT_EQ(serve.Get("/").body, page.body);
    for (const json &row : list["rounds"]) {
        std::string id = std::to_string(row["id"].get<int64_t>());
        EXPECT_EQ(Count(page.body, "<tr data-round-id=\"" + id + "\">"), 1) << id;
        HttpReply one = serve.Get("/api/rounds/" + id);
        ASSERT_EQ(one.status, 200);
        EXPECT_EQ(json::parse(one.body), g.Json({"rounds", "show", id, "--json"}));
        HttpReply roundPage = serve.Get("/rounds/" + id);
        ASSERT_EQ(roundPage.status, 200);
        EXPECT_NE(roundPage.body.find("data-round-id=\"" + id + "\""), std::string::npos);
        EXPECT_EQ(Count(roundPage.body, "<figure class=\"map\""), row["holesPlayed"].get<int>());
    }
    // A filter by date: the middle round's day only.
    std::string day = list["rounds"][1]["date"];
    HttpReply oneDay = serve.Get("/api/rounds?from=" + day + "&to=" + day);
    ASSERT_EQ(oneDay.status, 200);
    ASSERT_EQ(json::parse(oneDay.body)["rounds"].size(), 1u);
    EXPECT_EQ(json::parse(oneDay.body)["rounds"][0], list["rounds"][1]);
    EXPECT_EQ(Count(serve.Get("/rounds?course=1001&from=" + day).body, "<tr data-round-id="), 2);
    EXPECT_EQ(Count(serve.Get("/rounds?course=7").body, "<tr data-round-id="), 0);
    ExpectJsonError(serve.Get("/api/rounds?from=yesterday"), 400, "a date that is not one");
    ExpectJsonError(serve.Get("/api/rounds?course=x"), 400, "a course that is not one");

    json stats = g.Json({"stats", "--json"});
    stats.erase("store");
    HttpReply statsReply = serve.Get("/api/stats");
    ASSERT_EQ(statsReply.status, 200);
    EXPECT_EQ(json::parse(statsReply.body), stats);
    HttpReply statsPage = serve.Get("/stats");
    ASSERT_EQ(statsPage.status, 200);
    // A point per round in the plot of strokes (the store has no pars for one of the
    // score to par).
    size_t plot = statsPage.body.find("class=\"plot strokes-plot\"");
    ASSERT_NE(plot, std::string::npos);
    std::string strokesPlot =
        statsPage.body.substr(plot, statsPage.body.find("</svg>", plot) - plot);
    EXPECT_EQ(Count(strokesPlot, "<circle class=\"point"), static_cast<int>(list["rounds"].size()));
    EXPECT_EQ(statsPage.body.find("to-par-plot"), std::string::npos);

    // Each commit shows at once, however quickly the next one follows: answers are
    // kept only for the state they were built from.
    for (int deleted = 1; deleted <= 2; ++deleted) {
        RunResult removed = g.Zentrav({"rounds", "delete", std::to_string(deleted), "--yes", "-q"});
        ASSERT_EQ(removed.exitCode, 0) << removed.err;
        EXPECT_EQ(json::parse(serve.Get("/api/rounds").body)["rounds"].size(), 3u - deleted);
        EXPECT_EQ(Count(serve.Get("/rounds").body, "<tr data-round-id="), 3 - deleted);
        ExpectJsonError(serve.Get("/api/rounds/" + std::to_string(deleted)), 404, "deleted");
    }
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// More rounds than a page holds: pages of 50, the newest first, linked to each other (the
// API by Link headers, as RFC 8288 names them), each the rows `rounds --json` gives, and
// together every round once.
TEST(Serve, TheRoundsListsComeInPagesOfTheNewestFirst) {
    REQUIRE_SERVE();
    Golfer g;
    // At 4 Mbaud: 120 rounds take half a second, not the 40 of a real line.
    ASSERT_EQ(g.Sync({"--baud", "4000000"}, {"--rounds=120"}).exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    json all = NewestFirst(g.Json({"rounds", "--json"})["rounds"]);
    ASSERT_EQ(all.size(), 120u);

    struct Case {
        std::string query;
        size_t from, count;
        std::string link;
    };
    const Case cases[] = {
        {"", 0, 50, "</api/rounds?page=2>; rel=\"next\", </api/rounds?page=3>; rel=\"last\""},
        {"?page=2", 50, 50,
         "</api/rounds?page=1>; rel=\"first\", </api/rounds?page=1>; rel=\"prev\", "
         "</api/rounds?page=3>; rel=\"next\", </api/rounds?page=3>; rel=\"last\""},
        {"?page=3", 100, 20,
         "</api/rounds?page=1>; rel=\"first\", </api/rounds?page=2>; rel=\"prev\""},
        {"?course=1001&page=3", 100, 20,
         "</api/rounds?course=1001&page=1>; rel=\"first\", </api/rounds?course=1001&page=2>; "
         "rel=\"prev\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        HttpReply reply = serve.Get("/api/rounds" + c.query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        json rows = json::parse(reply.body)["rounds"];
        ASSERT_EQ(rows.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(rows[i], all[c.from + i]) << i;
        }
        EXPECT_EQ(reply.headers["link"], c.link);
    }
    // The last ten, and what the rounds there are of them: one page, no links.
    HttpReply last = serve.Get("/api/rounds?last=10");
    EXPECT_EQ(json::parse(last.body)["rounds"].size(), 10u);
    EXPECT_EQ(last.headers.count("link"), 0u);

    HttpReply first = serve.Get("/rounds");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(serve.Get("/").body, first.body);
    EXPECT_NE(first.body.find(
                  "<caption>120 rounds, times in each course&#39;s zone (UTC where none)</caption>"),
              std::string::npos);
    EXPECT_EQ(Count(first.body, "<tr data-round-id="), 50);
    EXPECT_EQ(first.body.find("<tr data-round-id=\"" + std::to_string(all[0]["id"].get<int>())),
              first.body.find("<tr data-round-id="));
    EXPECT_NE(first.body.find("<nav class=\"pages\" aria-label=\"Pages of rounds\">Page 1 of 3: "
                              "<a rel=\"next\" href=\"/rounds?page=2\">Older</a> <a rel=\"last\" "
                              "href=\"/rounds?page=3\">Oldest</a></nav>"),
              std::string::npos)
        << first.body;
    HttpReply middle = serve.Get("/rounds?course=1001&page=2");
    EXPECT_NE(middle.body.find("Page 2 of 3: <a rel=\"first\" href=\"/rounds?course=1001&amp;"
                               "page=1\">Newest</a> <a rel=\"prev\" href=\"/rounds?course=1001&amp;"
                               "page=1\">Newer</a> <a rel=\"next\" href=\"/rounds?course=1001&amp;"
                               "page=3\">Older</a>"),
              std::string::npos)
        << middle.body;
    std::set<std::string> listed;
    for (int page = 1; page <= 3; ++page) {
        std::string body = serve.Get("/rounds?page=" + std::to_string(page)).body;
        for (size_t at = body.find("<tr data-round-id=\""); at != std::string::npos;
             at = body.find("<tr data-round-id=\"", at + 1)) {
            listed.insert(body.substr(at + 19, body.find('"', at + 19) - at - 19));
        }
    }
    EXPECT_EQ(listed.size(), 120u);

    HttpReply past = serve.Get("/api/rounds?page=4");
    ExpectJsonError(past, 404, "a page after the last");
    EXPECT_EQ(json::parse(past.body)["error"]["message"], "no page 4: the rounds fill 3 pages");
    HttpReply pastPage = serve.Get("/rounds?page=4");
    EXPECT_EQ(pastPage.status, 404);
    EXPECT_NE(pastPage.body.find("<p class=\"problem\" role=\"alert\">Nothing is shown: no page "
                                 "4: the rounds fill 3 pages.</p>"),
              std::string::npos)
        << pastPage.body;
    ExpectJsonError(serve.Get("/api/rounds?page=0"), 400, "page 0");
    EXPECT_EQ(serve.Get("/rounds?page=two").status, 400);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// Dates are days of the calendar: one that is not is refused with 400, as JSON by the
// answers for scripts, and by the pages as a page that says why; a leap day is one.
TEST(Serve, DatesAreDaysOfTheCalendar) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    const std::string suffix = " is not a day of the calendar; give a date such as 2024-05-01";
    struct Case {
        std::string query, message;
    };
    const Case cases[] = {
        {"from=2024-02-30", "from: 2024-02-30" + suffix},
        {"to=2023-02-29", "to: 2023-02-29" + suffix},
        {"from=2024-13-01&to=2024-12-01", "from: 2024-13-01" + suffix},
        {"from=2024-05-01&to=2024-06-31", "to: 2024-06-31" + suffix},
        {"course=1001&from=2024-00-10", "from: 2024-00-10" + suffix},
        {"from=yesterday", "from: 'yesterday' is not a date; give one as YYYY-MM-DD, such as "
                           "2024-05-01"},
    };
    for (const Case &c : cases) {
        HttpReply api = serve.Get("/api/rounds?" + c.query);
        ExpectJsonError(api, 400, c.query);
        EXPECT_EQ(json::parse(api.body)["error"]["message"], c.message) << c.query;
        for (const std::string page : {"/rounds?", "/stats?"}) {
            HttpReply reply = serve.Get(page + c.query);
            EXPECT_EQ(reply.status, 400) << page << c.query;
            EXPECT_EQ(reply.headers["content-type"], "text/html; charset=utf-8");
            ExpectSafetyHeaders(reply, page + c.query);
            size_t alert = reply.body.find("<p class=\"problem\" role=\"alert\">");
            ASSERT_NE(alert, std::string::npos) << reply.body;
            // The reason as the API gives it (quotes escaped).
            std::string reason = c.message.substr(c.message.find(": ") + 2);
            reason = reason.substr(reason.find(" is not"));
            EXPECT_NE(reply.body.find(reason, alert), std::string::npos) << reply.body;
            EXPECT_NE(reply.body.find("<nav>"), std::string::npos);
        }
    }
    json all = json::parse(serve.Get("/api/rounds").body);
    HttpReply leap = serve.Get("/api/rounds?from=2024-02-29&to=2028-02-29");
    ASSERT_EQ(leap.status, 200) << leap.body;
    EXPECT_EQ(json::parse(leap.body)["rounds"], all["rounds"]);
    EXPECT_EQ(serve.Get("/rounds?to=2024-02-29").status, 200);
    // The days a query names choose the rounds of the statistics too, as the page's form
    // asks them: the simulator's rounds were played on 2024-05-04, -05 and -06.
    for (const auto &[query, rounds] : std::vector<std::pair<std::string, int>>{
             {"", 3}, {"?from=2024-05-05", 2}, {"?to=2024-05-04", 1}, {"?from=2024-06-01", 0}}) {
        HttpReply stats = serve.Get("/api/stats" + query);
        ASSERT_EQ(stats.status, 200) << stats.body;
        EXPECT_EQ(json::parse(stats.body)["rounds"], rounds) << query;
        EXPECT_NE(serve.Get("/stats" + query)
                      .body.find("<p class=\"totals\">" + std::to_string(rounds) +
                                 (rounds == 1 ? " round" : " rounds")),
                  std::string::npos)
            << query;
    }
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(Serve, OnlyItsOwnPagesNeverAFile) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::string source = ZENTRAV_SOURCE_DIR;
    for (const std::string &path :
         {std::string("/etc/passwd"), std::string("/../../../../etc/passwd"),
          std::string("/%2e%2e/%2e%2e/%2e%2e/etc/passwd"), std::string("/rounds/../../etc/passwd"),
          std::string("/rounds/1/../../../etc/passwd"), std::string("/rounds/1/x"),
          std::string("/rounds/-1"), std::string("/rounds/1%00"), std::string("/index.html"),
          std::string("/favicon.ico"), std::string("/api"), std::string("/api/rounds/"),
          source + "/CMakeLists.txt", "/" + g.store, std::string("/rounds.db"),
          std::string("/api/rounds/99999"), std::string("/rounds/99999"),
          std::string("/api/rounds/99999999999999999999")}) {
        HttpReply reply = Exchange(serve.port(), GetRequest(path, serve.host()));
        ExpectJsonError(reply, 404, path);
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << path;
        EXPECT_EQ(reply.body.find("SQLite"), std::string::npos) << path;
    }
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

TEST(Serve, AForeignHostIsRefused) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::string port = std::to_string(serve.port());
    std::string other = std::to_string(serve.port() == 65535 ? 1 : serve.port() + 1);
    struct Case {
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {GetRequest("/api/rounds", "127.0.0.1:" + port), 200},
        {GetRequest("/api/rounds", "localhost:" + port), 200},
        {GetRequest("/api/rounds", "LocalHost:" + port), 200},
        {GetRequest("/api/rounds", "evil.example"), 403},
        {GetRequest("/api/rounds", "evil.example:" + port), 403},
        {GetRequest("/api/rounds", "127.0.0.1.evil.example:" + port), 403},
        {GetRequest("/api/rounds", "localhost.evil.example:" + port), 403},
        {GetRequest("/api/rounds", "127.0.0.1:" + other), 403},
        {GetRequest("/api/rounds", "127.0.0.1"), 403},
        {GetRequest("/api/rounds", "127.0.0.1:0" + port), 403},
        {GetRequest("/api/rounds", "127.0.0.1:+" + port), 403},
        {GetRequest("/api/rounds", "[::1]:" + port), 403},
        {GetRequest("/api/rounds", "127.0.0.1:" + port + "@evil.example"), 403},
        {GetRequest("/api/rounds", ""), 403},
        {"GET /api/rounds HTTP/1.0\r\n\r\n", 403},
        {GetRequest("/etc/passwd", "evil.example"), 403},
    };
    for (const Case &c : cases) {
        HttpReply reply = Exchange(serve.port(), c.request);
        if (c.status == 200) {
            EXPECT_EQ(reply.status, 200) << c.request;
        } else {
            ExpectJsonError(reply, c.status, c.request);
            EXPECT_EQ(reply.body.find("\"rounds\""), std::string::npos) << c.request;
        }
    }
}

TEST(Serve, ReadOnlyWithLimitsOfSizeAndTime) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::string host = serve.host();
    std::string big(1 << 20, 'x');
    // A declared body over the limit, sent or not; a chunked one (of no declared length:
    // cpp-httplib would read it whole, past its limit).
    ExpectJsonError(Exchange(serve.port(), "POST /api/rounds HTTP/1.1\r\nHost: " + host +
                                               "\r\nContent-Length: " + std::to_string(big.size()) +
                                               "\r\n\r\n" + big),
                    413, "POST of 1 MiB");
    ExpectJsonError(Exchange(serve.port(), "GET /rounds HTTP/1.1\r\nHost: " + host +
                                               "\r\nContent-Length: 99999999999\r\n\r\n"),
                    413, "GET declaring a huge body");
    std::string chunked =
        "POST /api/rounds HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 32; ++i) {
        chunked += "8000\r\n" + std::string(0x8000, 'y') + "\r\n";
    }
    chunked += "0\r\n\r\n";
    ExpectJsonError(Exchange(serve.port(), chunked), 411, "chunked 1 MiB");
    // What follows a refused body is never taken for a request of its own.
    std::string smuggled = GetRequest("/api/rounds", host);
    for (const std::string &request :
         {"POST /api/rounds HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 999999\r\n\r\n" +
              smuggled,
          "POST /api/rounds HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
              smuggled,
          "GET /rounds HTTP/1.1\r\nHost: " + host + "\r\n\r\n" + smuggled}) {
        HttpReply reply = Exchange(serve.port(), request);
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(Count(reply.body, "HTTP/1.1 "), 0) << request;
        EXPECT_EQ(Count(reply.body, "\"zone\""), 0) << request; // the answer of /api/rounds
    }
    // Within the limit: refused all the same, and the store is as it was.
    std::string before = ReadFile(g.store);
    for (const char *method : {"POST", "PUT", "DELETE", "PATCH"}) {
        HttpReply reply = Exchange(
            serve.port(), std::string(method) + " /api/rounds/1 HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        ExpectJsonError(reply, 405, method);
        EXPECT_EQ(reply.headers["allow"], "GET, HEAD") << method;
    }
    HttpReply head = Exchange(serve.port(), "HEAD /rounds HTTP/1.1\r\nHost: " + host +
                                                "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(ReadFile(g.store), before);
    EXPECT_EQ(serve.Get("/api/rounds/1").status, 200);

    // A path longer than any page: refused by the library, in JSON.
    HttpReply longPath = serve.Get("/" + std::string(20000, 'a'));
    EXPECT_GE(longPath.status, 400);
    EXPECT_EQ(longPath.body.find("aaaa"), std::string::npos);

    // A client that connects and says nothing is dropped after the read timeout.
    double start = zentrav_test::NowMs();
    HttpReply silent = Exchange(serve.port(), "", 30000);
    EXPECT_TRUE(silent.closed);
    EXPECT_LT(zentrav_test::NowMs() - start, 20000);
    EXPECT_EQ(serve.Get("/api/rounds/1").status, 200);
}

TEST(Serve, ReadsTheStoreWhileASyncWritesIt) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::atomic<bool> syncing{true};
    std::atomic<int> answers{0}, failures{0};
    std::string lastFailure;
    std::thread reader([&] {
        while (syncing) {
            HttpReply reply = serve.Get(answers % 2 ? "/api/rounds" : "/stats");
            if (reply.status == 200) {
                ++answers;
            } else {
                ++failures;
                lastFailure = std::to_string(reply.status) + " " + reply.body;
            }
        }
    });
    RunResult sync = g.Sync({}, {"--play-rounds=3"});
    syncing = false;
    reader.join();
    ASSERT_EQ(sync.exitCode, 0) << sync.err;
    EXPECT_EQ(failures, 0) << lastFailure;
    EXPECT_GT(answers, 0);
    EXPECT_EQ(json::parse(serve.Get("/api/rounds").body)["rounds"].size(), 6u);
}

TEST(Serve, StopsCleanlyOnSigintAndSigterm) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    for (int signal : {SIGINT, SIGTERM}) {
        Serve serve(g.store);
        ASSERT_NE(serve.port(), 0) << serve.output();
        EXPECT_EQ(serve.Get("/rounds").status, 200);
        EXPECT_EQ(serve.Stop(signal), 0) << signal;
        EXPECT_NE(serve.output().find("serve stopped\n"), std::string::npos) << serve.output();
        // Nothing listens there any more.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(serve.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_NE(connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        close(s);
    }
}

TEST(Serve, AStopSignalledTwiceStillEndsCleanly) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    for (int againMs : {0, 1, 30, 300}) {
        Serve serve(g.store);
        ASSERT_NE(serve.port(), 0) << serve.output();
        EXPECT_EQ(serve.Get("/rounds").status, 200);
        EXPECT_EQ(serve.Stop(SIGTERM, againMs), 0) << againMs << "\n" << serve.output();
        EXPECT_NE(serve.output().find("serve stopped\n"), std::string::npos) << serve.output();
    }
}

TEST(Serve, AnotherAddressNeedsTheOptionAndThenTheToken) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    for (const char *listen : {"0.0.0.0:0", "[::]:0", ":0", "127.0.0.1", "127.0.0.1:99999"}) {
        Serve refused(g.store, {"--listen", listen});
        EXPECT_EQ(refused.Wait(), 2) << listen;
    }
    // An address of this machine that is not loopback.
    std::string address;
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (ifaddrs *i = interfaces; i != nullptr && address.empty(); i = i->ifa_next) {
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr, text,
                          sizeof text);
                if (std::string(text).rfind("127.", 0) != 0) {
                    address = text;
                }
            }
        }
        freeifaddrs(interfaces);
    }
    if (address.empty()) {
        GTEST_SKIP() << "no address but loopback on this machine";
    }
    Serve refused(g.store, {"--listen", address + ":0"});
    EXPECT_EQ(refused.Wait(), 2);

    const std::string token = "0123456789abcdef0123456789abcdef";
    Serve serve(g.store, {"--listen", address + ":0", "--allow-remote"}, token);
    ASSERT_NE(serve.port(), 0) << serve.output();
    EXPECT_NE(serve.output().find("?token=" + token), std::string::npos);
    int port = serve.port();
    std::string host = address + ":" + std::to_string(port);
    auto ask = [&](const std::string &request) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        send(s, request.data(), request.size(), MSG_NOSIGNAL);
        std::string raw;
        char buffer[65536];
        ssize_t n;
        while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
            raw.append(buffer, static_cast<size_t>(n));
        }
        close(s);
        return ParseReply(raw);
    };
    ExpectJsonError(ask(GetRequest("/api/rounds", host)), 401, "no token");
    ExpectJsonError(
        ask(GetRequest("/api/rounds", host, "Authorization: Bearer " + token + "0\r\n")), 401,
        "a longer token");
    ExpectJsonError(ask(GetRequest("/api/rounds", host, "Authorization: Bearer 0123\r\n")), 401,
                    "a shorter token");
    EXPECT_EQ(
        ask(GetRequest("/api/rounds", host, "Authorization: Bearer " + token + "\r\n")).status,
        200);
    HttpReply fromQuery = ask(GetRequest("/rounds?token=" + token, host));
    EXPECT_EQ(fromQuery.status, 200);
    EXPECT_EQ(fromQuery.headers["set-cookie"],
              "zentrav_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(
        ask(GetRequest("/stats", host, "Cookie: a=b; zentrav_token=" + token + "\r\n")).status,
        200);
    // The token does not lift the Host check.
    ExpectJsonError(ask(GetRequest("/api/rounds", "evil.example:" + std::to_string(port),
                                   "Authorization: Bearer " + token + "\r\n")),
                    403, "foreign Host with the token");
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST(Serve, ABurstOfClientsIsAnsweredWhole) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    // The kernel keeps as many connections waiting as the listen backlog allows; the
    // library's own 5 dropped most of a burst (back after a second, or reset unanswered).
    if (zentrav_test::HaveProgram("ss")) {
        auto listening = RunCommand("ss -ltnH 'sport = :" + std::to_string(serve.port()) + "'");
        ASSERT_EQ(listening.status, 0) << listening.output;
        // "LISTEN 0 1024 127.0.0.1:PORT ...": the third field is the backlog.
        char state[16] = {};
        int queued = 0, backlog = 0;
        ASSERT_EQ(std::sscanf(listening.output.c_str(), "%15s %d %d", state, &queued, &backlog), 3)
            << listening.output;
        EXPECT_STREQ(state, "LISTEN");
        EXPECT_GE(backlog, 64) << listening.output;
    }
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 128; ++i) {
        clients.emplace_back([&] {
            if (serve.Get("/rounds/2").status == 200) {
                ++answered;
            }
        });
    }
    for (std::thread &client : clients) {
        client.join();
    }
    EXPECT_EQ(answered, 128);
}

TEST(Serve, AGetWithABodyIsAnsweredAsWithoutOne) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    for (const char *path : {"/api/rounds", "/rounds", "/stats"}) {
        HttpReply plain = serve.Get(path);
        ASSERT_EQ(plain.status, 200) << path;
        HttpReply bodied = Exchange(
            serve.port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: " + serve.host() +
                              "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        EXPECT_EQ(bodied.status, 200) << path << "\n" << bodied.body;
        EXPECT_EQ(bodied.body, plain.body) << path;
        HttpReply head = Exchange(serve.port(), std::string("HEAD ") + path +
                                                    " HTTP/1.1\r\nHost: " + serve.host() +
                                                    "\r\nContent-Length: 2\r\n\r\n{}");
        EXPECT_EQ(head.status, 200) << path;
        EXPECT_EQ(head.body, "") << path;
    }
}

// Another program holds the store in SQLite's exclusive locking mode: every request is
// answered 503 within the server's busy limit (it waited 38 s for each), and the pages
// come back once the lock is gone.
TEST(Serve, AStoreLockedByAnotherProgramIsAnswered503WithinSeconds) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(g.store.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    for (const char *path : {"/api/rounds", "/rounds/1", "/stats"}) {
        double start = zentrav_test::NowMs();
        HttpReply reply = serve.Get(path);
        double took = zentrav_test::NowMs() - start;
        ExpectJsonError(reply, 503, path);
        EXPECT_LT(took, 10000) << path;
    }
    sqlite3_close(holder);
    EXPECT_EQ(serve.Get("/api/rounds").status, 200);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

namespace {

int ConnectTo(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Whether the server has closed the connection (or reset it), waiting up to waitMs.
bool ClosedByServer(int fd, int waitMs) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) {
        return false;
    }
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

} // namespace

// Two hundred connections that send nothing and sixteen that send their request a byte a
// second (each of them held one of the sixteen workers for as long as it liked; a normal
// request was never answered): a normal request is answered at once. Of the idle ones at
// most 64 of the address are kept, and every slow one is dropped when its 5 s are up,
// however it goes on sending.
TEST(Serve, SlowAndIdleClientsHoldNoWorker) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::vector<int> idle, slow;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(ConnectTo(serve.port()));
        ASSERT_GE(idle.back(), 0) << i;
    }
    double slowSince = zentrav_test::NowMs();
    for (int i = 0; i < 16; ++i) {
        slow.push_back(ConnectTo(serve.port()));
        ASSERT_GE(slow.back(), 0) << i;
    }
    std::atomic<bool> dripping{true};
    const std::string request = GetRequest("/rounds", serve.host());
    std::thread drip([&] {
        for (size_t at = 0; dripping && at < request.size(); ++at) {
            for (int fd : slow) {
                send(fd, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            for (int wait = 0; dripping && wait < 20; ++wait) {
                zentrav_test::SleepMs(50);
            }
        }
    });
    zentrav_test::SleepMs(300);
    for (int i = 0; i < 5; ++i) {
        double start = zentrav_test::NowMs();
        HttpReply reply = serve.Get("/api/rounds");
        EXPECT_EQ(reply.status, 200) << i;
        EXPECT_LT(zentrav_test::NowMs() - start, 1000) << i;
    }
    int kept = 0;
    for (int fd : idle) {
        kept += !ClosedByServer(fd, 0);
    }
    EXPECT_LE(kept, 64);
    for (size_t i = 0; i < slow.size(); ++i) {
        double left = slowSince + 8000 - zentrav_test::NowMs();
        EXPECT_TRUE(ClosedByServer(slow[i], static_cast<int>(std::max(0.0, left)))) << i;
    }
    dripping = false;
    drip.join();
    for (int fd : idle) {
        close(fd);
    }
    for (int fd : slow) {
        close(fd);
    }
    EXPECT_EQ(serve.Get("/api/rounds").status, 200);
}

// The port of a serve that runs is not shared with a second one (that one fails).
TEST(Serve, APortInUseIsNotShared) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve first(g.store);
    ASSERT_NE(first.port(), 0) << first.output();
    Serve second(g.store, {"--listen", first.host()});
    EXPECT_EQ(second.Wait(), 1) << second.output();
    EXPECT_EQ(first.Get("/api/rounds").status, 200);
}

namespace {

// The SQL of the sqlite3 shell on a store file (Debian's sqlite3, as a reader would).
void Sqlite(const std::string &store, const std::string &sql) {
    auto run = RunCommand("sqlite3 " + Quote(store) + " " + Quote(sql));
    ASSERT_EQ(run.status, 0) << sql << "\n" << run.output;
}

} // namespace

// serve and the commands that read open the store to read only: a store of the schema
// before is refused as it is, never migrated or backed up, and a writing command then
// brings it up to date.
TEST(Serve, AnOlderStoreIsLeftByteForByteByServeAndTheReadCommands) {
    REQUIRE_SERVE();
    if (!zentrav_test::HaveProgram("sqlite3")) {
        GTEST_SKIP() << "sqlite3 missing (.ci/install-deps)";
    }
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    // The store as schema 2 kept it: no player yet, nor the indexes of the order rounds
    // are listed in (nor maps, tees and derived figures).
    zentrav_test::UndoStepFive(g.store);
    Sqlite(g.store, "DROP INDEX rounds_in_order; DROP INDEX rounds_of_course_in_order; "
                    "DROP INDEX rounds_of_player_in_order; CREATE INDEX rounds_by_course ON "
                    "rounds (course_id, start_time); ALTER TABLE rounds DROP COLUMN player; "
                    "ALTER TABLE imports DROP COLUMN player; PRAGMA user_version = 2");
    const std::string before = ReadFile(g.store);
    const std::vector<std::string> entries = FolderEntries(g.folder.path());
    std::string html = g.folder / "report.html", csv = g.folder / "round.csv";
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"rounds"},
                                               {"rounds", "--json"},
                                               {"rounds", "show", "1"},
                                               {"rounds", "export", "1", "--csv", csv},
                                               {"stats", "--json"},
                                               {"courses"},
                                               {"report", "--html", html}}) {
        RunResult run = g.Zentrav(args);
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(" has schema version 2, older than this zentrav reads (5); a "
                               "command that writes it (zentrav sync, import or courses import) "
                               "brings it up to date first, after a backup; it was left as it "
                               "was"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(ReadFile(g.store) == before);
        EXPECT_EQ(FolderEntries(g.folder.path()), entries);
    }
    {
        Serve serve(g.store);
        ASSERT_NE(serve.port(), 0) << serve.output();
        for (const char *path : {"/api/rounds", "/rounds", "/api/stats", "/rounds/1"}) {
            HttpReply reply = serve.Get(path);
            ExpectJsonError(reply, 503, path);
            EXPECT_NE(reply.body.find("older than this zentrav reads"), std::string::npos)
                << reply.body;
        }
        EXPECT_TRUE(ReadFile(g.store) == before);
        EXPECT_EQ(serve.Stop(SIGTERM), 0);
    }
    EXPECT_TRUE(ReadFile(g.store) == before);
    EXPECT_EQ(FolderEntries(g.folder.path()), entries);
    // A sync migrates it, after its backup, and the rounds are read again.
    ASSERT_EQ(g.Sync().exitCode, 0);
    EXPECT_TRUE(FileExists(g.store + ".v2.bak"));
    EXPECT_EQ(g.Json({"rounds", "--json"})["rounds"].size(), 3u);
}

// A store its user may only read (another's file in a folder they cannot write; a file
// of their own without write permission): serve and rounds read it and change no byte.
TEST(Serve, AStoreItsUserMayOnlyReadIsReadAndNotChanged) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    json rounds = g.Json({"rounds", "--json"});
    const bool root = RunningAsRoot();
    if (root) {
        // Only nobody's reading: the folder and the store readable, neither writable.
        ASSERT_EQ(chmod(g.folder.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(g.store.c_str(), 0644), 0);
    } else {
        ASSERT_EQ(chmod(g.store.c_str(), 0444), 0);
    }
    const std::string before = ReadFile(g.store);
    RunOptions options;
    options.asNobody = root;
    RunResult listed = RunZentrav({"rounds", "--json", "--store", g.store}, options);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(json::parse(listed.out), rounds);
    {
        Serve serve(g.store, {"--listen", "127.0.0.1:0"}, "", root);
        ASSERT_NE(serve.port(), 0) << serve.output();
        HttpReply list = serve.Get("/api/rounds");
        ASSERT_EQ(list.status, 200) << list.body;
        EXPECT_EQ(json::parse(list.body)["rounds"], NewestFirst(rounds["rounds"]));
        EXPECT_EQ(serve.Get("/rounds/2").status, 200);
        EXPECT_TRUE(ReadFile(g.store) == before);
        if (root) {
            std::vector<std::string> entries = FolderEntries(g.folder.path());
            std::sort(entries.begin(), entries.end());
            EXPECT_EQ(entries, (std::vector<std::string>{"device", "rounds.db"}));
            // Its owner syncs a round more: the file read as it stood is read again.
            ASSERT_EQ(g.Sync({}, {"--play-rounds=1"}).exitCode, 0);
            EXPECT_EQ(json::parse(serve.Get("/api/rounds").body)["rounds"].size(),
                      rounds["rounds"].size() + 1);
        }
        EXPECT_EQ(serve.Stop(SIGTERM), 0);
    }
}

// A store file replaced under its name (mv other.db rounds.db) is noticed at the next
// request: its rounds are shown, not the old file's.
TEST(Serve, AStoreFileReplacedUnderItsNameIsReadInstead) {
    REQUIRE_SERVE();
    Golfer g, other;
    ASSERT_EQ(g.Sync().exitCode, 0);
    ASSERT_EQ(other.Sync({}, {"--rounds=5", "--seed=9"}).exitCode, 0);
    json replacement = other.Json({"rounds", "--json"});
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    ASSERT_EQ(json::parse(serve.Get("/api/rounds").body)["rounds"].size(), 3u);
    ASSERT_EQ(std::rename(other.store.c_str(), g.store.c_str()), 0);
    HttpReply after = serve.Get("/api/rounds");
    ASSERT_EQ(after.status, 200);
    EXPECT_EQ(json::parse(after.body)["rounds"], NewestFirst(replacement["rounds"]));
    EXPECT_EQ(Count(serve.Get("/rounds").body, "<tr data-round-id="), 5);
    // Removed: a history with no rounds yet.
    ASSERT_EQ(std::remove(g.store.c_str()), 0);
    EXPECT_EQ(json::parse(serve.Get("/api/rounds").body)["rounds"].size(), 0u);
    EXPECT_FALSE(FileExists(g.store));
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// Over a club's PostgreSQL server serve keeps its answers as it does over a file, and a
// sync's new round is shown at the next request: the server's log shows no query of the
// rounds for an answer asked again.
TEST(Serve, OverPostgresqlAnswersAreKeptUntilASyncAddsARound) {
    REQUIRE_SERVE();
    std::string whyNot;
    auto server = PostgresServer::Start(whyNot);
    if (!server) {
        GTEST_SKIP() << "no PostgreSQL server could start here: " << whyNot;
    }
    server->CreateDatabase("club");
    server->Admin("postgres", "ALTER DATABASE club SET log_statement = 'all'");
    Golfer g;
    g.store = server->Url("club");
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    const std::string query = "FROM rounds r JOIN devices d ON d.id = r.device_id";
    auto queries = [&] { return Count(server->logText(), query); };
    HttpReply first = serve.Get("/api/rounds");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(json::parse(first.body)["rounds"].size(), 3u);
    EXPECT_EQ(serve.Get("/rounds").status, 200);
    int asked = queries();
    EXPECT_GT(asked, 0) << "log_statement shows no query of the rounds";
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(serve.Get("/api/rounds").body, first.body);
        EXPECT_EQ(serve.Get("/rounds").status, 200);
    }
    EXPECT_EQ(queries(), asked) << "an answer asked again was built again";
    ASSERT_EQ(g.Sync({}, {"--play-rounds=1"}).exitCode, 0);
    HttpReply later = serve.Get("/api/rounds");
    ASSERT_EQ(later.status, 200) << later.body;
    EXPECT_EQ(json::parse(later.body)["rounds"],
              NewestFirst(g.Json({"rounds", "--json"})["rounds"]));
    EXPECT_EQ(json::parse(later.body)["rounds"].size(), 4u);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

namespace {

// One answer off a connection that the server may keep: its head and the bytes its
// Content-Length names (none for an answer to HEAD); what came when the server closed or
// waitMs passed first.
std::string ReadAnswer(int fd, bool toHead = false, int waitMs = 20000) {
    std::string raw;
    double deadline = zentrav_test::NowMs() + waitMs;
    char buffer[65536];
    for (;;) {
        size_t headEnd = raw.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            HttpReply head = ParseReply(raw.substr(0, headEnd + 4));
            size_t length = toHead || !head.headers.count("content-length")
                                ? 0
                                : std::stoul(head.headers["content-length"]);
            if (raw.size() >= headEnd + 4 + length) {
                return raw;
            }
        }
        int left = static_cast<int>(deadline - zentrav_test::NowMs());
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, left) <= 0) {
            return raw;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return raw;
        }
        raw.append(buffer, static_cast<size_t>(n));
    }
}

bool SendAll(int fd, const std::string &bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

} // namespace

// A connection whose requests carry no body is kept for the next request, up to the
// count its answers name: every answer on it, the ones the front writes again for the
// same request bytes included, is byte for byte the server's, and says Keep-Alive until
// the last, which says Connection: close. A request with a body, one with anything sent
// behind it and one of HTTP/1.0 end their connection after their answer.
TEST(Serve, AConnectionCarriesTheRequestsThatComeAfterItsAnswers) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    const std::string host = serve.host();
    auto request = [&](const std::string &method, const std::string &path,
                       const std::string &extra = "") {
        return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
    };
    int fd = ConnectTo(serve.port());
    ASSERT_GE(fd, 0);
    // Each request twice in a row: the second answer is the first, to the byte. Their
    // variants (compressed, another Host, HEAD) are answers of their own.
    struct Case {
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {request("GET", "/rounds/1"), 200},
        {request("GET", "/rounds/1", "Accept-Encoding: br\r\n"), 200},
        {request("GET", "/api/stats"), 200},
        {request("HEAD", "/api/stats"), 200},
        {"GET /api/rounds HTTP/1.1\r\nHost: evil.example:" + std::to_string(serve.port()) +
             "\r\n\r\n",
         403},
        {request("GET", "/rounds/99"), 404},
    };
    std::map<std::string, std::string> answers;
    for (const Case &c : cases) {
        bool toHead = c.request.rfind("HEAD", 0) == 0;
        std::string first, second;
        ASSERT_TRUE(SendAll(fd, c.request));
        first = ReadAnswer(fd, toHead);
        ASSERT_TRUE(SendAll(fd, c.request));
        second = ReadAnswer(fd, toHead);
        HttpReply reply = ParseReply(first);
        EXPECT_EQ(reply.status, c.status) << c.request;
        EXPECT_TRUE(second == first) << c.request;
        EXPECT_EQ(reply.headers["keep-alive"], "timeout=5, max=1000") << c.request;
        EXPECT_EQ(reply.headers.count("connection"), 0u) << c.request;
        EXPECT_FALSE(answers.count(first)) << c.request << " answered as another";
        answers[first] = c.request;
        // The same request on a connection of its own: the same page.
        std::string closing = c.request;
        closing.insert(closing.find("\r\n") + 2, "Connection: close\r\n");
        HttpReply alone = Exchange(serve.port(), closing);
        EXPECT_EQ(alone.status, c.status) << c.request;
        EXPECT_TRUE(alone.body == reply.body) << c.request;
        EXPECT_EQ(alone.headers["connection"], "close") << c.request;
        EXPECT_EQ(alone.headers["content-encoding"], reply.headers["content-encoding"]);
    }
    EXPECT_EQ(ParseReply(answers.begin()->first).headers.count("content-encoding") +
                  ParseReply(std::next(answers.begin())->first).headers.count("content-encoding"),
              1u);

    // A body, within the limit or refused, ends the connection after its answer.
    for (const std::string &last : {request("GET", "/api/rounds", "Content-Length: 2\r\n") + "{}",
                                    request("POST", "/api/rounds", "Content-Length: 999999\r\n") +
                                        request("GET", "/api/rounds")}) {
        ASSERT_TRUE(SendAll(fd, request("GET", "/api/rounds")));
        EXPECT_EQ(ParseReply(ReadAnswer(fd)).status, 200);
        ASSERT_TRUE(SendAll(fd, last));
        HttpReply reply = ParseReply(ReadAnswer(fd));
        EXPECT_GE(reply.status, 200) << last;
        EXPECT_EQ(reply.headers["connection"], "close") << last;
        EXPECT_TRUE(ClosedByServer(fd, 10000)) << last;
        close(fd);
        fd = ConnectTo(serve.port());
        ASSERT_GE(fd, 0);
    }
    // So do HTTP/1.0 and a request sent together with the next one.
    for (const std::string &last :
         {std::string("GET /api/rounds HTTP/1.0\r\nHost: ") + host + "\r\n\r\n",
          request("GET", "/api/rounds") + request("GET", "/api/stats")}) {
        ASSERT_TRUE(SendAll(fd, last));
        std::string answer = ReadAnswer(fd);
        EXPECT_EQ(ParseReply(answer).headers["connection"], "close") << last;
        EXPECT_TRUE(ClosedByServer(fd, 10000)) << last;
        EXPECT_EQ(Count(answer + ReadAnswer(fd, false, 500), "HTTP/1.1 "), 1) << last;
        close(fd);
        fd = ConnectTo(serve.port());
        ASSERT_GE(fd, 0);
    }

    // A thousand requests a connection; the thousandth's answer closes it.
    const std::string page = request("GET", "/api/rounds");
    for (int n = 1; n <= 1000; ++n) {
        ASSERT_TRUE(SendAll(fd, page)) << n;
        HttpReply reply = ParseReply(ReadAnswer(fd));
        ASSERT_EQ(reply.status, 200) << n;
        if (n < 1000) {
            ASSERT_EQ(reply.headers.count("connection"), 0u) << n;
        } else {
            EXPECT_EQ(reply.headers["connection"], "close");
        }
    }
    EXPECT_TRUE(ClosedByServer(fd, 10000));
    close(fd);

    // A kept connection that sends nothing more is closed once the time for a request
    // is up, as a new one is.
    fd = ConnectTo(serve.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, page));
    EXPECT_EQ(ParseReply(ReadAnswer(fd)).status, 200);
    EXPECT_FALSE(ClosedByServer(fd, 1000));
    EXPECT_TRUE(ClosedByServer(fd, 10000));
    close(fd);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

// A kept connection that waits for its next request costs what a new one that sends
// nothing does: of a hundred that each had one answer and then fell silent, at most 64
// stay once another connection of their address comes, and that one is answered.
TEST(Serve, KeptConnectionsWaitingCountAgainstTheirAddress) {
    REQUIRE_SERVE();
    Golfer g;
    ASSERT_EQ(g.Sync().exitCode, 0);
    Serve serve(g.store);
    ASSERT_NE(serve.port(), 0) << serve.output();
    const std::string page = "GET /api/rounds HTTP/1.1\r\nHost: " + serve.host() + "\r\n\r\n";
    std::vector<int> kept;
    for (int i = 0; i < 100; ++i) {
        kept.push_back(ConnectTo(serve.port()));
        ASSERT_GE(kept.back(), 0) << i;
        ASSERT_TRUE(SendAll(kept.back(), page)) << i;
        HttpReply reply = ParseReply(ReadAnswer(kept.back()));
        ASSERT_EQ(reply.status, 200) << i;
        ASSERT_EQ(reply.headers.count("connection"), 0u) << i;
    }
    zentrav_test::SleepMs(300);
    EXPECT_EQ(serve.Get("/api/rounds").status, 200);
    int open = 0;
    for (int fd : kept) {
        open += !ClosedByServer(fd, 0);
    }
    EXPECT_LE(open, 64);
    EXPECT_GT(open, 0);
    for (int fd : kept) {
        close(fd);
    }
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}
