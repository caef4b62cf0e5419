// What serve decides of a request before any page is built: whether it is let in (its
// Host, its access token, its method), which page its path names, and what its query
// filters by. Plain functions of the request's text, so that the fuzz target
// (fuzz/web_request_fuzz.cpp) drives them as the server does. What a date means is the
// date filter's (date_filter.h), which knows zones.
#ifndef ZENTRAV_HISTORY_WEB_REQUEST_H
#define ZENTRAV_HISTORY_WEB_REQUEST_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/history_store.h"

namespace zentrav::history {

struct WebRequest {
    std::string method;
    std::string path; // decoded, without the query
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers; // names in lower case
};

// Who may ask: requests whose Host names the listen address (or localhost) with its
// port, and, when accessToken is not empty, that carry it.
struct AccessRules {
    std::string listenHost; // as a Host names it, without brackets
    int listenPort = 0;
    std::string accessToken;
};

struct Admission {
    int status = 0; // 0: let in; else 403, 401 or 405
    std::string message;
    std::vector<std::pair<std::string, std::string>> headers; // of the refusal
    bool tokenFromQuery = false; // the token came as ?token= (the answer sets a cookie)
};

Admission Admit(const WebRequest &request, const AccessRules &rules);

// Whether `host` (a Host header: "name", "name:port", "[v6]:port") names the listen
// address or localhost, with the listen port.
bool HostAllowed(const std::string &host, const AccessRules &rules);
// "localhost", "::1" and 127.0.0.0/8 in dotted decimal.
bool IsLoopbackHost(const std::string &host);

enum class Page { kNone, kRounds, kRound, kStats, kApiRounds, kApiRound, kApiStats };
struct PageRoute {
    Page page = Page::kNone;
    int64_t id = 0; // of kRound and kApiRound
};
// The page a path names: exactly "/", "/rounds", "/stats", "/api/rounds", "/api/stats",
// or "/rounds/ID", "/api/rounds/ID" with ID decimal digits only; kNone for anything else.
PageRoute RouteOf(const std::string &path);

// What the rounds and statistics pages and answers filter by.
struct ListFilter {
    store::RoundFilter store;
    std::string from, to; // dates "2024-05-01" in the zone, "" for no bound
    int64_t page = 1;     // of the rounds lists, newest first, from 1
    std::string problem;  // not empty: a value that is not one (answered with 400)
};
ListFilter FilterOf(const WebRequest &request);

// A decimal number of at most `digits` digits and at most `maximum`, nothing else.
std::optional<int64_t> Decimal(const std::string &text, size_t digits, int64_t maximum);
// The first value of a query parameter, "" without one.
std::string Parameter(const WebRequest &request, const std::string &name);
// The value of the zentrav_token cookie in a Cookie header, "" without one.
std::string CookieToken(const std::string &cookies);

} // namespace zentrav::history

#endif
