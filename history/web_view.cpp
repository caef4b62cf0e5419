#include "history/web_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "history/date_filter.h"
#include "history/history_json.h"
#include "history/history_text.h"
#include "history/rows.h"
#include "history/web_stats.h"
#include "rounds/gpx.h"
#include "rounds/timezone.h"

namespace zentrav::history {

namespace {

const char *const kHtml = "text/html; charset=utf-8";
const char *const kJsonType = "application/json";

// A store another program holds (an exclusive lock) is answered 503 after this long,
// while the client still waits, instead of after an import's patience.
constexpr int kBusyMilliseconds = 3000;

WebResponse JsonResponse(const Json &value) {
    WebResponse response;
    response.contentType = kJsonType;
    response.body = JsonText(value);
    return response;
}

WebResponse Html(std::string body) {
    WebResponse response;
    response.contentType = kHtml;
    response.body = std::move(body);
    return response;
}

// The rounds a list shows: those of the filter that started on its days.
store::RoundFilter Chosen(const ListFilter &filter, const TimeZone &zone) {
    store::RoundFilter chosen = filter.store;
    ChooseDays(zone, filter.from, filter.to, chosen);
    return chosen;
}

// The page's options in the zone its times are shown in: the one asked for, else the
// courses' own where they share one, else the default.
ReportOptions InZoneOf(const ReportOptions &options, const ZoneChoice &zones,
                       const std::vector<std::string> &courseZones) {
    ReportOptions in = options;
    in.zone = zones.ofAll(courseZones);
    return in;
}

// The rounds lists come in pages of this many, the newest first.
constexpr int kRoundsPerPage = 50;

int64_t PagesOf(int64_t total) {
    return std::max<int64_t>(1, (total + kRoundsPerPage - 1) / kRoundsPerPage);
}

// A page of a rounds list, its filter as asked (course, days, last) and its number: the
// query of the links between pages. The values are numbers and dates, checked already.
std::string PageQuery(const ListFilter &filter, int64_t page) {
    std::string query;
    auto add = [&query](const char *name, const std::string &value) {
        if (!value.empty()) {
            query += (query.empty() ? "?" : "&") + std::string(name) + "=" + value;
        }
    };
    add("course", filter.store.courseId ? std::to_string(*filter.store.courseId) : "");
    add("from", filter.from);
    add("to", filter.to);
    add("last", filter.store.last ? std::to_string(*filter.store.last) : "");
    // A player's name is any text: every byte but a letter or digit percent-encoded.
    std::string player;
    for (unsigned char c : filter.store.player.value_or("")) {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        bool plain = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        player += plain ? std::string(1, static_cast<char>(c)) : std::string(escaped);
    }
    add("player", player);
    add("page", std::to_string(page));
    return query;
}

// The pages next to this one, as RFC 8288 names them (first, prev, next, last): those
// there are.
std::vector<std::pair<const char *, int64_t>> PageLinks(int64_t page, int64_t pages) {
    std::vector<std::pair<const char *, int64_t>> links;
    if (page > 1) {
        links.emplace_back("first", 1);
        links.emplace_back("prev", page - 1);
    }
    if (page < pages) {
        links.emplace_back("next", page + 1);
        links.emplace_back("last", pages);
    }
    return links;
}

std::string NoSuchPage(int64_t page, int64_t pages) {
    return "no page " + std::to_string(page) + ": the rounds fill " + std::to_string(pages) +
           (pages == 1 ? " page" : " pages");
}

std::string Navigation() {
    return "<nav><a href=\"/rounds\">Rounds</a><a href=\"/stats\">Statistics</a></nav>\n";
}

// A page asked with a filter value that is not one (a date the calendar does not have,
// typed into the address; 400), or a page of rounds past the last (404): the reason in
// words, and the way back. The JSON answers give it as their error.
WebResponse RefusedFilter(const std::string &title, const std::string &path, const std::string &all,
                          const std::string &problem, const ReportOptions &options,
                          int status = 400) {
    std::string body =
        Navigation() + "<h1>" + HtmlEscaped(title) +
        "</h1>\n<p class=\"problem\" role=\"alert\">Nothing is shown: " + HtmlEscaped(problem) +
        ".</p>\n<p><a href=\"" + path + "\">" + all + "</a></p>\n";
    WebResponse response = Html(HtmlPage(title, body, options));
    response.status = status;
    return response;
}

} // namespace

// A pooled connection, handed back when the answer is done (and dropped after a failure).
class WebView::Lease {
  public:
    explicit Lease(WebView &view) : view_(view), history_(view.Acquire(generation_)) {}
    ~Lease() {
        if (history_ && !failed_) {
            view_.Release(std::move(history_), generation_);
        }
    }
    store::HistoryStore *get() { return history_.get(); }
    void Failed() { failed_ = true; }

