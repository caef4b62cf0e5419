#include "sim_nmea.h"

#include "sim_framing.h"

#include <cmath>
#include <cstdio>

namespace sim {

namespace {

bool Due(const std::vector<int> &rates, size_t index, unsigned fix) {
    return index < rates.size() && rates[index] > 0 &&
           fix % static_cast<unsigned>(rates[index]) == 0;
}

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
std::string Coordinate(double degrees, bool latitude) {
    char hemisphere = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    double a = std::fabs(degrees);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole, minutes,
                  hemisphere);
    return buf;
}

} // namespace

std::vector<std::string> NmeaFix(std::time_t utc, unsigned fix, double latitude, double longitude,
                                 bool valid, const std::vector<int> &rates) {
    std::tm t{};
    gmtime_r(&utc, &t);
    char clock[40], date[40];
    std::snprintf(clock, sizeof clock, "%02d%02d%02d.000", t.tm_hour, t.tm_min, t.tm_sec);
    std::snprintf(date, sizeof date, "%02d%02d%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100);
    std::vector<std::string> out;
    std::string lat = Coordinate(latitude, true), lon = Coordinate(longitude, false);
    if (Due(rates, 1, fix)) {
        std::string body = std::string("GPRMC,") + clock + (valid ? ",A," : ",V,");
        body += valid ? lat + "," + lon + ",0.42,87.15," : ",,,,0.00,0.00,";
        body += std::string(date) + ",,," + (valid ? "A" : "N");
        out.push_back(MakeSentence(body));
    }
    if (Due(rates, 3, fix)) {
        std::string body = std::string("GPGGA,") + clock + ",";
        body += valid ? lat + "," + lon + ",1,08,1.01,12.4,M,-25.1,M,," : ",,,,0,00,99.99,,M,,M,,";
        out.push_back(MakeSentence(body));
    }
    if (Due(rates, 4, fix)) {
        out.push_back(MakeSentence(valid ? "GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.72,1.01,1.39"
                                         : "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"));
    }
    if (Due(rates, 5, fix)) {
        out.push_back(MakeSentence("GPGSV,2,1,08,04,63,041,43,05,41,296,40,09,12,171,35,12,25,"
                                   "078,38"));
        out.push_back(MakeSentence("GPGSV,2,2,08,24,16,132,33,25,71,262,45,29,49,203,42,31,07,"
                                   "320,30"));
    }
    return out;
}

} // namespace sim
