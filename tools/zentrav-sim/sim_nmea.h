// The receiver's periodic output in application mode: RMC, GGA, GSA and GSV sentences.
#ifndef ZENTRAV_SIM_NMEA_H
#define ZENTRAV_SIM_NMEA_H

#include <ctime>
#include <string>
#include <vector>

namespace sim {

// The sentences (framed, with CR LF) of fix number `fix` at UTC time `utc`. rates are
// the $PMTK314 output rates (index 1 RMC, 3 GGA, 4 GSA, 5 GSV): a sentence goes out on
// every rate-th fix. With valid false the receiver reports no fix (status "V").
std::vector<std::string> NmeaFix(std::time_t utc, unsigned fix, double latitude, double longitude,
                                 bool valid, const std::vector<int> &rates);

} // namespace sim

#endif
