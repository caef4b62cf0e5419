// The golf analysis as JSON documents, for the C interface and the programs alike: a
// course map as read, a round shot by shot, a handicap index. docs/rounds.md shows them.
// Lengths are metres, times ISO 8601 in the zone given; an unknown figure is null.
#ifndef ZENTRAV_ROUNDS_ANALYSIS_JSON_H
#define ZENTRAV_ROUNDS_ANALYSIS_JSON_H

#include <string>

#include "rounds/course_map.h"
#include "rounds/handicap.h"
#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"
#include "rounds/timezone.h"

namespace zentrav {

std::string CourseMapJson(const CourseMap &map);
// Why a map was refused: status, what, where and the file's courses.
std::string MapRefusalJson(const MapResult &result);
std::string RoundAnalysisJson(const RoundFacts &facts, const TimeZone &zone);
std::string HandicapJson(const HandicapIndex &index);

} // namespace zentrav

#endif
