// Connection URLs of the PostgreSQL store: which locations are one, and keeping their
// password out of everything shown. Built everywhere, with or without the client.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "store_postgres.h"

namespace zentrav::store {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Where the password of a URL lies: [begin, end) of location, or nothing.
struct Span {
    size_t begin = std::string::npos, end = std::string::npos;
};

// The user part as a person may have written it: up to the last '@' of the whole URL, so
// that a password holding an unencoded '@' or '/' is hidden whole (at worst more than
// the password is hidden, never a part of it shown).
Span UserInfoPassword(const std::string &location) {
    Span span;
    size_t scheme = location.find("://");
    if (scheme == std::string::npos) {
        return span;
    }
    size_t authority = scheme + 3;
    size_t at = location.rfind('@');
    if (at == std::string::npos || at < authority) {
        return span;
    }
    size_t colon = location.find(':', authority);
    if (colon == std::string::npos || colon > at) {
        return span;
    }
    span.begin = colon + 1;
    span.end = at;
    return span;
}

std::vector<Span> ParameterPasswords(const std::string &location) {
    std::vector<Span> spans;
    size_t query = location.find('?');
    while (query != std::string::npos && query < location.size()) {
        size_t start = query + 1;
        size_t end = location.find('&', start);
        if (end == std::string::npos) {
            end = location.size();
        }
        const std::string key = "password=";
        if (location.compare(start, key.size(), key) == 0) {
            spans.push_back(Span{start + key.size(), end});
        }
        query = end < location.size() ? end : std::string::npos;
    }
    return spans;
}

std::vector<std::string> Secrets(const std::string &location) {
    std::vector<std::string> secrets;
    std::vector<Span> spans = ParameterPasswords(location);
    spans.push_back(UserInfoPassword(location));
    for (const Span &span : spans) {
        if (span.begin != std::string::npos && span.end > span.begin) {
            std::string raw = location.substr(span.begin, span.end - span.begin);
            secrets.push_back(raw);
            secrets.push_back(PercentDecoded(raw));
        }
    }
    if (const char *environment = std::getenv("PGPASSWORD")) {
        if (*environment != '\0') {
            secrets.push_back(environment);
        }
    }
    return secrets;
}

} // namespace

bool IsPostgresLocation(const std::string &location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string ShownLocation(const std::string &location) {
    if (!IsPostgresLocation(location)) {
        return location;
    }
    std::vector<Span> spans = ParameterPasswords(location);
    spans.push_back(UserInfoPassword(location));
    std::vector<Span> ordered;
    for (const Span &span : spans) {
        if (span.begin != std::string::npos) {
            ordered.push_back(span);
        }
    }
    // Spans that overlap (a user part that runs into a password= parameter) are one.
    std::sort(ordered.begin(), ordered.end(),
              [](const Span &a, const Span &b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span &span : ordered) {
        if (!merged.empty() && span.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    std::string shown = location;
    // From the end, so that the earlier spans keep their places.
    for (auto span = merged.rbegin(); span != merged.rend(); ++span) {
        shown.replace(span->begin, span->end - span->begin, "***");
    }
    return shown;
}

std::string UnreadablePassword(const std::string &location) {
    if (!IsPostgresLocation(location)) {
        return "";
    }
    Span password = UserInfoPassword(location);
    if (password.begin == std::string::npos) {
        return "";
    }
    // libpq ends the user part at the first '@' or '/': a password holding either
    // unencoded would be cut, and the rest taken for the host, port and database, to be
    // named in its messages.
    std::string raw = location.substr(password.begin, password.end - password.begin);
    if (raw.find_first_of("@/") == std::string::npos) {
        return "";
    }
    return "the password in the store URL " + ShownLocation(location) +
           " holds '@' or '/' as they are; write them %40 and %2F (or keep the password in "
           "~/.pgpass); nothing was sent to a server";
}

std::string ScrubPassword(const std::string &text, const std::string &location) {
    std::string out = text;
    for (const std::string &secret : Secrets(location)) {
        if (secret.empty()) {
            continue;
        }
        for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
            out.replace(at, secret.size(), "***");
        }
    }
    return out;
}

} // namespace zentrav::store
