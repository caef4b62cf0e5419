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
#ifndef ZENTRAV_COURSE_FILE_H
#define ZENTRAV_COURSE_FILE_H

#include <string>

#include "store/history_store.h"

namespace zentrav {

// A usage Failure (exit status 2) "courses import: FILE line 7: a par of 12 is not
// possible (2 to 7)" for anything wrong.
store::Course ReadCourseFile(const std::string &text, const std::string &shownName,
                             const std::string &operation);

} // namespace zentrav

#endif
