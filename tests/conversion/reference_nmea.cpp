// The NMEA writer as it was before it formatted numbers itself: vsnprintf for every
// field, strftime for every time. The output tests take it as the reference of every byte.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ZentravComm.h"
#include "reference_writer.h"

namespace conversion_test {

namespace {

// XOR of the bytes between "$" and the first "*".
int CalcNMEAChecksum(const char *text, int length) {
    const char *star =
        static_cast<const char *>(std::memchr(text, '*', static_cast<size_t>(length)));
    if (length <= 0 || text[0] != '$' || star == nullptr)
        return -1;
    unsigned char sum = 0;
    for (const char *at = text + 1; at < star; ++at)
        sum ^= static_cast<unsigned char>(*at);
    return sum;
}

bool UtcCalendar(int64_t seconds, std::tm *out) {
    std::time_t moment = static_cast<std::time_t>(seconds);
#if defined(_WIN32)
    return gmtime_s(out, &moment) == 0;
#else
    return gmtime_r(&moment, out) != nullptr;
#endif
}

constexpr size_t kTimeTextSize = 260;

// Longest sentence any value can produce (two doubles of 309 digits in GGA or RMC) is
// under 1000 bytes, so nothing is ever cut and every sentence keeps its checksum.
constexpr size_t kSentenceSize = 2048;
constexpr int kGsaSlots = 24;
constexpr int kSatelliteCount = 32;
constexpr int kSatellitesPerGsv = 4;

// Builds one sentence up to "*", then appends the checksum and CR LF and writes it.
class Sentence {
  public:
    __attribute__((format(printf, 2, 3))) void Append(const char *format, ...) {
        if (length_ >= sizeof text_ - 1)
            return;
        va_list arguments;
        va_start(arguments, format);
        int added = vsnprintf(text_ + length_, sizeof text_ - length_, format, arguments);
        va_end(arguments);
        if (added > 0)
            length_ += static_cast<size_t>(added);
        if (length_ > sizeof text_ - 1)
            length_ = sizeof text_ - 1;
    }

    void Finish(FILE *stream) {
        int checksum = CalcNMEAChecksum(text_, static_cast<int>(length_));
        Append("%02X\r\n", static_cast<unsigned>(checksum) & 0xFFu);
        fprintf(stream, "%s", text_);
    }

    void Restart() {
        length_ = 0;
        text_[0] = '\0';
    }

