// The golf analysis of kept rounds: a kept course as the analysis reads it (its map's
// bytes read again, with the course file's tees, zone and stroke indexes), and what the
// store keeps beside each round (the RoundDeriver), derived once when the round is kept
// and again whenever its course changes, so that the statistics add it up in SQL.
#ifndef ZENTRAV_HISTORY_ANALYSIS_H
#define ZENTRAV_HISTORY_ANALYSIS_H

#include <memory>
#include <string>

#include "rounds/course_map.h"
#include "rounds/osm_reader.h"
#include "rounds/rounds.h"
#include "rounds/shot_analysis.h"
#include "store/history_store.h"

namespace zentrav::history {

// The course's map as the analysis uses it, or nullptr where the store keeps none (or
// this build reads no maps). Read once per map and course state in the process.
std::shared_ptr<const CourseMap> MapOfCourse(const store::Course &course);

// The kept course made a map of its own file's holes, pars, stroke indexes and tees, for
// the handicap of a course without a map (no areas: no lies).
CourseMap CourseWithoutMap(const store::Course &course);

// The map as the store keeps it: its holes (number, par, stroke index, the tee's and the
// green's middle, the pin) and the row of its bytes.
std::vector<store::CourseHole> CourseHolesOf(const CourseMap &map);

// A kept round's entries cut again into the one round they are.
Round RoundOfEntries(const std::string &entries);

// What the store keeps of each round, derived over its course (store::RoundDeriver).
store::RoundDeriver &Derivation();

} // namespace zentrav::history

#endif
