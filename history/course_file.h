// Course files: a small JSON text that names a course and gives its holes' pars, and
// where known their tee and green positions (docs/store.md describes it):
//
//   {
//     "course": 1001,
//     "name": "Seaside Links",
//     "holes": [
//       {"hole": 1, "par": 4, "tee": [36.5686, -121.9496], "green": [36.5716, -121.9490]},
//       {"hole": 2, "par": 3}
//     ]
//   }
//
// Everything is checked before anything is kept: bad JSON, an unknown field, a value of
// the wrong kind or an impossible one (a par outside 2 to 7, a hole outside 1 to 18, a
// hole given twice, a latitude beyond 90) is refused with its line.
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
