#include "sql_rounds.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sql_columns.h"

namespace zentrav::store {

namespace {

// The par of a round's holes when the course gives every one of them.
const char kListColumns[] =
    "r.id, r.course_id, c.name, r.first_entry_time, r.start_time, r.end_time, "
    "r.holes_played, r.strokes, "
    "(SELECT CASE WHEN count(ch.par) = r.holes_played THEN sum(ch.par) END FROM holes h "
    "  LEFT JOIN course_holes ch ON ch.course_id = r.course_id AND ch.hole = h.hole "
    "  WHERE h.round_id = r.id), "
    "r.area_offset, d.serial, d.model, r.player, coalesce(c.time_zone, m.time_zone, '')";
constexpr int kListColumnCount = 14;

} // namespace

// The order rounds are listed in; schema step 4 indexes it.
const char kRoundOrder[] = "coalesce(r.start_time, r.first_entry_time), r.id";
const char kNewestFirst[] = "coalesce(r.start_time, r.first_entry_time) DESC, r.id DESC";

const std::string &RoundColumns() {
    static const std::string columns =
        std::string(kListColumns) + ", " + ColumnNames(RoundFigureColumns(), "r.");
    return columns;
}

const char *RoundJoins() {
    return " FROM rounds r JOIN devices d ON d.id = r.device_id"
           " LEFT JOIN courses c ON c.course_id = r.course_id"
           " LEFT JOIN course_maps m ON m.course_id = r.course_id";
}

int RoundColumnCount() {
    return kListColumnCount + static_cast<int>(RoundFigureColumns().size());
}

RoundRow ReadRoundColumns(SqlStatement &row) {
    RoundRow round;
    round.id = row.integer(0);
    round.courseId = static_cast<int32_t>(row.integer(1));
    round.courseName = row.text(2);
    round.firstEntryTime = static_cast<int32_t>(row.integer(3));
    round.startTime = row.optionalInteger(4);
    round.endTime = row.optionalInteger(5);
    round.holesPlayed = static_cast<int>(row.integer(6));
    round.strokes = static_cast<int>(row.integer(7));
    if (!row.isNull(8)) {
        round.par = static_cast<int>(row.integer(8));
    }
    round.areaOffset = row.isNull(9) ? -1 : row.integer(9);
    round.deviceSerial = row.text(10);
    round.deviceModel = row.text(11);
    round.player = row.text(12);
    round.courseZone = row.text(13);
    ReadColumns(row, kListColumnCount, RoundFigureColumns(), round.figures);
    return round;
}

namespace {

// The conditions of a course and a player, which --last counts its rounds within.
std::string ChosenBy(const RoundFilter &filter) {
    std::string where;
    if (filter.courseId) {
        where = " WHERE r.course_id = ?";
    }
    if (filter.player) {
        where += std::string(where.empty() ? " WHERE" : " AND") + " r.player = ?";
    }
    return where;
}

} // namespace

std::string ChosenRounds(const RoundFilter &filter) {
    std::string where = ChosenBy(filter);
    auto condition = [&where](const std::string &text) {
        where += std::string(where.empty() ? " WHERE " : " AND ") + text;
    };
    if (filter.startFrom) {
        condition("r.start_time >= ?");
    }
    if (filter.startBefore) {
        condition("r.start_time < ?");
    }
    if (filter.last) {
        condition("r.id IN (SELECT r.id FROM rounds r" + ChosenBy(filter) + " ORDER BY " +
                  kNewestFirst + " LIMIT ?)");
    }
    return where;
}

int BindFilter(SqlStatement &statement, const RoundFilter &filter, int first) {
    int index = first;
    auto chosenBy = [&] {
        if (filter.courseId) {
            statement.bind(index++, *filter.courseId);
        }
        if (filter.player) {
            statement.bind(index++, *filter.player);
        }
    };
    chosenBy();
    if (filter.startFrom) {
        statement.bind(index++, *filter.startFrom);
    }
    if (filter.startBefore) {
        statement.bind(index++, *filter.startBefore);
    }
    if (filter.last) {
        chosenBy();
        statement.bind(index++, *filter.last);
    }
    return index;
}

std::optional<Course> ReadCourse(SqlEngine &engine, int32_t courseId, bool withBytes) {
    auto row = engine.prepare(std::string("SELECT c.name, c.time_zone, m.origin, m.name, "
                                          "m.imported_at, m.bytes_hash, m.time_zone, ") +
                              (withBytes ? "m.bytes" : "NULL") +
                              " FROM courses c LEFT JOIN course_maps m ON m.course_id = "
                              "c.course_id WHERE c.course_id = ?");
    row->bind(1, courseId);
    if (!row->step()) {
        return std::nullopt;
    }
    Course course;
    course.courseId = courseId;
    course.name = row->text(0);
    course.timeZone = row->text(1);
    if (!row->isNull(2)) {
        CourseMapRow map;
        map.origin = row->text(2);
        map.name = row->text(3);
        map.importedAt = row->integer(4);
        map.hash = row->integer(5);
        map.timeZone = row->text(6);
        map.bytes = row->blob(7);
        course.map = std::move(map);
    }
    row.reset();
    auto holes = engine.prepare(
        "SELECT hole, par, tee_latitude, tee_longitude, green_latitude, green_longitude, "
        "stroke_index, pin_latitude, pin_longitude FROM course_holes WHERE course_id = ? "
        "ORDER BY hole");
    holes->bind(1, courseId);
    while (holes->step()) {
        CourseHole hole;
        hole.hole = static_cast<int>(holes->integer(0));
        hole.par = static_cast<int>(holes->integer(1));
        hole.teeLatitude = holes->optionalReal(2);
        hole.teeLongitude = holes->optionalReal(3);
        hole.greenLatitude = holes->optionalReal(4);
        hole.greenLongitude = holes->optionalReal(5);
        if (!holes->isNull(6)) {
            hole.strokeIndex = static_cast<int>(holes->integer(6));
        }
        hole.pinLatitude = holes->optionalReal(7);
        hole.pinLongitude = holes->optionalReal(8);
        course.holes.push_back(hole);
    }
    holes.reset();
    auto tees = engine.prepare(
        "SELECT name, course_rating, slope_rating, front_course_rating, front_slope_rating, "
        "back_course_rating, back_slope_rating FROM course_tees WHERE course_id = ? "
        "ORDER BY tee_order");
    tees->bind(1, courseId);
    while (tees->step()) {
        TeeSet tee;
        tee.name = tees->text(0);
        tee.courseRating = tees->real(1);
        tee.slopeRating = tees->real(2);
        tee.frontCourseRating = tees->optionalReal(3);
        tee.frontSlopeRating = tees->optionalReal(4);
        tee.backCourseRating = tees->optionalReal(5);
        tee.backSlopeRating = tees->optionalReal(6);
        course.tees.push_back(tee);
    }
    return course;
}

std::optional<RoundRow> ReadRound(SqlEngine &engine, int64_t id, bool withCourse) {
    auto row = engine.prepare("SELECT " + RoundColumns() + ", r.entries" + RoundJoins() +
                              " WHERE r.id = ?");
    row->bind(1, id);
    if (!row->step()) {
        return std::nullopt;
    }
    RoundRow round = ReadRoundColumns(*row);
    round.entries = row->blob(RoundColumnCount());
    row.reset();
    auto holes = engine.prepare(
        "SELECT h.hole, h.strokes, h.first_time, h.last_time, h.first_shot_metres, ch.par, "
        "ch.stroke_index, " +
        ColumnNames(HoleFigureColumns(), "h.") +
        " FROM holes h JOIN rounds r ON r.id = h.round_id LEFT JOIN course_holes ch ON "
        "ch.course_id = r.course_id AND ch.hole = h.hole WHERE h.round_id = ? "
        "ORDER BY h.play_order");
    holes->bind(1, id);
    while (holes->step()) {
        HoleRow hole;
        hole.hole = static_cast<int>(holes->integer(0));
        hole.strokes = static_cast<int>(holes->integer(1));
        hole.firstTime = holes->optionalInteger(2);
        hole.lastTime = holes->optionalInteger(3);
        hole.firstShotMetres = holes->optionalReal(4);
        if (!holes->isNull(5)) {
            hole.par = static_cast<int>(holes->integer(5));
        }
        if (!holes->isNull(6)) {
            hole.strokeIndex = static_cast<int>(holes->integer(6));
        }
        ReadColumns(*holes, 7, HoleFigureColumns(), hole.figures);
        round.holes.push_back(hole);
    }
    holes.reset();
    auto positions = engine.prepare("SELECT play_order, " + ColumnNames(PositionColumns()) +
                                    " FROM positions WHERE round_id = ? ORDER BY entry");
    positions->bind(1, id);
    while (positions->step()) {
        size_t order = static_cast<size_t>(positions->integer(0));
        if (order < 1 || order > round.holes.size()) {
            continue;
        }
        PositionRow position;
        ReadColumns(*positions, 1, PositionColumns(), position);
        round.holes[order - 1].positions.push_back(position);
    }
    positions.reset();
    std::optional<Course> course;
    if (withCourse && (course = ReadCourse(engine, round.courseId, true))) {
        round.course = std::make_shared<const Course>(std::move(*course));
    }
    return round;
}

void DeriveKeptRound(SqlEngine &engine, int64_t id, RoundDeriver &deriver, const Course *course) {
    std::optional<RoundRow> round = ReadRound(engine, id, false);
    if (!round) {
        return;
    }
    deriver.derive(*round, course);
    auto figures =
        engine.prepare("UPDATE rounds SET " + Assignments(RoundFigureColumns()) + " WHERE id = ?");
    int next = BindColumns(*figures, 1, RoundFigureColumns(), round->figures);
    figures->bind(next, id);
    figures->step();
    figures.reset();
    auto hole = engine.prepare("UPDATE holes SET " + Assignments(HoleFigureColumns()) +
                               " WHERE round_id = ? AND play_order = ?");
    // Only the derived columns of a position change.
    const Columns<PositionRow> &all = PositionColumns();
    Columns<PositionRow> derived;
    for (const Column<PositionRow> &column : all) {
        static const std::string kRecorded = " time latitude longitude valid hole seq strokes "
                                             "shot_metres ";
        if (kRecorded.find(" " + std::string(column.name) + " ") == std::string::npos) {
            derived.push_back(column);
        }
    }
    auto position = engine.prepare("UPDATE positions SET " + Assignments(derived) +
                                   " WHERE round_id = ? AND entry = ?");
    int64_t entry = 0;
    for (size_t order = 0; order < round->holes.size(); ++order) {
        const HoleRow &h = round->holes[order];
        hole->reset();
        int at = BindColumns(*hole, 1, HoleFigureColumns(), h.figures);
        hole->bind(at, id);
        hole->bind(at + 1, static_cast<int64_t>(order + 1));
        hole->step();
        for (const PositionRow &p : h.positions) {
            position->reset();
            int index = BindColumns(*position, 1, derived, p);
            position->bind(index, id);
            position->bind(index + 1, entry++);
            position->step();
        }
    }
}

int DeriveKeptRounds(SqlEngine &engine, const std::string &query,
                     const std::function<void(SqlStatement &)> &bind, RoundDeriver &deriver) {
    std::vector<std::pair<int64_t, int32_t>> ids;
    auto row = engine.prepare(query);
    bind(*row);
    while (row->step()) {
        ids.emplace_back(row->integer(0), static_cast<int32_t>(row->integer(1)));
    }
    row.reset();
    std::map<int32_t, std::optional<Course>> courses;
    for (const auto &[id, courseId] : ids) {
        auto known = courses.find(courseId);
        if (known == courses.end()) {
            known = courses.emplace(courseId, ReadCourse(engine, courseId, true)).first;
        }
        DeriveKeptRound(engine, id, deriver, known->second ? &*known->second : nullptr);
    }
    return static_cast<int>(ids.size());
}

} // namespace zentrav::store
