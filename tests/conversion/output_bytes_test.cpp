// The CSV and KML text, byte for byte, against the printf-and-strftime writer it replaced:
// that writer is kept as the reference (reference_writer.cpp), and whole files that it
// wrote in three time zones are kept in reference/ (records.bin converted by it).
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "ZentravComm.h"
#include "in_zone.h"
#include "reference_writer.h"
#include "support/conversion_support.h"

using namespace conversion_test;

namespace {

// --- The reference ---------------------------------------------------------------------------

std::string ReferenceConversion(int kind, const std::string &records) {
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    fwrite(records.data(), 1, records.size(), in);
    conversion_test::ReferenceConversion(kind, in, out);
    std::string text = StreamText(out);
    fclose(in);
    fclose(out);
    return text;
}

// --- Values ---------------------------------------------------------------------------------

double DoubleOfBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float FloatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Doubles that printing gets wrong most easily, then random ones of every kind.
class Values {
  public:
    explicit Values(uint64_t seed) : random_(seed) {}

    double Next() {
        static const double kEdges[] = {
            0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(), DoubleOfBits(0x7FF0000000000001ull),
            DoubleOfBits(0xFFF8000000001234ull), HUGE_VAL, -HUGE_VAL, DBL_MAX, -DBL_MAX, DBL_MIN,
            -DBL_MIN, DoubleOfBits(1), DoubleOfBits(0x8000000000000001ull),
            // Exact ties at 6 and 8 decimals: odd multiples of 2^-7 and 2^-9.
            1.0 / 128, 3.0 / 128, -5.0 / 128, 1001.0 / 128, 1.0 / 512, 3.0 / 512, -7.0 / 512, 0.5,
            1.5, 2.5, -2.5, 0.0000005, -0.0000005, 0.00000005, 4.9999999e-7, 5.0000001e-7,
            9.9999995, 99.9999995, 999999.9999995, 1e-7, -1e-7, 1e15, 1e16, 1e17, 1e22, 1e23, 1e100,
            -1e300, 123456789.123456789, 9007199254740993.0, 35.5, 139.25, -33.856, 151.215};
        if (edge_ < sizeof kEdges / sizeof kEdges[0])
            return kEdges[edge_++];
        switch (random_() % 6) {
        case 0: // any bit pattern: all magnitudes, denormals, NaNs with payloads
            return DoubleOfBits(random_());
        case 1: // a tie at some number of decimals
            return static_cast<double>((static_cast<int64_t>(random_() % 2000001) - 1000000) | 1) /
                   std::ldexp(1.0, static_cast<int>(random_() % 40));
        case 2:
            return std::uniform_real_distribution<double>(-180.0, 180.0)(random_);
        case 3: // degrees as floats carry them
            return static_cast<float>(
                std::uniform_real_distribution<double>(-180.0, 180.0)(random_));
        case 4:
            return static_cast<double>(FloatOfBits(static_cast<uint32_t>(random_())));
        default: // large and small magnitudes
            return std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(random_),
                              static_cast<int>(random_() % 2000) - 1000);
        }
    }
    float NextFloat() {
        double value = Next();
        // Keep NaN payloads and signs that the float itself carries.
        if (random_() % 4 == 0)
            return FloatOfBits(static_cast<uint32_t>(random_()));
        return static_cast<float>(value);
    }
    uint64_t Bits() { return random_(); }

  private:
    std::mt19937_64 random_;
    size_t edge_ = 0;
};

// Times across the range, with the end marker left out and the daylight-saving changes
// of 2012 in the Pacific rules covered second by second.
int32_t NextTime(Values &values, size_t i) {
    static const int32_t kChanges[] = {1331460000, 1351990800};
    uint64_t bits = values.Bits();
    int32_t time;
    if (i % 4 == 0)
        time = kChanges[bits % 2] + static_cast<int32_t>(bits >> 8) % 7201 - 3600;
    else if (i % 4 == 1)
        time = static_cast<int32_t>(static_cast<uint32_t>(bits)); // negatives too
    else
        time = static_cast<int32_t>(bits & 0x7FFFFFFF);
    return time == -1 ? -2 : time;
}

