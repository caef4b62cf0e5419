// What the handles of the C interface (include/ZentravRounds.h) hold.
#ifndef ZENTRAV_ROUNDS_ZENTRAVROUNDS_HANDLES_H
#define ZENTRAV_ROUNDS_ZENTRAVROUNDS_HANDLES_H

#include "rounds/course_map.h"
#include "rounds/rounds.h"

struct ZentravRoundsFile {
    zentrav::RecordRounds rounds;
};

struct ZentravCourseMap {
    zentrav::CourseMap map;
};

// A copy of `text` for the host, freed with ZentravRoundsFree; nullptr without memory.
namespace zentrav {
char *HostText(const std::string &text, size_t *length);
}

#endif
