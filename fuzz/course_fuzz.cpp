// Course files as `zentrav courses import` reads them: anything at all is either a course
// whose every value is possible or a refusal with its line and reason, never a crash, a
// hang or an exception.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "history/course_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    zentrav::history::CourseFileProblem problem;
    std::optional<zentrav::store::Course> course = zentrav::history::ReadCourseFile(text, problem);
    if (!course) {
        // refused: what it says is tested with the tool
        if (problem.line < 1 || problem.reason.empty())
            abort();
        return 0;
    }
    if (course->holes.size() > 18)
        abort();
    for (const zentrav::store::CourseHole &hole : course->holes) {
        if (hole.hole < 1 || hole.hole > 18 || hole.par < 2 || hole.par > 7)
            abort();
    }
    return 0;
}