KmlPointRecord RandomPoint(Values &values, int kind, size_t i) {
    KmlPointRecord record;
    std::memset(&record, 0, sizeof record);
    for (uint8_t &byte : record.bytes)
        byte = static_cast<uint8_t>(values.Bits());
    switch (kind) {
    case 0:
        record.logPoint.height = values.NextFloat();
        record.logPoint.speed = values.NextFloat();
        record.logPoint.heading = values.NextFloat();
        record.logPoint.time = NextTime(values, i);
        record.logPoint.latitude = values.Next();
        record.logPoint.longitude = values.Next();
        record.logPoint.distance = values.Next();
        break;
    case 1:
        record.calendarPoint.latitude = values.Next();
        record.calendarPoint.longitude = values.Next();
        break;
    case 2:
        record.recordEntry.time = NextTime(values, i);
        record.recordEntry.latitude = values.NextFloat();
        record.recordEntry.longitude = values.NextFloat();
        break;
    default:
        record.timedPoint.time = NextTime(values, i);
        record.timedPoint.latitude = values.Next();
        record.timedPoint.longitude = values.Next();
        record.timedPoint.speed = values.NextFloat();
        record.timedPoint.height = values.NextFloat();
        break;
    }
    return record;
}

std::string Written(const std::function<void(FILE *)> &write) {
    FILE *stream = tmpfile();
    write(stream);
    std::string text = StreamText(stream);
    fclose(stream);
    return text;
}

// Equal texts, or where they first differ: the line of each.
::testing::AssertionResult SameText(const std::string &expected, const std::string &actual) {
    if (expected == actual)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    size_t start = expected.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return ::testing::AssertionFailure()
           << "at byte " << at << ": expected \""
           << expected.substr(start, expected.find('\n', at) - start) << "\", got \""
           << actual.substr(start, actual.find('\n', at) - start) << "\"";
}

const char *const kZones[] = {"UTC0", "JST-9", "PST8PDT,M3.2.0,M11.1.0"};

// Every kind, both sections, edge and random values, under `zone`; `count` points a kind.
void ExpectPointsAsReference(const char *zone, size_t count, uint64_t seed) {
    InZone(zone, [&] {
        Values values(seed);
        for (int kind = 0; kind < 4; ++kind) {
            FILE *expected = tmpfile();
            FILE *actual = tmpfile();
            for (size_t i = 0; i < count; ++i) {
                KmlPointRecord record = RandomPoint(values, kind, i);
                int index = static_cast<int>(values.Bits() % 3 == 0 ? values.Bits() : i);
                ReferencePlacemark(index, kind, record, expected);
                ReferenceCoordinates(kind, record, expected);
                MakeKmlContent(index, 0, kind, record, actual);
                MakeKmlContent(index, 1, kind, record, actual);
            }
            EXPECT_TRUE(SameText(StreamText(expected), StreamText(actual)))
                << "kind " << kind << ", zone " << zone;
            fclose(expected);
            fclose(actual);
        }
    });
}

std::string RandomRecordFile(uint64_t seed, size_t count) {
    Values values(seed);
    std::string records;
    for (size_t i = 0; i < count; ++i) {
        DevRecordEntry entry =
            Entry(NextTime(values, i), values.NextFloat(), values.NextFloat(),
                  static_cast<uint8_t>(values.Bits()), static_cast<int32_t>(values.Bits()),
                  static_cast<uint8_t>(values.Bits()), static_cast<uint8_t>(values.Bits()),
                  static_cast<uint16_t>(values.Bits()));
        records += EntryBytes(entry);
    }
    return records + EndMarker();
}

