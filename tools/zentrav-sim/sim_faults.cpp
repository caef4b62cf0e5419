#include "sim_faults.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

struct KindName {
    const char *name;
    FaultKind kind;
    bool needsValue;
    long defaultValue;
};

const KindName kKinds[] = {
    {"drop", FaultKind::Drop, false, 0},        {"corrupt", FaultKind::Corrupt, false, 0},
    {"checksum", FaultKind::Corrupt, false, 0}, {"split", FaultKind::Split, false, 1},
    {"noise", FaultKind::Noise, false, 8},      {"stall", FaultKind::Stall, true, 0},
    {"hangup", FaultKind::Hangup, true, 0},     {"late", FaultKind::Late, true, 0},
    {"damage", FaultKind::Damage, false, 1},    {"lose", FaultKind::Lose, false, 1},
    {"change", FaultKind::Change, false, 0},
};

// The tags replies carry (sim_device.cpp); PMTKnnn stands for PMTK and any number.
const char *const kTags[] = {"session",        "start",   "info",     "settings-read",
                             "settings-write", "erase",   "identity", "status",
                             "stream",         "ack",     "A1",       "A5",
                             "A5data",         "A8",      "packet",   "nmea",
                             "PMTK",           "PZRV998", "PZRV1600", "PZRV997",
                             "PZRV182",        "PMTK182"};

bool KnownTag(const std::string &tag) {
    for (const char *known : kTags)
        if (tag == known)
            return true;
    return tag.size() > 4 && tag.compare(0, 4, "PMTK") == 0 &&
           tag.find_first_not_of("0123456789", 4) == std::string::npos;
}

bool ToLong(const std::string &s, long &v) {
    if (s.empty())
        return false;
    char *end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && v >= 0;
}

bool ToDouble(const std::string &s, double &v) {
    if (s.empty())
        return false;
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0' && v >= 0;
}

std::vector<std::string> Split(const std::string &s, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(separator, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// The head NAME[=N]: the kind and its value.
bool ParseHead(const std::string &text, Fault &fault, std::string &head, std::string &error) {
    std::string value;
    head = text;
    size_t eq = head.find('=');
    if (eq != std::string::npos) {
        value = head.substr(eq + 1);
        head = head.substr(0, eq);
    }
    const KindName *kind = nullptr;
    for (const KindName &k : kKinds)
        if (head == k.name)
            kind = &k;
    if (!kind) {
        error = "unknown fault \"" + head + "\"";
        return false;
    }
    fault.kind = kind->kind;
    fault.value = kind->defaultValue;
    if (!value.empty() && !ToLong(value, fault.value)) {
        error = "fault " + head + ": bad value \"" + value + "\"";
        return false;
    }
    if (value.empty() && kind->needsValue) {
        error = "fault " + head + " needs a value (" + head + "=N)";
        return false;
    }
    if (fault.kind == FaultKind::Split && fault.value < 1) {
        error = "fault split: the piece size must be at least 1";
        return false;
    }
    if ((fault.kind == FaultKind::Damage || fault.kind == FaultKind::Lose) && fault.value < 1) {
        error = "fault " + head + ": sentences are counted from 1";
        return false;
    }
    return true;
}

// nth=K|K-L|K-|all
bool ParseNth(const std::string &arg, Fault &fault) {
    if (arg == "all") {
        fault.first = 1;
        fault.last = -1;
        return true;
    }
    size_t dash = arg.find('-');
    if (!ToLong(arg.substr(0, dash), fault.first) || fault.first < 1)
        return false;
    if (dash == std::string::npos) {
        fault.last = fault.first;
        return true;
    }
    std::string b = arg.substr(dash + 1);
    if (b.empty()) {
        fault.last = -1;
        return true;
    }
    return ToLong(b, fault.last) && fault.last >= fault.first;
}

// One key=value after the head.
bool ParseKey(const std::string &part, const std::string &head, Fault &fault, std::string &error) {
    size_t e = part.find('=');
    if (e == std::string::npos) {
        error = "fault " + head + ": \"" + part + "\" is not key=value";
        return false;
    }
    std::string key = part.substr(0, e), arg = part.substr(e + 1);
    bool good = true;
    if (key == "on") {
        fault.on = Split(arg, '+');
        // A misspelt tag would make a fault that never fires.
        for (const std::string &tag : fault.on) {
            if (!tag.empty() && !KnownTag(tag)) {
                error = "fault " + head + ": unknown tag \"" + tag +
                        "\" in on= (see --help for the tags)";
                return false;
            }
        }
        good = std::none_of(fault.on.begin(), fault.on.end(),
                            [](const std::string &t) { return t.empty(); });
    } else if (key == "nth") {
        good = ParseNth(arg, fault);
    } else if (key == "gap") {
        good = ToDouble(arg, fault.gapMs);
    } else if (key == "for") {
        good = ToDouble(arg, fault.forMs);
    } else if (key == "raw") {
        good = arg == "0" || arg == "1";
        fault.raw = arg == "1";
    } else if (key == "eol") {
        good = arg == "0" || arg == "1";
        fault.eol = arg == "1";
    } else {
        error = "fault " + head + ": unknown key \"" + key + "\"";
        return false;
    }
    if (!good)
        error = "fault " + head + ": bad " + key + " \"" + arg + "\"";
    return good;
}

} // namespace

bool ParseFault(const std::string &text, Fault &fault, std::string &error) {
    fault = Fault();
    fault.text = text;
    std::vector<std::string> parts = Split(text, ',');
    std::string head;
    if (!ParseHead(parts[0], fault, head, error))
        return false;
    for (size_t i = 1; i < parts.size(); ++i)
        if (!ParseKey(parts[i], head, fault, error))
            return false;
    return true;
}

bool FaultSelects(Fault &fault, const std::vector<std::string> &tags) {
    bool matches;
    if (fault.on.empty()) {
        matches = std::find(tags.begin(), tags.end(), "nmea") == tags.end();
    } else {
        matches = std::any_of(fault.on.begin(), fault.on.end(), [&](const std::string &t) {
            return std::find(tags.begin(), tags.end(), t) != tags.end();
        });
    }
    if (!matches)
        return false;
    ++fault.seen;
    return fault.seen >= fault.first && (fault.last < 0 || fault.seen <= fault.last);
}

} // namespace sim
