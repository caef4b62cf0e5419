#include "history/web_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "history/calendar.h"
#include "history/player.h"

namespace zentrav::history {

namespace {

bool SameToken(const std::string &given, const std::string &expected) {
    // Whole length compared whatever differs first, so that timing tells nothing.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ expected[i]);
    }
    return difference == 0;
}

std::string Header(const WebRequest &request, const std::string &name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::optional<int64_t> Decimal(const std::string &text, size_t digits, int64_t maximum) {
    if (text.empty() || text.size() > digits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > maximum) {
        return std::nullopt;
    }
    return value;
}

std::string Parameter(const WebRequest &request, const std::string &name) {
    auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

bool IsLoopbackHost(const std::string &host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    // 127.0.0.0/8 in dotted decimal: four numbers up to 255, the first 127.
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t dot; (dot = host.find('.', at)) != std::string::npos; at = dot + 1) {
        parts.push_back(host.substr(at, dot - at));
    }
    parts.push_back(host.substr(at));
    if (parts.size() != 4 || parts[0] != "127") {
        return false;
    }
    for (const std::string &part : parts) {
        if (!Decimal(part, 3, 255)) {
            return false;
        }
    }
    return true;
}

bool HostAllowed(const std::string &host, const AccessRules &rules) {
    // "name", "name:port", "[v6]" or "[v6]:port"; names compare without case.
    std::string name, port;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) {
            return false;
        }
        name = host.substr(1, close - 1);
        std::string rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            port = rest.substr(1);
        }
    } else {
        size_t colon = host.find(':');
        name = host.substr(0, colon);
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
        }
    }
    // The port as a browser writes it: no sign, no leading zero.
    if (port.empty() ? rules.listenPort != 80 : port != std::to_string(rules.listenPort)) {
        return false;
    }
    name = Lower(name);
    return !name.empty() && (name == Lower(rules.listenHost) || name == "localhost");
}

std::string CookieToken(const std::string &cookies) {
    const std::string key = "zentrav_token=";
    size_t at = 0;
    while (at < cookies.size()) {
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) {
            ++at;
        }
        size_t end = cookies.find(';', at);
        std::string cookie =
            cookies.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (cookie.compare(0, key.size(), key) == 0) {
            return cookie.substr(key.size());
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return "";
}

Admission Admit(const WebRequest &request, const AccessRules &rules) {
    Admission admission;
    // A page elsewhere can make a browser send requests here under a name it controls
    // (DNS rebinding); the Host it names then is not ours.
    if (!HostAllowed(Header(request, "host"), rules)) {
        admission.status = 403;
        admission.message = "this server answers requests for " + rules.listenHost + ":" +
                            std::to_string(rules.listenPort) + " and localhost only";
        return admission;
    }
    if (!rules.accessToken.empty()) {
        std::string authorization = Header(request, "authorization");
        std::string given;
        if (authorization.compare(0, 7, "Bearer ") == 0) {
            given = authorization.substr(7);
        } else if (!Parameter(request, "token").empty()) {
            given = Parameter(request, "token");
            admission.tokenFromQuery = true;
        } else {
            given = CookieToken(Header(request, "cookie"));
        }
        if (!SameToken(given, rules.accessToken)) {
            admission.status = 401;
            admission.message = "an access token is needed: Authorization: Bearer TOKEN, or "
                                "?token=TOKEN once in a browser";
            admission.headers.emplace_back("WWW-Authenticate", "Bearer");
            admission.tokenFromQuery = false;
            return admission;
        }
    }
    if (request.method != "GET" && request.method != "HEAD") {
        admission.status = 405;
        admission.message = "read-only: GET and HEAD only";
        admission.headers.emplace_back("Allow", "GET, HEAD");
    }
    return admission;
}

PageRoute RouteOf(const std::string &path) {
    static const std::pair<const char *, Page> kFixed[] = {{"/", Page::kRounds},
                                                           {"/rounds", Page::kRounds},
                                                           {"/stats", Page::kStats},
                                                           {"/api/rounds", Page::kApiRounds},
                                                           {"/api/stats", Page::kApiStats}};
    for (const auto &[name, page] : kFixed) {
        if (path == name) {
            return {page, 0};
        }
    }
    static const std::pair<std::string, Page> kWithId[] = {{"/rounds/", Page::kRound},
                                                           {"/api/rounds/", Page::kApiRound}};
    for (const auto &[prefix, page] : kWithId) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            auto id = Decimal(path.substr(prefix.size()), 18, INT64_MAX);
            if (id) {
                return {page, *id};
            }
        }
    }
    return {};
}

ListFilter FilterOf(const WebRequest &request) {
    ListFilter filter;
    std::string course = Parameter(request, "course");
    if (!course.empty()) {
        auto id = Decimal(course, 10, 2147483647);
        if (!id) {
            filter.problem = "course takes a course id (a number)";
            return filter;
        }
        filter.store.courseId = static_cast<int32_t>(*id);
    }
    std::string last = Parameter(request, "last");
    if (!last.empty()) {
        auto count = Decimal(last, 9, 1000000000);
        if (!count || *count == 0) {
            filter.problem = "last takes a number of rounds";
            return filter;
        }
        filter.store.last = static_cast<int>(*count);
    }
    std::string page = Parameter(request, "page");
    if (!page.empty()) {
        auto number = Decimal(page, 9, 1000000000);
        if (!number || *number == 0) {
            filter.problem = "page takes a page number (1 holds the newest rounds)";
            return filter;
        }
        filter.page = *number;
    }
    std::string player = Parameter(request, "player");
    if (!player.empty()) {
        if (CheckPlayerName(player) != PlayerNameProblem::kNone) {
            filter.problem = "player takes a player's name (up to 64 characters)";
            return filter;
        }
        filter.store.player = player;
    }
    filter.from = Parameter(request, "from");
    filter.to = Parameter(request, "to");
    filter.problem = DateProblem("from", filter.from);
    if (filter.problem.empty()) {
        filter.problem = DateProblem("to", filter.to);
    }
    return filter;
}

} // namespace zentrav::history
