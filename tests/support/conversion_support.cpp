#include "support/conversion_support.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace conversion_test {

std::string Crlf(const std::string &text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

int RunInZone(const char *zone, const std::function<int()> &body) {
    std::vector<std::string> variables;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "TZ=", 3) != 0)
            variables.push_back(*variable);
    }
    if (zone != nullptr)
        variables.push_back(std::string("TZ=") + zone);
    std::vector<char *> childEnvironment;
    for (std::string &variable : variables)
        childEnvironment.push_back(&variable[0]);
    childEnvironment.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        environ = childEnvironment.data();
        tzset();
        int result = body();
        std::fflush(nullptr);
        _exit(result & 0xFF);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string StreamText(FILE *stream) {
    fflush(stream);
    long end = ftell(stream);
    std::string text(static_cast<size_t>(end), '\0');
    rewind(stream);
    size_t got = fread(&text[0], 1, text.size(), stream);
    text.resize(got);
    fseek(stream, 0, SEEK_END);
    return text;
}

DevRecordEntry Entry(int32_t time, float latitude, float longitude, uint8_t valid, int32_t courseId,
                     uint8_t holeNo, uint8_t seq, uint16_t strokes) {
    DevRecordEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.time = time;
    entry.latitude = latitude;
    entry.longitude = longitude;
    entry.valid = valid;
    entry.courseId = courseId;
    entry.holeNo = holeNo;
    entry.seq = seq;
    entry.strokes = strokes;
    return entry;
}

std::string EntryBytes(const DevRecordEntry &entry) {
    return std::string(reinterpret_cast<const char *>(&entry), sizeof entry);
}

std::string EndMarker() {
    return std::string(4, '\xFF');
}

