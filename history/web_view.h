// The local web view of the history store (zentrav serve): its pages and its JSON
// interface, as answers to requests. Nothing here knows HTTP's transport: the server
// (the tool's serve command) hands each request over as a WebRequest and sends the
// WebResponse, so that tests and the fuzz target can ask it directly. The store is only
// read, never migrated or written; a file put in its place is noticed and read instead.
//
// Pages:  /  and  /rounds?course=ID&from=DATE&to=DATE&page=N   the kept rounds, newest first
//         /rounds/ID                                    one round, as the report shows it
//         /stats?course=ID                              scores over time, first shots
// JSON:   /api/rounds?course=ID&from=DATE&to=DATE&page=N  {"rounds": [rounds --json rows]}
//         /api/rounds/ID                                rounds show --json
//         /api/stats?course=ID&last=N                   stats --json
// The rounds lists come in pages of 50, linked to each other (the API: Link headers).
// Every answer is built in memory from the store; no path of a request is ever looked
// up in a file system. Errors are JSON: {"error": {"status": 404, "message": "..."}}.
#ifndef ZENTRAV_HISTORY_WEB_VIEW_H
#define ZENTRAV_HISTORY_WEB_VIEW_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "history/history_text.h"
#include "history/rows.h"
#include "history/web_request.h"
#include "rounds/report.h"
#include "store/history_store.h"

namespace zentrav::history {

struct WebViewSettings {
    std::string store;       // the store's location: a SQLite file or a server's URL
    std::string listenHost;  // the address the server is bound to, as the Host names it
    int listenPort = 0;      // the port it is bound to
    std::string accessToken; // needed in every request when not empty
    ReportOptions report;    // zone (the one asked for, else the default), unit, generator
    // Whether a zone was asked for: else each round's times are in its course's zone.
    ZoneChoice zones;
};

struct WebResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class WebView {
  public:
    explicit WebView(WebViewSettings settings);
    ~WebView();

    // Checks the Host and the access token, then answers. Safe to call from many threads.
    WebResponse Answer(const WebRequest &request);

    // A JSON error answer.
    static WebResponse Error(int status, const std::string &message);

  private:
    // Answers built for the store's present state (StoreStamp), at most kCachedAnswers.
    WebResponse Cached(const WebRequest &request);
    // The store's state ("absent" before a store is made); a StoreError when it cannot
    // be read, which the answer reports.
    std::string StoreStamp();
    static constexpr size_t kCachedAnswers = 256;
    WebResponse Route(const WebRequest &request);
    WebResponse RoundsPage(const WebRequest &request);
    WebResponse RoundPage(int64_t id);
    WebResponse StatsPage(const WebRequest &request);
    WebResponse RoundsJson(const WebRequest &request);
    WebResponse RoundJson(int64_t id);
    WebResponse StatsJson(const WebRequest &request);
    // A kept round as its pages show it; nothing when the store has no such round.
    std::optional<KeptRound> Kept(int64_t id);

    // A connection of the pool (SQLite connections are not shared between threads);
    // null when no store was made yet. Those of a file since replaced are not kept.
    class Lease;
    std::unique_ptr<store::HistoryStore> Acquire(long &generation);
    void Release(std::unique_ptr<store::HistoryStore> history, long generation);
    void DropPool();

    WebViewSettings settings_;
    AccessRules rules_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<store::HistoryStore>> idle_;
    long poolGeneration_ = 0;
    std::mutex cacheMutex_;
    std::map<std::string, std::pair<std::string, WebResponse>> cache_;
    // One connection that stays open, for the change stamp and the file's identity.
    std::mutex watchMutex_;
    std::unique_ptr<store::HistoryStore> watch_;
    long watchGeneration_ = 0;
};

// A token of 32 random hex digits from the system's random source.
std::string NewAccessToken();

} // namespace zentrav::history

#endif
