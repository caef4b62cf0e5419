// Courses: what a course file gives (name, holes, tees, zone) and what a map gives (its
// bytes, holes, pins), kept together, each course's rounds derived again whenever either
// changes.
#include <map>
#include <string>
#include <utility>

#include "sql_courses.h"
#include "sql_rounds.h"

namespace zentrav::store {

namespace {

void WriteCourseRow(SqlEngine &engine, int32_t courseId, const std::string &name,
                    const std::string &zone) {
    auto row = engine.prepare("INSERT INTO courses (course_id, name, time_zone) VALUES (?, ?, ?) "
                              "ON CONFLICT (course_id) DO UPDATE SET name = excluded.name, "
                              "time_zone = excluded.time_zone");
    row->bind(1, courseId);
    row->bind(2, name);
    if (zone.empty()) {
        row->bindNull(3);
    } else {
        row->bind(3, zone);
    }
    row->step();
}

void WriteHoles(SqlEngine &engine, int32_t courseId, const std::vector<CourseHole> &holes) {
    auto remove = engine.prepare("DELETE FROM course_holes WHERE course_id = ?");
    remove->bind(1, courseId);
    remove->step();
    auto hole = engine.prepare(
        "INSERT INTO course_holes (course_id, hole, par, tee_latitude, tee_longitude, "
        "green_latitude, green_longitude, stroke_index, pin_latitude, pin_longitude) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const CourseHole &h : holes) {
        hole->reset();
        hole->bind(1, courseId);
        hole->bind(2, h.hole);
        hole->bind(3, h.par);
        hole->bind(4, h.teeLatitude);
        hole->bind(5, h.teeLongitude);
        hole->bind(6, h.greenLatitude);
        hole->bind(7, h.greenLongitude);
        hole->bind(8, h.strokeIndex);
        hole->bind(9, h.pinLatitude);
        hole->bind(10, h.pinLongitude);
        hole->step();
    }
}

void WriteTees(SqlEngine &engine, int32_t courseId, const std::vector<TeeSet> &tees) {
    auto remove = engine.prepare("DELETE FROM course_tees WHERE course_id = ?");
    remove->bind(1, courseId);
    remove->step();
    auto tee = engine.prepare(
        "INSERT INTO course_tees (course_id, tee_order, name, course_rating, slope_rating, "
        "front_course_rating, front_slope_rating, back_course_rating, back_slope_rating) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int order = 0;
    for (const TeeSet &t : tees) {
        tee->reset();
        tee->bind(1, courseId);
        tee->bind(2, ++order);
        tee->bind(3, t.name);
        tee->bind(4, t.courseRating);
        tee->bind(5, t.slopeRating);
        tee->bind(6, t.frontCourseRating);
        tee->bind(7, t.frontSlopeRating);
        tee->bind(8, t.backCourseRating);
        tee->bind(9, t.backSlopeRating);
        tee->step();
    }
}

int DeriveCourse(SqlEngine &engine, int32_t courseId, RoundDeriver *deriver) {
    if (deriver == nullptr) {
        return 0;
    }
    return DeriveKeptRounds(
        engine, "SELECT id, course_id FROM rounds WHERE course_id = ? ORDER BY id",
        [courseId](SqlStatement &row) { row.bind(1, courseId); }, *deriver);
}

std::string MapName(const CourseMapRow &map) {
    return "the map of the course ('" + map.origin + "')";
}

} // namespace

int PutCourse(SqlEngine &engine, const Course &course, RoundDeriver *deriver) {
    std::optional<Course> kept = ReadCourse(engine, course.courseId, false);
    std::vector<CourseHole> holes = course.holes;
    std::string name = course.name;
    if (kept && kept->map) {
        // The map's holes stay; the file may add what the map lacks but not change a par.
        std::map<int, CourseHole> mapped;
        for (const CourseHole &hole : kept->holes) {
            mapped[hole.hole] = hole;
        }
        for (const CourseHole &given : course.holes) {
            auto at = mapped.find(given.hole);
            if (at == mapped.end()) {
                throw StoreError(StoreError::kUsage, "hole " + std::to_string(given.hole) +
                                                         " is not on " + MapName(*kept->map) +
                                                         " kept for course " +
                                                         std::to_string(course.courseId));
            }
            if (at->second.par != given.par) {
                throw StoreError(StoreError::kUsage,
                                 "hole " + std::to_string(given.hole) + " has par " +
                                     std::to_string(given.par) + " here and par " +
                                     std::to_string(at->second.par) + " on " + MapName(*kept->map) +
                                     " kept for course " + std::to_string(course.courseId));
            }
            CourseHole &hole = at->second;
            if (given.strokeIndex) {
                hole.strokeIndex = given.strokeIndex;
            }
            if (given.teeLatitude) {
                hole.teeLatitude = given.teeLatitude;
                hole.teeLongitude = given.teeLongitude;
            }
            if (given.greenLatitude) {
                hole.greenLatitude = given.greenLatitude;
                hole.greenLongitude = given.greenLongitude;
            }
        }
        holes.clear();
        for (const auto &entry : mapped) {
            holes.push_back(entry.second);
        }
        if (name.empty()) {
            name = kept->map->name;
        }
    } else if (holes.empty() && kept) {
        holes = kept->holes;
    }
    WriteCourseRow(engine, course.courseId, name, course.timeZone);
    WriteHoles(engine, course.courseId, holes);
    WriteTees(engine, course.courseId, course.tees);
    return DeriveCourse(engine, course.courseId, deriver);
}

MapOutcome PutCourseMap(SqlEngine &engine, int32_t courseId, const CourseMapRow &map,
                        const std::vector<CourseHole> &holes, RoundDeriver *deriver) {
    MapOutcome outcome;
    std::optional<Course> kept = ReadCourse(engine, courseId, false);
    outcome.newCourse = !kept;
    outcome.replaced = kept && kept->map;
    std::string name = kept && !kept->name.empty() ? kept->name : map.name;
    WriteCourseRow(engine, courseId, name, kept ? kept->timeZone : std::string());
    auto remove = engine.prepare("DELETE FROM course_maps WHERE course_id = ?");
    remove->bind(1, courseId);
    remove->step();
    auto add = engine.prepare("INSERT INTO course_maps (course_id, origin, name, imported_at, "
                              "bytes_hash, time_zone, bytes) VALUES (?, ?, ?, ?, ?, ?, ?)");
    add->bind(1, courseId);
    add->bind(2, map.origin);
    add->bind(3, map.name);
    add->bind(4, map.importedAt);
    add->bind(5, map.hash);
    if (map.timeZone.empty()) {
        add->bindNull(6);
    } else {
        add->bind(6, map.timeZone);
    }
    add->bindBlob(7, map.bytes);
    add->step();
    // A stroke index a course file gave stays where the map has none.
    std::map<int, std::optional<int>> given;
    if (kept) {
        for (const CourseHole &hole : kept->holes) {
            given[hole.hole] = hole.strokeIndex;
        }
    }
    std::vector<CourseHole> merged = holes;
    for (CourseHole &hole : merged) {
        auto at = given.find(hole.hole);
        if (!hole.strokeIndex && at != given.end()) {
            hole.strokeIndex = at->second;
        }
    }
    WriteHoles(engine, courseId, merged);
    outcome.roundsDerived = DeriveCourse(engine, courseId, deriver);
    return outcome;
}

std::vector<Course> ReadCourses(SqlEngine &engine) {
    std::vector<int32_t> ids;
    auto row = engine.prepare("SELECT course_id FROM courses ORDER BY course_id");
    while (row->step()) {
        ids.push_back(static_cast<int32_t>(row->integer(0)));
    }
    row.reset();
    std::vector<Course> list;
    for (int32_t id : ids) {
        if (std::optional<Course> course = ReadCourse(engine, id, false)) {
            list.push_back(std::move(*course));
        }
    }
    return list;
}

} // namespace zentrav::store