  private:
    WebView &view_;
    long generation_ = 0;
    std::unique_ptr<store::HistoryStore> history_;
    bool failed_ = false;
};

WebView::WebView(WebViewSettings settings)
    : settings_(std::move(settings)), rules_{settings_.listenHost, settings_.listenPort,
                                             settings_.accessToken} {}

WebView::~WebView() = default;

std::unique_ptr<store::HistoryStore> WebView::Acquire(long &generation) {
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        generation = poolGeneration_;
        if (!idle_.empty()) {
            auto history = std::move(idle_.back());
            idle_.pop_back();
            return history;
        }
    }
    // serve never makes a store: a missing one is a history with no rounds yet.
    store::OpenOptions options;
    options.busyMilliseconds = kBusyMilliseconds;
    return store::OpenHistoryStoreReadOnly(settings_.store, options);
}

void WebView::Release(std::unique_ptr<store::HistoryStore> history, long generation) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (generation == poolGeneration_) {
        idle_.push_back(std::move(history));
    }
}

void WebView::DropPool() {
    std::lock_guard<std::mutex> lock(poolMutex_);
    idle_.clear();
    ++poolGeneration_;
}

WebResponse WebView::Error(int status, const std::string &message) {
    WebResponse response = JsonResponse({{"error", {{"status", status}, {"message", message}}}});
    response.status = status;
    return response;
}

WebResponse WebView::Answer(const WebRequest &request) {
    Admission admission = Admit(request, rules_);
    if (admission.status != 0) {
        WebResponse response = Error(admission.status, admission.message);
        response.headers = admission.headers;
        return response;
    }
    WebResponse response;
    try {
        response = Cached(request);
    } catch (const store::StoreError &error) {
        response = Error(503, std::string("the store cannot be read: ") + error.what());
    } catch (const std::exception &error) {
        response = Error(500, error.what());
    }
    if (admission.tokenFromQuery) {
        response.headers.emplace_back("Set-Cookie", "zentrav_token=" + settings_.accessToken +
                                                        "; Path=/; HttpOnly; SameSite=Strict");
    }
    if (response.contentType == kHtml) {
        response.headers.emplace_back(
            "Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; "
            "frame-ancestors 'self'");
    }
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

std::string WebView::StoreStamp() {
    std::lock_guard<std::mutex> lock(watchMutex_);
    try {
        if (watch_ && watch_->replaced()) {
            // Another file under the store's name (mv new.db rounds.db): every connection
            // still reads the old one.
            watch_.reset();
            DropPool();
        }
        if (!watch_) {
            store::OpenOptions options;
            options.busyMilliseconds = kBusyMilliseconds;
            watch_ = store::OpenHistoryStoreReadOnly(settings_.store, options);
            if (!watch_) {
                return "absent";
            }
            ++watchGeneration_;
            DropPool();
        }
        return std::to_string(watchGeneration_) + ":" + watch_->changeStamp();
    } catch (const store::StoreError &) {
        // Unreadable now, or held by another program: the answer says why (waiting once
        // more to build the page would only double the client's wait), and the store is
        // opened again next time.
        watch_.reset();
        throw;
    }
}

WebResponse WebView::Cached(const WebRequest &request) {
    // Every page and answer is a function of the store's state and the request's path
    // and query: built once per state, so that a page asked for again (a reload, a
    // script polling /api/stats) costs a lookup, not a query and a page.
    std::string key = request.path;
    for (const auto &[name, value] : request.query) {
        if (name != "token") {
            key += "\n" + name + "=" + value;
        }
    }
    std::string stamp = StoreStamp();
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto found = cache_.find(key);
        if (found != cache_.end() && found->second.first == stamp) {
            return found->second.second;
        }
    }
    WebResponse response = Route(request);
    if (response.status == 200) {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        if (cache_.size() >= kCachedAnswers) {
            cache_.clear();
        }
        cache_[key] = {stamp, response};
    }
    return response;
}

