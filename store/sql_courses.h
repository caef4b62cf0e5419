// Courses, their maps and tees; each inside the caller's transaction.
#ifndef ZENTRAV_STORE_SQL_COURSES_H
#define ZENTRAV_STORE_SQL_COURSES_H

#include <vector>

#include "history_store.h"
#include "sql_engine.h"

namespace zentrav::store {

int PutCourse(SqlEngine &engine, const Course &course, RoundDeriver *deriver);
MapOutcome PutCourseMap(SqlEngine &engine, int32_t courseId, const CourseMapRow &map,
                        const std::vector<CourseHole> &holes, RoundDeriver *deriver);
std::vector<Course> ReadCourses(SqlEngine &engine);

} // namespace zentrav::store

#endif
