// Course files as `zentrav courses import` reads them: anything at all is either a course
// whose every value is possible or a refusal, never a crash, a hang or an exception of
// another kind.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/failure.h"
#include "output/course_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    try {
        zentrav::store::Course course = zentrav::ReadCourseFile(text, "fuzz.json", "courses import");
        if (course.holes.size() > 18)
            abort();
        for (const zentrav::store::CourseHole &hole : course.holes) {
            if (hole.hole < 1 || hole.hole > 18 || hole.par < 2 || hole.par > 7)
                abort();
        }
    } catch (const zentrav::Failure &) {
        // refused: what it says is tested with the tool
    }
    return 0;
}