WebResponse WebView::Route(const WebRequest &request) {
    PageRoute route = RouteOf(request.path);
    switch (route.page) {
    case Page::kRounds:
        return RoundsPage(request);
    case Page::kRound:
        return RoundPage(route.id);
    case Page::kStats:
        return StatsPage(request);
    case Page::kApiRounds:
        return RoundsJson(request);
    case Page::kApiRound:
        return RoundJson(route.id);
    case Page::kApiStats:
        return StatsJson(request);
    case Page::kNone:
        break;
    }
    return Error(404, "no such page; the pages are /rounds, /rounds/ID, /stats and /api/rounds, "
                      "/api/rounds/ID, /api/stats");
}

WebResponse WebView::RoundsPage(const WebRequest &request) {
    ListFilter filter = FilterOf(request);
    if (!filter.problem.empty()) {
        return RefusedFilter("Rounds", "/rounds", "Show every round", filter.problem,
                             settings_.report);
    }
    Lease lease(*this);
    store::RoundPage shown;
    std::vector<store::Course> courses;
    std::vector<int32_t> courseIds;
    if (lease.get()) {
        courseIds = lease.get()->playedCourses();
        courses = lease.get()->courses();
        shown = lease.get()->newestRounds(Chosen(filter, settings_.report.zone),
                                          (filter.page - 1) * kRoundsPerPage, kRoundsPerPage);
    }
    const int64_t pages = PagesOf(shown.total);
    if (filter.page > pages) {
        return RefusedFilter("Rounds", "/rounds", "Show the newest rounds",
                             NoSuchPage(filter.page, pages), settings_.report, 404);
    }
    std::map<int32_t, std::string> names;
    for (const store::Course &course : courses) {
        names[course.courseId] = course.name;
    }
    const ZoneChoice &zones = settings_.zones;
    std::string body = Navigation() + "<h1>Rounds</h1>\n";
    body += "<form class=\"filter\" method=\"get\" action=\"/rounds\">\n<label>Course "
            "<select name=\"course\"><option value=\"\">all</option>";
    for (int32_t id : courseIds) {
        std::string value = std::to_string(id);
        std::string label = names[id].empty() ? value : value + " " + names[id];
        body += "<option value=\"" + value + "\"" +
                (filter.store.courseId == id ? " selected=\"selected\"" : "") + ">" +
                HtmlEscaped(label) + "</option>";
    }
    body += "</select></label>\n<label>From <input type=\"date\" name=\"from\" value=\"" +
            HtmlEscaped(filter.from) +
            "\"/></label>\n<label>To <input type=\"date\" name=\"to\" value=\"" +
            HtmlEscaped(filter.to) +
            "\"/></label>\n<button type=\"submit\">Show</button>\n</form>\n";
    body += "<table class=\"rounds\">\n<caption>" + std::to_string(shown.total) +
            (shown.total == 1 ? " round" : " rounds") + ", times in " +
            HtmlEscaped(zones.asked ? ZoneName(*zones.asked)
                                    : "each course's zone (" + zones.name() + " where none)") +
            "</caption>\n<thead><tr><th scope=\"col\">Round</th><th scope=\"col\">Date</th>"
            "<th scope=\"col\">Start</th><th scope=\"col\">Course</th><th scope=\"col\">Holes</th>"
            "<th scope=\"col\">Strokes</th><th scope=\"col\">Par</th><th scope=\"col\">To "
            "par</th></tr></thead>\n<tbody>\n";
    for (const store::RoundRow &round : shown.rounds) {
        std::string id = std::to_string(round.id);
        // The labels name each value where a narrow screen shows a row as a card.
        body += "<tr data-round-id=\"" + id + "\"><th scope=\"row\"><a href=\"/rounds/" + id +
                "\">" + id + "</a></th><td>" + DateOf(zones.of(round), round.startTime) +
                "</td><td>" + ClockOf(zones.of(round), round.startTime) +
                "</td><td data-label=\"Course\">" + HtmlEscaped(CourseText(round)) +
                "</td><td class=\"holes\" data-label=\"Holes\">" +
                std::to_string(round.holesPlayed) +
                "</td><td class=\"strokes\" data-label=\"Strokes\">" +
                std::to_string(round.strokes) + "</td><td class=\"par\" data-label=\"Par\">" +
                (round.par ? std::to_string(*round.par) : "-") +
                "</td><td class=\"score\" data-label=\"To par\">" +
                (round.par ? ToParText(round.strokes - *round.par) : "-") + "</td></tr>\n";
    }
    body += "</tbody>\n</table>\n";
    std::vector<std::string> roundZones;
    for (const store::RoundRow &round : shown.rounds) {
        roundZones.push_back(round.courseZone);
    }
    if (pages > 1) {
        static const std::map<std::string, const char *> kWords = {
            {"first", "Newest"}, {"prev", "Newer"}, {"next", "Older"}, {"last", "Oldest"}};
        body += "<nav class=\"pages\" aria-label=\"Pages of rounds\">Page " +
                std::to_string(filter.page) + " of " + std::to_string(pages) + ":";
        for (const auto &[relation, page] : PageLinks(filter.page, pages)) {
            body += std::string(" <a rel=\"") + relation + "\" href=\"" +
                    HtmlEscaped("/rounds" + PageQuery(filter, page)) + "\">" + kWords.at(relation) +
                    "</a>";
        }
        body += "</nav>\n";
    }
    return Html(HtmlPage("Rounds", body, InZoneOf(settings_.report, zones, roundZones)));
}

