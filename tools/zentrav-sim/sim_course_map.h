// The map of the course the simulated rounds are played on, as an OpenStreetMap XML file:
// a leisure=golf_course area (a multipolygon) with its name and time zone, and per hole a
// golf=hole way (ref, par, handicap) from its tee to its pin, the golf=pin node, a tee, a
// round green about the pin, a fairway along the hole (par 4 and 5), rough either side, a
// bunker beside the green and one beside the landing zone, and on two holes a lateral
// water hazard where drives land.
#ifndef ZENTRAV_SIM_COURSE_MAP_H
#define ZENTRAV_SIM_COURSE_MAP_H

#include <string>

namespace sim {

extern const char *const kCourseName;

std::string CourseMapXml(unsigned seed);

} // namespace sim

#endif
