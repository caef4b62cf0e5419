// Course files: a small JSON text that names a course and gives its holes' pars, and
// where known their stroke index, tee and green positions, the ratings of its sets of
// tees and its time zone (docs/store.md describes it):
//
//   {
//     "course": 1001,
//     "name": "Seaside Links",
//     "timeZone": "America/Los_Angeles",
//     "tees": [{"name": "white", "courseRating": 71.8, "slopeRating": 127}],
//     "holes": [
//       {"hole": 1, "par": 4, "strokeIndex": 9, "tee": [36.5686, -121.9496],
//        "green": [36.5716, -121.9490]},
//       {"hole": 2, "par": 3}
//     ]
//   }
//
// Everything is checked before anything is kept: bad JSON, an unknown field, a value of
// the wrong kind or an impossible one (a par outside 2 to 7, a hole outside 1 to 18, a
// hole or a stroke index given twice, a latitude beyond 90, a rating out of range, a zone
// the zone database lacks) is refused with its line. The holes may be left out where a
// map of the course gives them.
#ifndef ZENTRAV_HISTORY_COURSE_FILE_H
#define ZENTRAV_HISTORY_COURSE_FILE_H

#include <optional>
#include <string>

#include "store/history_store.h"

namespace zentrav::history {

// Why a file is not a course: "a par of 12 is not possible (2 to 7)" on line 7. The
// reason quotes the file's own text as it is; make it printable before showing it.
struct CourseFileProblem {
    int line = 0;
    std::string reason;
};

// The course, or nothing with the problem.
std::optional<store::Course> ReadCourseFile(const std::string &text, CourseFileProblem &problem);

} // namespace zentrav::history

#endif
