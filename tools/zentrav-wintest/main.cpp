// zentrav-wintest: runs every scenario once, in order, and reports (--help lists the
// options; tests/windows/run_wine_scenarios.sh shows them in use).
//
// Exit status: 0 when every scenario passed, 1 when one failed, 2 on bad arguments.
#include "wintest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wintest {

namespace {

std::vector<std::string> g_failures;

struct Group {
    const Scenario *scenarios;
    const size_t *count;
};

const Group kGroups[] = {
    {kHelperScenarios, &kHelperScenarioCount},   {kPortScenarios, &kPortScenarioCount},
    {kDeviceScenarios, &kDeviceScenarioCount},   {kCancelScenarios, &kCancelScenarioCount},
    {kMessageScenarios, &kMessageScenarioCount}, {kFlashScenarios, &kFlashScenarioCount},
};

bool ParseNumber(const char *text, uint32_t &value) {
    char *end = nullptr;
    unsigned long long parsed = strtoull(text, &end, 0);
    if (end == text || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool SplitIdentity(const std::string &text, std::string (&parts)[3]) {
    size_t first = text.find(',');
    size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos || text.find(',', second + 1) != std::string::npos)
        return false;
    parts[0] = text.substr(0, first);
    parts[1] = text.substr(first + 1, second - first - 1);
    parts[2] = text.substr(second + 1);
    return true;
}

const char kUsage[] =
    "usage: zentrav-wintest --work DIR --records FILE [options]\n"
    "  --port N             COM port of the simulated device, below 10 (5)\n"
    "  --high-port N        a second name of the same device, 10 or above (12)\n"
    "  --missing-port N     a port number with no device behind it (7)\n"
    "  --work DIR           folder for the files the host writes\n"
    "  --records FILE       the record bytes the device holds\n"
    "  --csv-reference F    the Linux library's CSV of FILE\n"
    "  --kml-reference F    the Linux library's KML of FILE\n"
    "  --info TEXT          the device information text\n"
    "  --identity A,B,C     the three identity texts\n"
    "  --flash-base ADDR    start of the flash range that the script checks (0x08001000)\n"
    "  --flash-size LEN     its length (0x6000)\n"
    "  --only PREFIX        run only the scenarios whose name starts with PREFIX\n";

bool ParseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help") {
            fputs(kUsage, stdout);
            return false;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zentrav-wintest: %s needs a value\n", name.c_str());
            return false;
        }
        const char *value = argv[++i];
        uint32_t number = 0;
        bool numeric = ParseNumber(value, number);
        if (name == "--port" && numeric)
            options.port = static_cast<int>(number);
        else if (name == "--high-port" && numeric)
            options.highPort = static_cast<int>(number);
        else if (name == "--missing-port" && numeric)
            options.missingPort = static_cast<int>(number);
        else if (name == "--flash-base" && numeric)
            options.flashBase = number;
        else if (name == "--flash-size" && numeric)
            options.flashSize = number;
        else if (name == "--work")
            options.work = value;
        else if (name == "--records")
            options.records = value;
        else if (name == "--csv-reference")
            options.csvReference = value;
        else if (name == "--kml-reference")
            options.kmlReference = value;
        else if (name == "--info")
            options.info = value;
        else if (name == "--identity" && SplitIdentity(value, options.identity))
            continue;
        else if (name == "--only")
            options.only = value;
        else {
            fprintf(stderr, "zentrav-wintest: bad option %s %s\n", name.c_str(), value);
            return false;
        }
    }
    if (options.work.empty() || options.records.empty()) {
        fprintf(stderr, "zentrav-wintest: --work and --records are needed\n%s", kUsage);
        return false;
    }
    return true;
}

} // namespace

void Fail(const char *file, int line, const std::string &what) {
    const char *base = strrchr(file, '/');
    std::ostringstream out;
    out << (base != nullptr ? base + 1 : file) << ":" << line << ": " << what;
    g_failures.push_back(out.str());
}

bool Failed() {
    return !g_failures.empty();
}

std::string Describe(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out + "\"";
}

std::string Describe(const std::vector<uint8_t> &bytes) {
    std::ostringstream out;
    out << bytes.size() << " bytes";
    return out.str();
}

bool ReadBytes(const std::string &path, std::vector<uint8_t> &bytes) {
    bytes.clear();
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

std::string InWork(const Session &session, const char *name) {
    std::string path = session.options.work;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + name;
}

std::string FirstDifference(const std::vector<uint8_t> &actual,
                            const std::vector<uint8_t> &expected) {
    size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
    size_t at = 0;
    while (at < common && actual[at] == expected[at])
        ++at;
    std::ostringstream out;
    out << actual.size() << " bytes, expected " << expected.size() << "; ";
    if (at == common) {
        out << "equal over the first " << common;
    } else {
        char text[64];
        snprintf(text, sizeof text, "first difference at offset %zu: 0x%02X, expected 0x%02X", at,
                 actual[at], expected[at]);
        out << text;
    }
    return out.str();
}

bool CheckFileBytes(const std::string &path, const std::vector<uint8_t> &expected, const char *file,
                    int line) {
    std::vector<uint8_t> actual;
    if (!ReadBytes(path, actual)) {
        Fail(file, line, "cannot read " + path);
        return false;
    }
    if (actual == expected)
        return true;
    Fail(file, line, path + ": " + FirstDifference(actual, expected));
    return false;
}

std::string FieldText(const char *field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

namespace {
std::vector<int> g_progress;
}

void ResetProgress() {
    g_progress.clear();
}
const std::vector<int> &ProgressSeen() {
    return g_progress;
}
void RecordProgress(int percent) {
    g_progress.push_back(percent);
}

} // namespace wintest

int main(int argc, char **argv) {
    using namespace wintest;
    // Output goes through pipes under the test script: no buffering to lose on a crash.
    setvbuf(stdout, nullptr, _IONBF, 0);
    Session session;
    if (!ParseOptions(argc, argv, session.options))
        return 2;

    int passed = 0;
    int failed = 0;
    for (const Group &group : kGroups) {
        for (size_t i = 0; i < *group.count; ++i) {
            const Scenario &scenario = group.scenarios[i];
            const std::string &only = session.options.only;
            if (!only.empty() && strncmp(scenario.name, only.c_str(), only.size()) != 0)
                continue;
            g_failures.clear();
            DWORD started = GetTickCount();
            scenario.run(session);
            DWORD spent = GetTickCount() - started;
            if (g_failures.empty()) {
                ++passed;
                printf("PASS %s (%lu ms)\n", scenario.name, static_cast<unsigned long>(spent));
            } else {
                ++failed;
                printf("FAIL %s (%lu ms)\n", scenario.name, static_cast<unsigned long>(spent));
                for (const std::string &failure : g_failures)
                    printf("    %s\n", failure.c_str());
            }
        }
    }
    if (session.port != ZENTRAV_INVALID_HANDLE)
        ComportWrapDisconnect(session.port);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
