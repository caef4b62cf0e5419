// Log point to NMEA: one logger point as a group of GGA, GLL, GSA, GSV, RMC and VTG
// sentences.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ZentravComm.h"
#include "conversion/numbertext.h"
#include "conversion/textout.h"

namespace {

using conversion::kNumberTextRoom;
using conversion::PutFixed;
using conversion::PutInt;

// Longest sentence any value can produce (two doubles of 309 digits in GGA or RMC) is
// under 1000 bytes, so nothing is ever cut and every sentence keeps its checksum.
constexpr size_t kSentenceSize = 2048;
constexpr int kGsaSlots = 24;
constexpr int kSatelliteCount = 32;
constexpr int kSatellitesPerGsv = 4;
// The text of one point: "[Time]", at most nine GSV sentences (32 satellites, four a
// sentence, in two constellations) and five others, each within kSentenceSize.
constexpr size_t kPointTextSize = ZENTRAV_NMEA_POINT_TEXT_MAX;
static_assert(kPointTextSize >= 16 + 14 * kSentenceSize, "room for every sentence of a point");

// The calendar of a time in seconds since 1970 (UTC, no leap seconds): days to civil
// date by the usual era arithmetic, valid for every uint32_t time.
struct UtcDate {
    int year, month, day, hour, minute, second;
};

UtcDate UtcDateOf(uint32_t time) {
    UtcDate date;
    uint32_t days = time / 86400, seconds = time % 86400;
    date.hour = static_cast<int>(seconds / 3600);
    date.minute = static_cast<int>(seconds / 60 % 60);
    date.second = static_cast<int>(seconds % 60);
    // Days from 0000-03-01, in eras of 400 years.
    uint32_t z = days + 719468;
    uint32_t era = z / 146097;
    uint32_t dayOfEra = z - era * 146097;
    uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    uint32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    date.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

// Where the sentences of a point are written, one after the other. Numbers are formatted
// without printf where that gives printf's text (the C locale's point, rounding to
// nearest: asked once per point); printf writes the others.
struct PointText {
    char *text;
    size_t length;
    bool numbersAsInC;
    UtcDate date; // of the point's time
};

// Builds one sentence up to "*" at the end of the point's text, then appends the
// checksum and CR LF. Like a buffer of kSentenceSize bytes: a sentence never grows beyond
// kSentenceSize - 1 characters.
class Sentence {
  public:
    explicit Sentence(PointText &point) : point_(point), text_(point.text + point.length) {}

    void Put(const char *text, size_t length) {
        size_t room = kSentenceSize - 1 - length_;
        if (length > room)
            length = room;
        std::memcpy(text_ + length_, text, length);
        length_ += length;
    }
    // Literals are copied with a length the compiler knows, without a call.
    template <size_t N> void Put(const char (&literal)[N]) {
        if (Room() >= N - 1) {
            std::memcpy(text_ + length_, literal, N - 1);
            length_ += N - 1;
        } else {
            Put(literal, N - 1);
        }
    }
    void Char(char c) {
        if (Room() > 0)
            text_[length_++] = c;
    }

    // "%0<width>d".
    void Int(long long value, int width = 0) {
        if (Room() >= kNumberTextRoom) {
            length_ = static_cast<size_t>(PutInt(text_ + length_, value, width) - text_);
            return;
        }
        char digits[kNumberTextRoom];
        Put(digits, static_cast<size_t>(PutInt(digits, value, width) - digits));
    }

    // "%0<width>.<precision>f".
    void Fixed(double value, int precision, int width) {
        if (point_.numbersAsInC && Room() >= kNumberTextRoom) {
            char *end = PutFixed(text_ + length_, value, precision, width);
            if (end != nullptr) {
                length_ = static_cast<size_t>(end - text_);
                return;
            }
        }
        if (length_ >= kSentenceSize - 1)
            return;
        int added =
            snprintf(text_ + length_, kSentenceSize - length_, "%0*.*f", width, precision, value);
        if (added > 0)
            length_ += static_cast<size_t>(added);
        if (length_ > kSentenceSize - 1)
            length_ = kSentenceSize - 1;
    }

    // Appends the checksum and CR LF (as far as they fit) and ends the sentence.
    void Finish() {
        int checksum = Checksum();
        static const char kHex[] = "0123456789ABCDEF";
        unsigned value = static_cast<unsigned>(checksum) & 0xFFu;
        char tail[4] = {kHex[value >> 4], kHex[value & 15], '\r', '\n'};
        Put(tail, sizeof tail);
        point_.length += length_;
        length_ = 0;
        text_ = point_.text + point_.length;
    }

  private:
    size_t Room() const { return kSentenceSize - 1 - length_; }

    // CalcNMEAChecksum of the sentence in one pass: the XOR of the bytes between "$" and
    // the first "*", -1 without either.
    int Checksum() const {
        if (length_ == 0 || text_[0] != '$')
            return -1;
        unsigned char sum = 0;
        for (size_t i = 1; i < length_; ++i) {
            if (text_[i] == '*')
                return sum;
            sum ^= static_cast<unsigned char>(text_[i]);
        }
        return -1;
    }

    PointText &point_;
    char *text_;
    size_t length_ = 0;
};

void PutTwoDigits(char *at, int value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

// hhmmss.sss in UTC ("%H%M%S" and ".%03d" of the milliseconds).
void PutTimeOfDay(Sentence &sentence, const UtcDate &date, const LogPointRecord &point) {
    char clock[6];
    PutTwoDigits(clock, date.hour);
    PutTwoDigits(clock + 2, date.minute);
    PutTwoDigits(clock + 4, date.second);
    sentence.Put(clock, sizeof clock);
    sentence.Char('.');
    sentence.Int(point.fix.milliseconds, 3);
}

// ddmmyy ("%d%m%y").
void PutDate(Sentence &sentence, const UtcDate &date) {
    char text[6];
    PutTwoDigits(text, date.day);
    PutTwoDigits(text + 2, date.month);
    PutTwoDigits(text + 4, date.year % 100);
    sentence.Put(text, sizeof text);
}

// Degrees and minutes run together (ddmm.mmmm) without a sign; 0 counts as south/west.
struct Coordinate {
    double value;
    char hemisphere;
};

Coordinate ToNmea(double degrees, char positive, char negative) {
    double whole = std::trunc(degrees);
    double value = whole * 100.0 + (degrees - whole) * 60.0;
    return {std::fabs(value), value > 0 ? positive : negative};
}

double Knots(const LogPointRecord &point) {
    return static_cast<double>(point.speed) * 0.621371192 * 0.868976242;
}

double Dilution(int16_t hundredths) {
    return hundredths * 0.01;
}

// The fix kind as one GGA quality value: the highest validity bit of 0 to 8. Flags without
// any of them count as a standard fix (quality 1). One value per sentence: a list of set
// bits would make the sentence unreadable.
int FixQuality(const LogPointRecord &point) {
    unsigned flags = static_cast<uint16_t>(point.fix.valid) & 0x1FFu;
    int quality = 1;
    if (flags != 0)
        for (int k = 8; k >= 0; --k)
            if (flags & (1u << k)) {
                quality = k;
                break;
            }
    return quality;
}

// GLL and RMC carry one status letter: V without a fix, A otherwise.
char StatusLetter(const LogPointRecord &point) {
    return FixQuality(point) == 0 ? 'V' : 'A';
}

// --- Sentence writers ----------------------------------------------------------------------

void WriteGga(PointText &text, const LogPointRecord &point) {
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence(text);
    sentence.Put("$GPGGA,");
    PutTimeOfDay(sentence, text.date, point);
    sentence.Char(',');
    sentence.Fixed(latitude.value, 6, 11);
    sentence.Char(',');
    sentence.Char(latitude.hemisphere);
    sentence.Char(',');
    sentence.Fixed(longitude.value, 6, 12);
    sentence.Char(',');
    sentence.Char(longitude.hemisphere);
    sentence.Char(',');
    sentence.Int(FixQuality(point));
    sentence.Char(',');
    sentence.Int(point.satellitesUsed, 2);
    sentence.Char(',');
    sentence.Fixed(Dilution(point.hdop), 1, 3);
    sentence.Char(',');
    sentence.Fixed(static_cast<double>(point.height), 3, 7);
    sentence.Put(",M,0.0,M,0.0,0*");
    sentence.Finish();
}

void WriteGll(PointText &text, const LogPointRecord &point) {
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence(text);
    sentence.Put("$GPGLL,");
    sentence.Fixed(latitude.value, 6, 8);
    sentence.Char(',');
    sentence.Char(latitude.hemisphere);
    sentence.Char(',');
    sentence.Fixed(longitude.value, 6, 9);
    sentence.Char(',');
    sentence.Char(longitude.hemisphere);
    sentence.Char(',');
    PutTimeOfDay(sentence, text.date, point);
    sentence.Char(',');
    sentence.Char(StatusLetter(point));
    sentence.Put(",A*");
    sentence.Finish();
}

void WriteGsa(PointText &text, const LogPointRecord &point) {
    int used = 0;
    for (const LogSatellite &satellite : point.satellites)
        if (satellite.inUse == 1 && used < kGsaSlots)
            ++used;
    int fixType = used == 0 ? 1 : used <= 3 ? 2 : 3;
    Sentence sentence(text);
    sentence.Put("$GPGSA,A,");
    sentence.Int(fixType);
    sentence.Char(',');
    int listed = 0;
    for (const LogSatellite &satellite : point.satellites) {
        if (listed == kGsaSlots)
            break;
        if (satellite.inUse != 1)
            continue;
        sentence.Int(satellite.number, 2);
        sentence.Char(',');
        ++listed;
    }
    static const char kCommas[kGsaSlots] = {',', ',', ',', ',', ',', ',', ',', ',',
                                            ',', ',', ',', ',', ',', ',', ',', ',',
                                            ',', ',', ',', ',', ',', ',', ',', ','};
    sentence.Put(kCommas, static_cast<size_t>(kGsaSlots - used));
    sentence.Fixed(Dilution(point.pdop), 1, 3);
    sentence.Char(',');
    sentence.Fixed(Dilution(point.hdop), 1, 3);
    sentence.Char(',');
    sentence.Fixed(Dilution(point.vdop), 1, 3);
    sentence.Char('*');
    sentence.Finish();
}

// Which constellation's GSV lists a satellite number.
enum Constellation { kNoConstellation, kGps, kGlonass };

Constellation ConstellationOf(int number) {
    if ((number >= 1 && number <= 54) || (number >= 193 && number <= 200))
        return kGps;
    if (number >= 65 && number <= 96)
        return kGlonass;
    return kNoConstellation;
}

void WriteGsvOf(PointText &text, const LogSatellite (&sorted)[kSatelliteCount],
                Constellation constellation, const char (&name)[7]) {
    int count = 0;
    for (const LogSatellite &satellite : sorted)
        if (ConstellationOf(satellite.number) == constellation)
            ++count;
    if (count == 0)
        return;
    int sentences = (count + kSatellitesPerGsv - 1) / kSatellitesPerGsv;
    int number = 1, pending = 0;
    Sentence sentence(text);
    for (const LogSatellite &satellite : sorted) {
        if (ConstellationOf(satellite.number) != constellation)
            continue;
        if (pending == 0) {
            sentence.Put(name);
            sentence.Char(',');
            sentence.Int(sentences);
            sentence.Char(',');
            sentence.Int(number);
            sentence.Char(',');
            sentence.Int(count, 2);
        }
        sentence.Char(',');
        sentence.Int(satellite.number, 2);
        sentence.Char(',');
        sentence.Int(satellite.elevation, 2);
        sentence.Char(',');
        sentence.Int(satellite.azimuth, 3);
        sentence.Char(',');
        sentence.Int(satellite.snr, 2);
        if (++pending == kSatellitesPerGsv) {
            sentence.Char('*');
            sentence.Finish();
            ++number;
            pending = 0;
        }
    }
    if (pending > 0) {
        sentence.Char('*');
        sentence.Finish();
    }
}

void WriteGsv(PointText &text, const LogPointRecord &point) {
    // Ascending satellite number; a stable insertion sort keeps equal numbers in stored
    // order. Number 0 (an empty entry) sorts first and belongs to no constellation.
    LogSatellite sorted[kSatelliteCount];
    std::memcpy(sorted, point.satellites, sizeof sorted);
    for (int i = 1; i < kSatelliteCount; ++i) {
        LogSatellite moving = sorted[i];
        int j = i;
        for (; j > 0 && sorted[j - 1].number > moving.number; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = moving;
    }
    WriteGsvOf(text, sorted, kGps, "$GPGSV");
    WriteGsvOf(text, sorted, kGlonass, "$GLGSV");
}

void WriteRmc(PointText &text, const LogPointRecord &point) {
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence(text);
    sentence.Put("$GPRMC,");
    PutTimeOfDay(sentence, text.date, point);
    sentence.Char(',');
    sentence.Char(StatusLetter(point));
    sentence.Char(',');
    sentence.Fixed(latitude.value, 6, 8);
    sentence.Char(',');
    sentence.Char(latitude.hemisphere);
    sentence.Char(',');
    sentence.Fixed(longitude.value, 6, 9);
    sentence.Char(',');
    sentence.Char(longitude.hemisphere);
    sentence.Char(',');
    sentence.Fixed(Knots(point), 1, 5);
    sentence.Char(',');
    sentence.Fixed(static_cast<double>(point.heading), 1, 5);
    sentence.Char(',');
    PutDate(sentence, text.date);
    sentence.Put(",,,*");
    sentence.Finish();
}

void WriteVtg(PointText &text, const LogPointRecord &point) {
    Sentence sentence(text);
    sentence.Put("$GPVTG,");
    sentence.Fixed(static_cast<double>(point.heading), 2, 6);
    sentence.Put(",T,,M,");
    sentence.Fixed(Knots(point), 1, 5);
    sentence.Put(",N,");
    sentence.Fixed(static_cast<double>(point.speed), 1, 5);
    sentence.Put(",K*");
    sentence.Finish();
}

using SentenceWriter = void (*)(PointText &text, const LogPointRecord &point);

// Indexed by mask bit, in the order the sentences are written.
constexpr SentenceWriter kSentenceWriters[] = {WriteGga, WriteGll, WriteGsa,
                                               WriteGsv, WriteRmc, WriteVtg};
constexpr char kTimeLine[] = "[Time]\r\n";

} // namespace

extern "C" {

void MtkPktToNmea(FILE *stream, LogPointRecord point, uint32_t mask) {
    if (stream == nullptr)
        return;
    char buffer[kPointTextSize];
    PointText text{buffer, 0, conversion::NumbersAsInCLocale(), UtcDateOf(point.time)};
    fwrite(kTimeLine, 1, sizeof kTimeLine - 1, stream);
    int bit = 0;
    for (SentenceWriter writer : kSentenceWriters) {
        if (mask & (1u << bit)) {
            text.length = 0;
            writer(text, point);
            fwrite(text.text, 1, text.length, stream);
            fflush(stream);
        }
        ++bit;
    }
}

int MtkPktToNmeaText(char *buffer, int size, const LogPointRecord *point, uint32_t mask) {
    if (buffer == nullptr || point == nullptr || size < ZENTRAV_NMEA_POINT_TEXT_MAX)
        return -1;
    PointText text{buffer, 0, conversion::NumbersAsInCLocale(), UtcDateOf(point->time)};
    std::memcpy(buffer, kTimeLine, sizeof kTimeLine - 1);
    text.length = sizeof kTimeLine - 1;
    int bit = 0;
    for (SentenceWriter writer : kSentenceWriters) {
        if (mask & (1u << bit))
            writer(text, *point);
        ++bit;
    }
    return static_cast<int>(text.length);
}

} // extern "C"
