// zentrav-wintest: a Windows console host that drives ZentravComm.dll through its import
// library, as a host application does, against a simulated device on a COM port.
//
// Each scenario is a function that records failed expectations; the runner prints one
// line per scenario and a closing "N passed, N failed" line, and exits non-zero when any
// scenario failed.
#ifndef ZENTRAV_WINTEST_H
#define ZENTRAV_WINTEST_H

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "ZentravComm.h"

namespace wintest {

// What the Wine scenario script tells the host: ports, files and the device's texts.
// Paths are Windows paths.
struct Options {
    int port = 5;        // COM port of the simulated device, below 10
    int highPort = 12;   // a second name of the same device, 10 or above
    int missingPort = 7; // a port number with no device behind it
    std::string work;    // folder for the files the host writes
    std::string records; // the record bytes the simulated device holds
    std::string csvReference;
    std::string kmlReference;
    std::string info;                // the device information text
    std::string identity[3];         // the three identity texts of the 997 reply
    uint32_t flashBase = 0x08001000; // flash range whose final content the script checks
    uint32_t flashSize = 0x6000;
    std::string only; // run only scenarios whose name starts with this
};

// State that later scenarios take over from earlier ones.
struct Session {
    Options options;
    ZentravPortHandle port = ZENTRAV_INVALID_HANDLE; // the device at options.port
    int slot = 3;                                    // its port slot
    std::string downloaded;                          // record file that the download wrote
    std::vector<uint8_t> childAtHead;                // flash children of the update file
    std::vector<uint8_t> childInFlash;
    std::vector<uint8_t> childToErase;
};

struct Scenario {
    const char *name;
    void (*run)(Session &session);
};

// The scenarios, in the order they run (they build on each other).
extern const Scenario kPortScenarios[];
extern const size_t kPortScenarioCount;
extern const Scenario kDeviceScenarios[];
extern const size_t kDeviceScenarioCount;
extern const Scenario kCancelScenarios[];
extern const size_t kCancelScenarioCount;
extern const Scenario kFlashScenarios[];
extern const size_t kFlashScenarioCount;
extern const Scenario kMessageScenarios[];
extern const size_t kMessageScenarioCount;
extern const Scenario kHelperScenarios[];
extern const size_t kHelperScenarioCount;

// --- Expectations -----------------------------------------------------------------------
void Fail(const char *file, int line, const std::string &what);
// True when the running scenario has failed so far (later steps that need an earlier
// one's result can stop early).
bool Failed();

std::string Describe(const std::string &text);
std::string Describe(const std::vector<uint8_t> &bytes);
template <typename T> std::string Describe(const T &value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string Describe(const char *text) {
    return text == nullptr ? std::string("(null)") : Describe(std::string(text));
}
inline std::string Describe(char *text) {
    return Describe(static_cast<const char *>(text));
}
inline std::string Describe(void *pointer) {
    std::ostringstream out;
    out << pointer;
    return out.str();
}

template <typename A, typename B>
bool CheckEqual(const A &actual, const B &expected, const char *actualText,
                const char *expectedText, const char *file, int line) {
    if (actual == expected)
        return true;
    Fail(file, line,
         std::string(actualText) + " is " + Describe(actual) + ", expected " + expectedText +
             " = " + Describe(expected));
    return false;
}

#define WT_CHECK(condition)                                                                        \
    ((condition) ? true : (::wintest::Fail(__FILE__, __LINE__, #condition), false))
#define WT_CHECK_EQ(actual, expected)                                                              \
    ::wintest::CheckEqual((actual), (expected), #actual, #expected, __FILE__, __LINE__)

// --- Files ---------------------------------------------------------------------------------
bool ReadBytes(const std::string &path, std::vector<uint8_t> &bytes);
bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::string InWork(const Session &session, const char *name);
// The first difference between two byte strings, for a failure message.
std::string FirstDifference(const std::vector<uint8_t> &actual,
                            const std::vector<uint8_t> &expected);
// Compares a file with expected bytes; records a failure with the first difference.
bool CheckFileBytes(const std::string &path, const std::vector<uint8_t> &expected, const char *file,
                    int line);
#define WT_CHECK_FILE(path, expected)                                                              \
    ::wintest::CheckFileBytes((path), (expected), __FILE__, __LINE__)

// A text field of a record: the bytes up to the first zero, at most `width`.
std::string FieldText(const char *field, size_t width);

// --- Progress -----------------------------------------------------------------------------
// The values the library reported through the progress callback since the last reset.
void ResetProgress();
const std::vector<int> &ProgressSeen();
void RecordProgress(int percent);

} // namespace wintest

#endif