std::optional<KeptRound> WebView::Kept(int64_t id) {
    Lease lease(*this);
    std::optional<store::RoundRow> row;
    if (lease.get()) {
        row = lease.get()->round(id);
    }
    if (!row) {
        return std::nullopt;
    }
    KeptRound kept = KeptRoundOf(std::move(*row));
    AddCoursePlaces(kept, lease.get()->courses());
    return kept;
}

WebResponse WebView::RoundPage(int64_t id) {
    std::optional<KeptRound> round = Kept(id);
    if (!round) {
        return Error(404, "no round " + std::to_string(id));
    }
    const KeptRound &kept = *round;
    ReportOptions options = InZoneOf(settings_.report, settings_.zones, {kept.row.courseZone});
    std::string body = Navigation() + RoundSectionHtml(kept.round, options);
    return Html(HtmlPage(RoundHeading(kept.round), body, options));
}

WebResponse WebView::StatsPage(const WebRequest &request) {
    ListFilter filter = FilterOf(request);
    if (!filter.problem.empty()) {
        return RefusedFilter("Statistics", "/stats", "Show the statistics of every round",
                             filter.problem, settings_.report);
    }
    const ReportOptions &options = settings_.report;
    store::RoundFilter chosen = Chosen(filter, options.zone);
    Lease lease(*this);
    store::Statistics stats;
    std::vector<store::RoundRow> rounds, all;
    std::vector<store::Course> courses;
    if (lease.get()) {
        stats = lease.get()->statistics(chosen);
        rounds = lease.get()->rounds(chosen);
        all = lease.get()->rounds(store::RoundFilter());
        courses = lease.get()->courses();
    }
    const ZoneChoice &zones = settings_.zones;
    std::string body =
        Navigation() + "<h1>Statistics</h1>\n" +
        FilterFormHtml("/stats", filter, ChoicesOf(all, courses)) + "<p class=\"totals\">" +
        std::to_string(stats.rounds) + (stats.rounds == 1 ? " round" : " rounds") +
        (stats.groups.size() > 1 ? ", each course and number of holes apart" : "") + ".</p>\n";
    for (size_t g = 0; g < stats.groups.size(); ++g) {
        const store::RoundGroup &group = stats.groups[g];
        std::vector<RoundFigures> figures;
        for (const store::RoundRow &round : rounds) {
            if (round.courseId == group.courseId && round.holesPlayed == group.holes) {
                figures.push_back(FiguresOf(round));
            }
        }
        std::string heading = "Course " + std::to_string(group.courseId) +
                              (group.courseName.empty() ? "" : " " + group.courseName) + ", " +
                              std::to_string(group.holes) + " holes";
        // Each group's plots have ids of their own on the one page.
        std::string scope = "g" + std::to_string(g + 1) + "-";
        body += "<section class=\"group\" data-course=\"" + std::to_string(group.courseId) +
                "\" data-holes=\"" + std::to_string(group.holes) + "\">\n<h2>" +
                HtmlEscaped(heading) + "</h2>\n<p class=\"totals\">" +
                std::to_string(group.rounds) + (group.rounds == 1 ? " round" : " rounds") +
                "; best " + std::to_string(group.bestStrokes) + " strokes, average " +
                CNumber(double(group.strokes) / group.rounds, 1);
        if (group.bestToPar && group.roundsWithPar > 0) {
            body +=
                "; against par best " + ToParText(*group.bestToPar) + ", average " +
                CNumber(double(group.strokesWithPar - group.parWithPar) / group.roundsWithPar, 1);
        }
        body += ".</p>\n" + RoundPlotsHtml(figures, zones.of(group.courseZone), scope) +
                FirstShotPlotHtml(group.holeStats, options.unit, scope);
        body += "<div class=\"table-scroll\">\n<table class=\"holes\">\n<caption>Per "
                "hole</caption>\n<thead><tr><th scope=\"col\">Hole</th><th "
                "scope=\"col\">Par</th><th scope=\"col\">Played</th><th scope=\"col\">Average "
                "strokes</th><th scope=\"col\">Average first shot</th><th scope=\"col\">Longest "
                "first shot</th></tr></thead>\n<tbody>\n";
        for (const store::HoleStats &hole : group.holeStats) {
            body += "<tr data-hole=\"" + std::to_string(hole.hole) + "\"><th scope=\"row\">" +
                    std::to_string(hole.hole) + "</th><td>" +
                    (hole.par ? std::to_string(*hole.par) : "-") + "</td><td>" +
                    std::to_string(hole.played) + "</td><td>" + CNumber(hole.averageStrokes, 2) +
                    "</td><td>" +
                    (hole.averageFirstShotMetres
                         ? HtmlEscaped(LengthIn(options.unit, *hole.averageFirstShotMetres))
                         : "-") +
                    "</td><td>" +
                    (hole.longestFirstShotMetres
                         ? HtmlEscaped(LengthIn(options.unit, *hole.longestFirstShotMetres))
                         : "-") +
                    "</td></tr>\n";
        }
        body += "</tbody>\n</table>\n</div>\n</section>\n";
    }
    std::vector<std::string> groupZones;
    for (const store::RoundGroup &group : stats.groups) {
        groupZones.push_back(group.courseZone);
    }
    return Html(HtmlPage("Statistics", body, InZoneOf(options, zones, groupZones)));
}