  private:
    char text_[kSentenceSize] = {};
    size_t length_ = 0;
};

// hhmmss.sss in UTC. Written with %H%M%S rather than the locale's %X, which outside the
// C locale may give a 12-hour clock or other separators.
void TimeOfDay(const LogPointRecord &point, char (&text)[kTimeTextSize]) {
    std::tm calendar{};
    char clock[16] = "000000";
    if (UtcCalendar(point.time, &calendar))
        std::strftime(clock, sizeof clock, "%H%M%S", &calendar);
    snprintf(text, sizeof text, "%s.%03d", clock, point.fix.milliseconds);
}

void Date(const LogPointRecord &point, char (&text)[kTimeTextSize]) {
    std::tm calendar{};
    if (!UtcCalendar(point.time, &calendar) ||
        std::strftime(text, sizeof text, "%d%m%y", &calendar) == 0)
        snprintf(text, sizeof text, "%s", "000000");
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

void WriteGga(FILE *stream, const LogPointRecord &point) {
    char time[kTimeTextSize];
    TimeOfDay(point, time);
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence;
    sentence.Append("%s,%s,", "$GPGGA", time);
    sentence.Append("%011.06f,%c,", latitude.value, latitude.hemisphere);
    sentence.Append("%012.06f,%c,", longitude.value, longitude.hemisphere);
    sentence.Append("%d,", FixQuality(point));
    sentence.Append("%02d,", point.satellitesUsed);
    sentence.Append("%03.1f,", Dilution(point.hdop));
    sentence.Append("%07.3f,M,0.0,M,", static_cast<double>(point.height));
    sentence.Append("%s", "0.0,");
    sentence.Append("%s", "0*");
    sentence.Finish(stream);
}

void WriteGll(FILE *stream, const LogPointRecord &point) {
    char time[kTimeTextSize];
    TimeOfDay(point, time);
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence;
    sentence.Append("%s,", "$GPGLL");
    sentence.Append("%08.06f,%c,", latitude.value, latitude.hemisphere);
    sentence.Append("%09.06f,%c,", longitude.value, longitude.hemisphere);
    sentence.Append("%s,", time);
    sentence.Append("%c,", StatusLetter(point));
    sentence.Append("%s", "A*");
    sentence.Finish(stream);
}

void WriteGsa(FILE *stream, const LogPointRecord &point) {
    Sentence sentence;
    int used = 0;
    char satellites[kGsaSlots * 4 + 1] = {};
    size_t length = 0;
    for (const LogSatellite &satellite : point.satellites) {
        if (used == kGsaSlots)
            break;
        if (satellite.inUse != 1)
            continue;
        length += static_cast<size_t>(
            snprintf(satellites + length, sizeof satellites - length, "%02d,", satellite.number));
        ++used;
    }
    int fixType = used == 0 ? 1 : used <= 3 ? 2 : 3;
    sentence.Append("%s,A,", "$GPGSA");
    sentence.Append("%d,", fixType);
    sentence.Append("%s", satellites);
    for (int slot = used; slot < kGsaSlots; ++slot)
        sentence.Append("%s", ",");
    sentence.Append("%03.1f,", Dilution(point.pdop));
    sentence.Append("%03.1f,", Dilution(point.hdop));
    sentence.Append("%03.1f*", Dilution(point.vdop));
    sentence.Finish(stream);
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

void WriteGsvOf(FILE *stream, const LogSatellite (&sorted)[kSatelliteCount],
                Constellation constellation, const char *name) {
    int count = 0;
    for (const LogSatellite &satellite : sorted)
        if (ConstellationOf(satellite.number) == constellation)
            ++count;
    if (count == 0)
        return;
    int sentences = (count + kSatellitesPerGsv - 1) / kSatellitesPerGsv;
    int number = 1, pending = 0;
    Sentence sentence;
    for (const LogSatellite &satellite : sorted) {
        if (ConstellationOf(satellite.number) != constellation)
            continue;
        if (pending == 0) {
            sentence.Restart();
            sentence.Append("%s,%d,", name, sentences);
            sentence.Append("%d,%02d", number, count);
        }
        sentence.Append(",%02d,%02d,%03d,%02d", satellite.number, satellite.elevation,
                        satellite.azimuth, satellite.snr);
        if (++pending == kSatellitesPerGsv) {
            sentence.Append("%s", "*");
            sentence.Finish(stream);
            ++number;
            pending = 0;
        }
    }
    if (pending > 0) {
        sentence.Append("%s", "*");
        sentence.Finish(stream);
    }
}

void WriteGsv(FILE *stream, const LogPointRecord &point) {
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
    WriteGsvOf(stream, sorted, kGps, "$GPGSV");
    WriteGsvOf(stream, sorted, kGlonass, "$GLGSV");
}

void WriteRmc(FILE *stream, const LogPointRecord &point) {
    char time[kTimeTextSize], date[kTimeTextSize];
    TimeOfDay(point, time);
    Date(point, date);
    Coordinate latitude = ToNmea(point.latitude, 'N', 'S');
    Coordinate longitude = ToNmea(point.longitude, 'E', 'W');
    Sentence sentence;
    sentence.Append("%s,%s,", "$GPRMC", time);
    sentence.Append("%c,", StatusLetter(point));
    sentence.Append("%08.06f,%c,", latitude.value, latitude.hemisphere);
    sentence.Append("%09.06f,%c,", longitude.value, longitude.hemisphere);
    sentence.Append("%05.01f,", Knots(point));
    sentence.Append("%05.01f,", static_cast<double>(point.heading));
    sentence.Append("%s,,,*", date);
    sentence.Finish(stream);
}

void WriteVtg(FILE *stream, const LogPointRecord &point) {
    Sentence sentence;
    sentence.Append("%s,%06.2f,T,,M,%05.1f,N,%05.1f,K*", "$GPVTG",
                    static_cast<double>(point.heading), Knots(point),
                    static_cast<double>(point.speed));
    sentence.Finish(stream);
}

using SentenceWriter = void (*)(FILE *stream, const LogPointRecord &point);

// Indexed by mask bit, in the order the sentences are written.
constexpr SentenceWriter kSentenceWriters[] = {WriteGga, WriteGll, WriteGsa,
                                               WriteGsv, WriteRmc, WriteVtg};

} // namespace

void ReferenceNmea(FILE *stream, LogPointRecord point, uint32_t mask) {
    if (stream == nullptr)
        return;
    fprintf(stream, "%s\r\n", "[Time]");
    int bit = 0;
    for (SentenceWriter writer : kSentenceWriters) {
        if (mask & (1u << bit)) {
            writer(stream, point);
            fflush(stream);
        }
        ++bit;
    }
}

} // namespace conversion_test
