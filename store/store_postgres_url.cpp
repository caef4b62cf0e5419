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

Span UserInfoPassword(const std::string &location) {
    Span span;
    size_t scheme = location.find("://");
    if (scheme == std::string::npos) {
        return span;
    }
    size_t authority = scheme + 3;
    size_t hostEnd = location.find_first_of("/?", authority);
    if (hostEnd == std::string::npos) {
        hostEnd = location.size();
    }
    // The last '@' of the authority ends the user part (a password may hold '@' only
    // encoded, but be lenient).
    size_t at = location.rfind('@', hostEnd - 1);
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
    std::string shown = location;
    // From the end, so that the earlier spans keep their places.
    std::vector<Span> ordered;
    for (const Span &span : spans) {
        if (span.begin != std::string::npos) {
            ordered.push_back(span);
        }
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Span &a, const Span &b) { return a.begin > b.begin; });
    for (const Span &span : ordered) {
        shown.replace(span.begin, span.end - span.begin, "***");
    }
    return shown;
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
