// Arbitrary requests through serve's admission, routing and filters (what it decides
// before any page is built).
//
// Input: lines. Line 1 is flags (bit 0: an access token is needed, bit 1: listening on
// ::1 rather than 127.0.0.1); then the method, the path, the Host, the Authorization
// and the Cookie headers; every further line is a query parameter "name=value". A
// request let in must have named our address and carried the token; a path routed to a
// page must be one of the pages' own, never anything a file system could resolve.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "history/web_request.h"

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef";

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Digits(const std::string &text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size() && lines.size() < 64) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    lines.resize(std::max<size_t>(lines.size(), 6));
    int flags = lines[0].empty() ? 0 : static_cast<unsigned char>(lines[0][0]);

    zentrav::history::AccessRules rules{(flags & 2) ? "::1" : "127.0.0.1", 8765,
                                        (flags & 1) ? kToken : ""};
    zentrav::history::WebRequest request;
    request.method = lines[1];
    request.path = lines[2];
    request.headers["host"] = lines[3];
    if (!lines[4].empty()) {
        request.headers["authorization"] = lines[4];
    }
    if (!lines[5].empty()) {
        request.headers["cookie"] = lines[5];
    }
    for (size_t i = 6; i < lines.size(); ++i) {
        size_t equals = lines[i].find('=');
        request.query.emplace(lines[i].substr(0, equals),
                              equals == std::string::npos ? "" : lines[i].substr(equals + 1));
    }

    zentrav::history::Admission admission = zentrav::history::Admit(request, rules);
    if (admission.status == 0) {
        Require(zentrav::history::HostAllowed(lines[3], rules));
        Require(request.method == "GET" || request.method == "HEAD");
        if (!rules.accessToken.empty()) {
            Require(lines[4] == std::string("Bearer ") + kToken ||
                    zentrav::history::Parameter(request, "token") == kToken ||
                    zentrav::history::CookieToken(lines[5]) == kToken);
        }
    } else {
        Require(admission.status == 401 || admission.status == 403 || admission.status == 405);
        Require(!admission.message.empty());
    }
    // Only a Host that ends in our port and names us or localhost passes.
    if (zentrav::history::HostAllowed(lines[3], rules)) {
        const std::string &host = lines[3];
        Require(host.size() >= 5 && host.compare(host.size() - 5, 5, ":8765") == 0);
    }

    zentrav::history::PageRoute route = zentrav::history::RouteOf(request.path);
    const std::string &path = request.path;
    switch (route.page) {
    case zentrav::history::Page::kNone:
        break;
    case zentrav::history::Page::kRound:
        Require(path.compare(0, 8, "/rounds/") == 0 && Digits(path.substr(8)));
        Require(route.id >= 0);
        break;
    case zentrav::history::Page::kApiRound:
        Require(path.compare(0, 12, "/api/rounds/") == 0 && Digits(path.substr(12)));
        Require(route.id >= 0);
        break;
    default:
        Require(path == "/" || path == "/rounds" || path == "/stats" || path == "/api/rounds" ||
                path == "/api/stats");
    }

    zentrav::history::ListFilter filter = zentrav::history::FilterOf(request);
    if (filter.problem.empty()) {
        // Only days of the calendar pass.
        for (const std::string *date : {&filter.from, &filter.to}) {
            Require(date->empty() ||
                    (date->size() == 10 && (*date)[4] == '-' && (*date)[7] == '-'));
            if (!date->empty()) {
                int month = std::atoi(date->substr(5, 2).c_str());
                int day = std::atoi(date->substr(8, 2).c_str());
                Require(month >= 1 && month <= 12 && day >= 1 && day <= 31);
            }
        }
        Require(!filter.store.courseId || *filter.store.courseId >= 0);
        Require(!filter.store.last || *filter.store.last > 0);
    }
    zentrav::history::IsLoopbackHost(lines[3]);
    return 0;
}