TEST(OutputBytes, PlacemarksAndCoordinateLinesAsTheReferenceInThreeZones) {
    uint64_t seed = 1;
    for (const char *zone : kZones)
        ExpectPointsAsReference(zone, 3000, seed++);
}

TEST(OutputBytes, WholeFilesAsTheReferenceInThreeZones) {
    ScratchDir dir;
    std::string records = RandomRecordFile(19, 20000);
    WriteFile(dir.file("records.bin"), records);
    for (const char *zone : kZones) {
        InZone(zone, [&] {
            for (int kind : {0, 1}) {
                std::string output = dir.file(kind == 0 ? "records.csv" : "records.kml");
                ASSERT_EQ(API_SUCCESS,
                          ConvertBinFile(kind, dir.file("records.bin").c_str(), output.c_str(), 0));
                EXPECT_TRUE(SameText(ReferenceConversion(kind, records), ReadFile(output)))
                    << (kind == 0 ? "CSV" : "KML") << ", zone " << zone;
            }
        });
    }
}

// A record file of more than a mebibyte is converted on several threads: the same bytes,
// also where the host's rounding mode keeps the conversion on the calling thread.
TEST(OutputBytes, LongFilesAsTheReference) {
    ScratchDir dir;
    std::string records = RandomRecordFile(23, 50000);
    ASSERT_GT(records.size(), 1u << 20);
    WriteFile(dir.file("records.bin"), records);
    const struct {
        const char *zone;
        int rounding;
    } cases[] = {
        {"UTC0", FE_TONEAREST}, {"PST8PDT,M3.2.0,M11.1.0", FE_TONEAREST}, {"JST-9", FE_UPWARD}};
    for (const auto &c : cases) {
        InZone(c.zone, [&] {
            ASSERT_EQ(0, std::fesetround(c.rounding));
            for (int kind : {0, 1}) {
                std::string output = dir.file(kind == 0 ? "records.csv" : "records.kml");
                int result =
                    ConvertBinFile(kind, dir.file("records.bin").c_str(), output.c_str(), 0);
                std::string expected = ReferenceConversion(kind, records);
                EXPECT_EQ(API_SUCCESS, result);
                EXPECT_TRUE(SameText(expected, ReadFile(output)))
                    << (kind == 0 ? "CSV" : "KML") << ", zone " << c.zone;
            }
            std::fesetround(FE_TONEAREST);
        });
    }
}

// Edge entries (ties, signed zeros and NaNs, the largest floats, times before 1970 and
// around daylight-saving changes) converted by the writer this one replaced.
TEST(OutputBytes, WholeFilesAsWrittenBefore) {
    const std::string reference = std::string(ZENTRAV_SOURCE_DIR) + "/tests/conversion/reference/";
    const struct {
        const char *zone, *name;
    } zones[] = {{"UTC0", "utc"}, {"JST-9", "tokyo"}, {"PST8PDT,M3.2.0,M11.1.0", "los-angeles"}};
    ScratchDir dir;
    for (const auto &zone : zones) {
        InZone(zone.zone, [&] {
            for (const char *extension : {".csv", ".kml"}) {
                std::string output = dir.file(std::string("out") + extension);
                ASSERT_EQ(API_SUCCESS,
                          ConvertBinFile(extension[1] == 'c' ? 0 : 1,
                                         (reference + "records.bin").c_str(), output.c_str(), 0));
                std::string expected = ReadFile(reference + "records." + zone.name + extension);
                ASSERT_FALSE(expected.empty());
                EXPECT_TRUE(SameText(expected, ReadFile(output))) << zone.name << extension;
                // The reference writer of the other tests is the writer these came from.
                EXPECT_TRUE(
                    SameText(expected, ReferenceConversion(extension[1] == 'c' ? 0 : 1,
                                                           ReadFile(reference + "records.bin"))))
                    << "reference writer, " << zone.name << extension;
            }
        });
    }
}

