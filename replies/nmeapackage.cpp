// Standard NMEA sentences: RMC, GSA and GSV into the standard-sentence area of the record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "replies/replies.h"
#include "replies/replies_fields.h"

namespace {

constexpr size_t kAreaStart = offsetof(DeviceInfoRecord, nmeaKind);
constexpr size_t kAreaEnd = offsetof(DeviceInfoRecord, downloadFile);
static_assert(kAreaEnd - kAreaStart == 128, "the standard-sentence area is 1448 to 1575");

constexpr int kAddressLength = 6;

// The standard parsers take the whole sentence and never see a download.
using SentenceParser = int (*)(int slot, int family, const char *sentence, int length,
                               DeviceInfoRecord *record);

struct SentenceRow {
    char address[kAddressLength + 1];
    SentenceParser parser;
};

// Only these talkers: a GLONASS-only RMC or GSA and a multi-system GSV are not taken.
constexpr SentenceRow kSentences[] = {
    {"$GPRMC", ParseRmc}, {"$GNRMC", ParseRmc}, {"$GPGSA", ParseGsa},
    {"$GNGSA", ParseGsa}, {"$GPGSV", ParseGsv}, {"$GLGSV", ParseGsv},
};

constexpr int kGsaSatelliteFields = 24;
constexpr int kGroupsPerSentence = 4;

} // namespace

int ParseStandardSentence(int slot, int family, int, const char *sentence, int length,
                          DeviceInfoRecord *record) {
    // The area describes the last sentence only, recognised or not.
    memset(reinterpret_cast<uint8_t *>(record) + kAreaStart, 0, kAreaEnd - kAreaStart);
    if (length < kAddressLength)
        return 0;
    for (const SentenceRow &row : kSentences)
        if (memcmp(sentence, row.address, kAddressLength) == 0)
            return row.parser(slot, family, sentence, length, record);
    return 0;
}

// Latitude and longitude stay in the sentence's ddmm.mmmm form.
int ParseRmc(int, int, const char *sentence, int length, DeviceInfoRecord *record) {
    FieldReader fields(sentence, length);
    RmcFields &rmc = record->rmc;
    fields.Next();
    record->nmeaKind = ZENTRAV_NMEA_KIND_RMC;
    rmc.rmcTime = fields.Decimal();
    rmc.rmcStatus = fields.Character();
    rmc.rmcLatitude = fields.Number();
    fields.Next();
    if (strcmp(fields.text, "S") == 0)
        rmc.rmcLatitude *= -1;
    rmc.rmcLongitude = fields.Number();
    fields.Next();
    if (strcmp(fields.text, "W") == 0)
        rmc.rmcLongitude *= -1;
    rmc.rmcSpeed = static_cast<float>(fields.Number());
    rmc.rmcCourse = static_cast<float>(fields.Number());
    rmc.rmcDate = fields.Decimal();
    rmc.rmcVariation = static_cast<float>(fields.Number());
    rmc.rmcVariationSense = fields.Character();
    return 1;
}

// 24 satellite fields, as the device's own GSA output carries, not the base standard's 12.
int ParseGsa(int, int, const char *sentence, int length, DeviceInfoRecord *record) {
    FieldReader fields(sentence, length);
    GsaFields &gsa = record->gsa;
    fields.Next();
    record->nmeaKind = ZENTRAV_NMEA_KIND_GSA;
    gsa.gsaMode = fields.Character();
    gsa.gsaFixType = fields.Decimal();
    int used = 0;
    for (int i = 0; i < kGsaSatelliteFields; ++i) {
        int satellite = fields.Decimal();
        if (satellite != 0)
            gsa.gsaSatellites[used++] = satellite;
    }
    gsa.gsaPdop = static_cast<float>(fields.Number());
    gsa.gsaHdop = static_cast<float>(fields.Number());
    gsa.gsaVdop = static_cast<float>(fields.Number());
    return 1;
}

// The last sentence of a cycle carries what is left of the satellites in view. A count
// that claims more than the area holds stops at six groups, the last one ending at 1563.
int ParseGsv(int, int, const char *sentence, int length, DeviceInfoRecord *record) {
    FieldReader fields(sentence, length);
    GsvFields &gsv = record->gsv;
    fields.Next();
    record->nmeaKind = ZENTRAV_NMEA_KIND_GSV;
    gsv.gsvMessageCount = fields.Decimal();
    gsv.gsvMessageNumber = fields.Decimal();
    gsv.gsvInView = fields.Decimal();
    int64_t groups = kGroupsPerSentence;
    if (gsv.gsvMessageNumber >= gsv.gsvMessageCount)
        groups = static_cast<int64_t>(gsv.gsvInView) -
                 kGroupsPerSentence * (static_cast<int64_t>(gsv.gsvMessageCount) - 1);
    if (groups > ZENTRAV_GSV_GROUPS)
        groups = ZENTRAV_GSV_GROUPS;
    for (int64_t g = 0; g < groups; ++g)
        for (int value = 0; value < 4; ++value)
            gsv.gsvSatellites[g][value] = fields.Decimal();
    return 1;
}