WebResponse WebView::RoundsJson(const WebRequest &request) {
    ListFilter filter = FilterOf(request);
    if (!filter.problem.empty()) {
        return Error(400, filter.problem);
    }
    Lease lease(*this);
    store::RoundPage shown;
    if (lease.get()) {
        shown = lease.get()->newestRounds(Chosen(filter, settings_.report.zone),
                                          (filter.page - 1) * kRoundsPerPage, kRoundsPerPage);
    }
    const int64_t pages = PagesOf(shown.total);
    if (filter.page > pages) {
        return Error(404, NoSuchPage(filter.page, pages));
    }
    Json rounds = Json::array();
    for (const store::RoundRow &round : shown.rounds) {
        rounds.push_back(RoundListEntryJson(settings_.zones, round));
    }
    WebResponse response =
        JsonResponse({{"zone", settings_.zones.name()}, {"rounds", rounds}});
    std::string links;
    for (const auto &[relation, page] : PageLinks(filter.page, pages)) {
        links += (links.empty() ? "<" : ", <") + std::string("/api/rounds") +
                 PageQuery(filter, page) + ">; rel=\"" + relation + "\"";
    }
    if (!links.empty()) {
        response.headers.emplace_back("Link", links);
    }
    return response;
}

WebResponse WebView::RoundJson(int64_t id) {
    std::optional<KeptRound> round = Kept(id);
    if (!round) {
        return Error(404, "no round " + std::to_string(id));
    }
    return JsonResponse(ScorecardDocument(settings_.zones, *round));
}

WebResponse WebView::StatsJson(const WebRequest &request) {
    ListFilter filter = FilterOf(request);
    if (!filter.problem.empty()) {
        return Error(400, filter.problem);
    }
    const TimeZone &zone = settings_.report.zone;
    // The days too, as the page takes them: checked and then ignored would be a lie.
    store::RoundFilter chosen = Chosen(filter, zone);
    Lease lease(*this);
    store::Statistics stats;
    if (lease.get()) {
        stats = lease.get()->statistics(chosen);
    }
    return JsonResponse(StatisticsJson(settings_.zones, stats, filter.store));
}

std::string NewAccessToken() {
    unsigned char bytes[16] = {};
#if defined(_WIN32)
    // libstdc++ takes it from the C runtime's rand_s there, the system's random source.
    try {
        std::random_device random;
        for (unsigned char &byte : bytes) {
            byte = static_cast<unsigned char>(random());
        }
    } catch (const std::exception &) {
        return "";
    }
#else
    FILE *random = std::fopen("/dev/urandom", "rb");
    size_t got = random ? std::fread(bytes, 1, sizeof bytes, random) : 0;
    if (random) {
        std::fclose(random);
    }
    if (got != sizeof bytes) {
        return "";
    }
#endif
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

} // namespace zentrav::history