// A host writing points itself gets the zone in force at each call; a conversion reads the
// zone when it starts.
TEST(OutputBytes, ZoneChangesBetweenCallsAreFollowed) {
    KmlPointRecord record;
    std::memset(&record, 0, sizeof record);
    record.recordEntry = Entry(1335830400, 35.5f, 139.25f, 1, 1, 5, 3);
    // Each zone in a process of its own, whose environment holds it.
    InZone("JST-9", [&] {
        std::string tokyo = Written([&](FILE *s) { MakeKmlContent(7, 0, 2, record, s); });
        EXPECT_NE(std::string::npos, tokyo.find("<name>5-3 2012/05/01/09:00:00</name>"));
    });
    InZone("UTC0", [&] {
        std::string utc = Written([&](FILE *s) { MakeKmlContent(7, 0, 2, record, s); });
        EXPECT_NE(std::string::npos, utc.find("<name>5-3 2012/05/01/00:00:00</name>"));
    });

    ScratchDir dir;
    WriteFile(dir.file("records.bin"), EntryBytes(record.recordEntry) + EndMarker());
    for (const char *zone : {"JST-9", "UTC0"}) {
        InZone(zone, [&] {
            ASSERT_EQ(API_SUCCESS, ConvertBinFile(0, dir.file("records.bin").c_str(),
                                                  dir.file("records.csv").c_str(), 0));
            EXPECT_EQ(
                std::string("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes\r\n") +
                    (zone[0] == 'J' ? "2012/05/01 09:00:00" : "2012/05/01 00:00:00") +
                    ",35.50000000,139.25000000,1,1,5,3,1\r\n",
                ReadFile(dir.file("records.csv")));
        });
    }
}

// Under another rounding mode printf rounds differently, and the text follows it.
TEST(OutputBytes, RoundingModeOfTheHostIsFollowed) {
    ScratchDir dir;
    std::string records = RandomRecordFile(7, 2000);
    WriteFile(dir.file("records.bin"), records);
    InZone("UTC0", [&] {
        for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            ASSERT_EQ(0, std::fesetround(mode));
            std::string expected = ReferenceConversion(0, records);
            int result = ConvertBinFile(0, dir.file("records.bin").c_str(),
                                        dir.file("records.csv").c_str(), 0);
            std::string placemarks, reference;
            Values values(mode);
            for (size_t i = 0; i < 200; ++i) {
                KmlPointRecord record = RandomPoint(values, 0, i);
                placemarks += Written([&](FILE *s) { MakeKmlContent(1, 0, 0, record, s); });
                reference += Written([&](FILE *s) { ReferencePlacemark(1, 0, record, s); });
            }
            std::fesetround(FE_TONEAREST);
            ASSERT_EQ(API_SUCCESS, result);
            EXPECT_TRUE(SameText(expected, ReadFile(dir.file("records.csv")))) << "mode " << mode;
            EXPECT_TRUE(SameText(reference, placemarks)) << "mode " << mode;
        }
    });
}

// In a locale with a decimal comma (where one is installed) the numbers are printf's.
TEST(OutputBytes, LocaleOfTheHostIsFollowed) {
    const char *locale = nullptr;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            locale = name;
            break;
        }
    if (locale == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma installed";
    InZone("UTC0", [&] {
        ScratchDir dir;
        std::string records = RandomRecordFile(3, 500);
        WriteFile(dir.file("records.bin"), records);
        std::string expected = ReferenceConversion(1, records);
        int result =
            ConvertBinFile(1, dir.file("records.bin").c_str(), dir.file("records.kml").c_str(), 0);
        std::setlocale(LC_ALL, "C");
        ASSERT_EQ(API_SUCCESS, result);
        EXPECT_TRUE(SameText(expected, ReadFile(dir.file("records.kml")))) << locale;
    });
}

} // namespace
