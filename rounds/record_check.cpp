#include "rounds/record_check.h"

#include <cmath>
#include <cstring>

#include "ZentravComm.h"

namespace zentrav {

namespace {

constexpr long long kEntrySize = 24;

bool LooksLikeText(const unsigned char *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if ((c < 0x20 || c > 0x7E) && c != '\r' && c != '\n' && c != '\t') {
            return false;
        }
    }
    return count > 0;
}

} // namespace

RecordCheck CheckRecordFile(FILE *stream, long long size) {
    if (size % kEntrySize != 0) {
        return {RecordCheck::kNotRecordFile,
                std::to_string(size) + " bytes is not a whole number of 24-byte entries"};
    }
    // One damaged entry in a real download is shown as such by the readers; a file whose
    // first entry, or most of whose entries, make no sense is something else.
    unsigned char bytes[kEntrySize];
    long long index = 0, implausible = 0;
    std::string firstFault;
    bool firstEntryBad = false;
    std::rewind(stream);
    while (std::fread(bytes, 1, sizeof bytes, stream) == sizeof bytes) {
        if (index == 0 && LooksLikeText(bytes, sizeof bytes)) {
            std::rewind(stream);
            return {RecordCheck::kNotRecordFile, "it holds text (a CSV or KML file?)"};
        }
        DevRecordEntry entry;
        std::memcpy(&entry, bytes, sizeof entry);
        if (entry.time == -1) {
            break; // the end marker
        }
        std::string fault;
        if (entry.time <= 0) {
            fault = " has the time " + std::to_string(entry.time);
        } else if (!std::isfinite(entry.latitude) || std::fabs(entry.latitude) > 90.0f) {
            fault = " has a latitude outside +-90";
        } else if (!std::isfinite(entry.longitude) || std::fabs(entry.longitude) > 180.0f) {
            fault = " has a longitude outside +-180";
        }
        if (!fault.empty()) {
            if (implausible++ == 0) {
                firstFault = "entry " + std::to_string(index + 1) + " (offset " +
                             std::to_string(index * kEntrySize) + ")" + fault;
                firstEntryBad = index == 0;
            }
        }
        ++index;
    }
    if (implausible > 0 && (firstEntryBad || implausible * 2 > index)) {
        std::string count = firstEntryBad ? ""
                                          : " (" + std::to_string(implausible) + " of " +
                                                std::to_string(index) + " entries are implausible)";
        std::rewind(stream);
        return {RecordCheck::kNotRecordFile, firstFault + count};
    }
    bool failed = std::ferror(stream) != 0;
    std::rewind(stream);
    return {failed ? RecordCheck::kReadError : RecordCheck::kRecordFile, ""};
}

} // namespace zentrav