namespace {

template <typename T> void Append(std::string &out, const T &value) {
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

bool Has(uint32_t mask, int bit) {
    return (mask >> bit) & 1u;
}

} // namespace

std::string PointBytes(const MtkPoint &point, uint32_t mask, bool identityOnlyWhenEmpty) {
    std::string fields;
    if (Has(mask, 0))
        Append(fields, point.time);
    if (Has(mask, 1))
        Append(fields, point.valid);
    if (Has(mask, 2))
        Append(fields, point.latitude);
    if (Has(mask, 3))
        Append(fields, point.longitude);
    if (Has(mask, 4))
        Append(fields, point.height);
    if (Has(mask, 5))
        Append(fields, point.speed);
    if (Has(mask, 6))
        Append(fields, point.heading);
    if (Has(mask, 7))
        Append(fields, point.raw7);
    if (Has(mask, 8))
        Append(fields, point.raw8);
    if (Has(mask, 9))
        Append(fields, point.pdop);
    if (Has(mask, 10))
        Append(fields, point.hdop);
    if (Has(mask, 11))
        Append(fields, point.vdop);
    if (Has(mask, 12)) {
        Append(fields, point.satellitesInView);
        Append(fields, point.satellitesUsed);
    }
    uint16_t count = static_cast<uint16_t>(point.satellites.size());
    if (Has(mask, 13) && count == 0 && identityOnlyWhenEmpty) {
        fields.append(4, '\0');
    } else if (Has(mask, 13) || Has(mask, 14) || Has(mask, 15) || Has(mask, 16)) {
        // Without identities the reader cannot know the count: one repetition.
        size_t repeats = count == 0 || !Has(mask, 13) ? 1 : count;
        for (size_t i = 0; i < repeats; ++i) {
            MtkSatellite satellite = count == 0 ? MtkSatellite() : point.satellites[i];
            if (Has(mask, 13)) {
                Append(fields, satellite.number);
                Append(fields, static_cast<uint8_t>(satellite.inUse ? 1 : 0));
                Append(fields, count);
            }
            if (Has(mask, 14))
                Append(fields, satellite.elevation);
            if (Has(mask, 15))
                Append(fields, satellite.azimuth);
            if (Has(mask, 16))
                Append(fields, satellite.snr);
        }
    }
    if (Has(mask, 17))
        Append(fields, point.raw17);
    if (Has(mask, 18))
        Append(fields, point.milliseconds);
    if (Has(mask, 19))
        Append(fields, point.distance);
    uint8_t checksum = 0;
    for (char c : fields)
        checksum ^= static_cast<uint8_t>(c);
    fields += '*';
    fields += static_cast<char>(checksum);
    return fields;
}

std::string SectorHeader(uint32_t mask) {
    std::string header(512, '\xFF');
    uint16_t count = 0xFFFF;
    std::memcpy(&header[0], &count, 2);
    std::memcpy(&header[2], &mask, 4);
    // Settings as a real logger writes them: mode, a 5 s period, a 100 m distance criterion.
    const uint8_t settings[14] = {0x04, 0x01, 0x32, 0x00, 0x00, 0x00, 0xE8,
                                  0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(&header[6], settings, sizeof settings);
    auto byte = [&](int i) { return static_cast<uint8_t>(header[static_cast<size_t>(i)]); };
    uint8_t groups[5] = {};
    for (int i = 2; i <= 5; ++i)
        groups[0] ^= byte(i);
    groups[1] = byte(6) ^ byte(7);
    for (int i = 8; i <= 11; ++i)
        groups[2] ^= byte(i);
    for (int i = 12; i <= 15; ++i)
        groups[3] ^= byte(i);
    for (int i = 16; i <= 19; ++i)
        groups[4] ^= byte(i);
    header[506] = '*';
    header[507] = static_cast<char>(groups[0] | groups[1] | groups[2] | groups[3] | groups[4]);
    for (int i = 508; i < 512; ++i)
        header[static_cast<size_t>(i)] = '\xBB';
    return header;
}

void MtkLogWriter::Pad() {
    size_t used = bytes_.size() % kSectorSize;
    if (used != 0)
        bytes_.append(kSectorSize - used, '\xFF');
}

void MtkLogWriter::BeginSector(uint32_t mask) {
    Pad();
    mask_ = mask;
    bytes_ += SectorHeader(mask);
}

void MtkLogWriter::Marker(uint8_t type, uint32_t value) {
    bytes_.append(7, '\xAA');
    bytes_ += static_cast<char>(type);
    Append(bytes_, value);
    bytes_.append(4, '\xBB');
}

void MtkLogWriter::Point(const MtkPoint &point, bool identityOnlyWhenEmpty) {
    bytes_ += PointBytes(point, mask_, identityOnlyWhenEmpty);
}

size_t MtkLogWriter::Room() const {
    size_t used = bytes_.size() % kSectorSize;
    return used == 0 && !bytes_.empty() ? 0 : kSectorSize - used;
}

std::string MtkLogWriter::Finish() {
    Pad();
    return bytes_;
}

void ForEachLogPoint(const std::string &path,
                     const std::function<void(const LogPointRecord &)> &visit) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    for (long sector = 0; sector + 512 <= size;
         sector += static_cast<long>(MtkLogWriter::kSectorSize)) {
        LogPointRecord point;
        std::memset(&point, 0, sizeof point);
        if (!IsSectValid(file, static_cast<int>(sector), &point.formatMask))
            continue;
        fseek(file, sector + 512, SEEK_SET);
        for (;;) {
            unsigned result = ParseLogData(file, &point);
            if (result == 0)
                visit(point);
            else if (result == 1 && point.marker.markerType == 2)
                point.formatMask = point.marker.markerValue;
            else if (result != 1)
                break;
        }
    }
    fclose(file);
}

std::vector<LogPointRecord> WalkLog(const std::string &path) {
    std::vector<LogPointRecord> points;
    ForEachLogPoint(path, [&points](const LogPointRecord &point) { points.push_back(point); });
    return points;
}

namespace {

std::vector<std::string> SplitCsvLine(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

std::string Printed(const char *format, double value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

// The number at the start of a field such as "  76.99 m" or "2.081 km/h".
bool Number(const std::string &field, double *value) {
    char *end = nullptr;
    *value = std::strtod(field.c_str(), &end);
    return end != field.c_str();
}

std::string RecordReason(uint16_t reason) {
    std::string letters;
    const char names[] = {'T', 'S', 'D', 'B'};
    for (int bit = 0; bit < 4; ++bit)
        if (reason & (1u << bit))
            letters += names[bit];
    return letters;
}

std::string FixName(int16_t valid) {
    switch (static_cast<uint16_t>(valid)) {
    case 0x0001:
        return "No fix";
    case 0x0002:
        return "SPS";
    case 0x0004:
        return "DGPS";
    default:
        return "flags " + std::to_string(valid);
    }
}

// Each satellite as its number with the measures the format carries, "#" marking those
// used in the fix.
std::string SatelliteInfo(const LogPointRecord &point) {
    std::string info;
    int count = point.satellites[0].count & 0xFF;
    for (int i = 0; i < count && i < 32; ++i) {
        const LogSatellite &satellite = point.satellites[i];
        char text[64];
        int length =
            snprintf(text, sizeof text, "%s%02d", satellite.inUse ? "#" : "", satellite.number);
        const int16_t measures[] = {satellite.elevation, satellite.azimuth, satellite.snr};
        for (int m = 0; m < 3; ++m)
            if (point.formatMask & (0x4000u << m))
                length += snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                   "-%02d", measures[m]);
        info += (i ? ";" : "") + std::string(text);
    }
    return info;
}

// GPSBabel's columns for a record: each row carries those of the format in force when
// the record was written (the header names only those of the first record).
std::vector<std::string> MtkCsvColumns(uint32_t mask) {
    const struct {
        int bit;
        std::vector<std::string> names;
    } fields[] = {
        {17, {"RCR"}},
        {0, {"DATE", "TIME"}},
        {1, {"VALID"}},
        {2, {"LATITUDE", "N/S"}},
        {3, {"LONGITUDE", "E/W"}},
        {4, {"HEIGHT"}},
        {5, {"SPEED"}},
        {6, {"HEADING"}},
        {7, {"DSTA"}},
        {8, {"DAGE"}},
        {9, {"PDOP"}},
        {10, {"HDOP"}},
        {11, {"VDOP"}},
        {12, {"NSAT"}},
        {13, {"SAT INFO"}},
        {19, {"DISTANCE"}},
    };
    std::vector<std::string> columns = {"INDEX"};
    for (const auto &field : fields)
        if (mask & (1u << field.bit))
            columns.insert(columns.end(), field.names.begin(), field.names.end());
    return columns;
}

// Text columns compared exactly, number columns to the precision GPSBabel prints.
std::string CompareColumn(const std::string &name, const std::string &field,
                          const LogPointRecord &point, size_t index) {
    std::tm calendar{};
    std::time_t moment = point.time;
    gmtime_r(&moment, &calendar);
    char text[64];
    std::string expected;
    double number = 0, value = 0, precision = 0;
    bool numeric = false;
    if (name == "INDEX") {
        expected = std::to_string(index + 1);
    } else if (name == "RCR") {
        expected = RecordReason(point.fix.raw17);
    } else if (name == "DATE") {
        std::strftime(text, sizeof text, "%Y/%m/%d", &calendar);
        expected = text;
    } else if (name == "TIME") {
        std::strftime(text, sizeof text, "%H:%M:%S", &calendar);
        expected = text + Printed(".%03.0f", point.fix.milliseconds);
    } else if (name == "VALID") {
        expected = FixName(point.fix.valid);
    } else if (name == "N/S") {
        expected = point.latitude < 0 ? "S" : "N";
    } else if (name == "E/W") {
        expected = point.longitude < 0 ? "W" : "E";
    } else if (name == "NSAT") {
        expected = std::to_string(point.satellitesUsed) + "(" +
                   std::to_string(point.satelliteCountRaw) + ")";
    } else if (name == "SAT INFO") {
        expected = SatelliteInfo(point);
    } else {
        numeric = true;
        if (name == "LATITUDE")
            value = std::fabs(point.latitude), precision = 1e-6;
        else if (name == "LONGITUDE")
            value = std::fabs(point.longitude), precision = 1e-6;
        else if (name == "HEIGHT")
            value = point.height, precision = 1e-3;
        else if (name == "SPEED")
            value = point.speed, precision = 1e-3;
        else if (name == "HEADING")
            value = point.heading, precision = 1e-6;
        else if (name == "PDOP")
            value = point.pdop * 0.01, precision = 1e-2;
        else if (name == "HDOP")
            value = point.hdop * 0.01, precision = 1e-2;
        else if (name == "VDOP")
            value = point.vdop * 0.01, precision = 1e-2;
        else if (name == "DISTANCE")
            value = point.distance, precision = 1e-2;
        else
            return "column " + name + " is not compared";
    }
    if (!numeric)
        return expected == field ? "" : name + ": CSV " + field + ", read " + expected;
    if (!Number(field, &number))
        return name + ": not a number: " + field;
    // Half a unit of the last printed digit, and a little for the rounding of the print.
    if (std::fabs(number - value) <= precision * 0.5 + precision * 1e-3)
        return "";
    return name + ": CSV " + field + ", read " + Printed("%.9f", value);
}

} // namespace

std::string CompareWithMtkCsv(const std::vector<LogPointRecord> &points, const std::string &csv) {
    std::istringstream lines(csv);
    std::string line;
    if (!std::getline(lines, line))
        return "no CSV header";
    std::string differences;
    size_t row = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (row >= points.size()) {
            differences += "row " + std::to_string(row + 1) + " missing from the walk\n";
            ++row;
            continue;
        }
        std::vector<std::string> fields = SplitCsvLine(line);
        std::vector<std::string> columns = MtkCsvColumns(points[row].formatMask);
        // Every row ends with a comma.
        if (fields.size() != columns.size() + 1)
            differences += "row " + std::to_string(row + 1) + " has " +
                           std::to_string(fields.size() - 1) + " fields, the format " +
                           std::to_string(columns.size()) + "\n";
        for (size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
            std::string difference = CompareColumn(columns[i], fields[i], points[row], row);
            if (!difference.empty())
                differences += "row " + std::to_string(row + 1) + " " + difference + "\n";
        }
        ++row;
    }
    if (row < points.size())
        differences += std::to_string(points.size() - row) + " points more than the CSV\n";
    return differences;
}

} // namespace conversion_test
