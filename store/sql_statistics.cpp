// The statistics, added up by the database: one row per course and number of holes over
// the rounds' derived figures, one per hole of each, the last rounds of each, and what
// the handicap index needs. Nothing here reads a round's entries.
#include <map>
#include <string>
#include <utility>

#include "sql_columns.h"
#include "sql_rounds.h"
#include "sql_statistics.h"

namespace zentrav::store {

namespace {

constexpr int kTrendRounds = 10;

// A round's figures added up, in the order of their columns: the newest derivation, the
// rounds derived over a map, and the mean proximity instead of sums.
std::string SumsOfFigures() {
    std::string list;
    for (const Column<RoundFigures> &column : RoundFigureColumns()) {
        std::string name = column.name;
        std::string sum;
        if (name == "derivation") {
            sum = "max(r.derivation)";
        } else if (name == "map_hash") {
            sum = "count(r.map_hash)";
        } else if (name == "proximity_metres") {
            sum = "sum(r.proximity_metres * r.proximity_holes) / "
                  "CASE WHEN sum(r.proximity_holes) > 0 THEN sum(r.proximity_holes) END";
        } else {
            sum = "sum(r." + name + ")";
        }
        list += ", " + sum;
    }
    return list;
}

std::map<std::pair<int32_t, int>, size_t> ReadGroups(SqlEngine &engine, const RoundFilter &filter,
                                                     Statistics &stats) {
    const std::string whole = "r.holes_with_par = r.holes_played";
    auto row = engine.prepare(
        "SELECT r.course_id, r.holes_played, max(c.name), max(coalesce(c.time_zone, m.time_zone, "
        "'')), count(*), sum(r.strokes), min(r.strokes), "
        "sum(CASE WHEN " +
        whole +
        " THEN 1 ELSE 0 END), "
        "sum(CASE WHEN " +
        whole +
        " THEN r.strokes ELSE 0 END), "
        "sum(CASE WHEN " +
        whole +
        " THEN r.par_of_holes ELSE 0 END), "
        "min(CASE WHEN " +
        whole +
        " THEN r.strokes - r.par_of_holes END), "
        "count(r.front_strokes), coalesce(sum(r.front_strokes), 0), coalesce(sum(r.front_par), 0), "
        "count(r.back_strokes), coalesce(sum(r.back_strokes), 0), coalesce(sum(r.back_par), 0), "
        "sum(CASE WHEN r.map_hash IS NOT NULL THEN 1 ELSE 0 END), "
        "sum(CASE WHEN r.putt_holes = r.holes_played THEN 1 ELSE 0 END), "
        "sum(CASE WHEN r.putt_holes = r.holes_played THEN r.putts ELSE 0 END), "
        "sum(CASE WHEN r.sg_measured > 0 THEN 1 ELSE 0 END)" +
        SumsOfFigures() +
        " FROM rounds r LEFT JOIN courses c ON c.course_id = r.course_id LEFT JOIN course_maps m "
        "ON m.course_id = r.course_id" +
        ChosenRounds(filter) + " GROUP BY r.course_id, r.holes_played ORDER BY 1, 2");
    BindFilter(*row, filter, 1);
    std::map<std::pair<int32_t, int>, size_t> index;
    while (row->step()) {
        RoundGroup group;
        group.courseId = static_cast<int32_t>(row->integer(0));
        group.holes = static_cast<int>(row->integer(1));
        group.courseName = row->text(2);
        group.courseZone = row->text(3);
        group.rounds = static_cast<int>(row->integer(4));
        group.strokes = static_cast<int>(row->integer(5));
        group.bestStrokes = static_cast<int>(row->integer(6));
        group.roundsWithPar = static_cast<int>(row->integer(7));
        group.strokesWithPar = static_cast<int>(row->integer(8));
        group.parWithPar = static_cast<int>(row->integer(9));
        if (!row->isNull(10)) {
            group.bestToPar = static_cast<int>(row->integer(10));
        }
        group.frontRounds = static_cast<int>(row->integer(11));
        group.frontStrokes = static_cast<int>(row->integer(12));
        group.frontPar = static_cast<int>(row->integer(13));
        group.backRounds = static_cast<int>(row->integer(14));
        group.backStrokes = static_cast<int>(row->integer(15));
        group.backPar = static_cast<int>(row->integer(16));
        group.mappedRounds = static_cast<int>(row->integer(17));
        group.puttRounds = static_cast<int>(row->integer(18));
        group.puttsOfThose = static_cast<int>(row->integer(19));
        group.gainedRounds = static_cast<int>(row->integer(20));
        ReadColumns(*row, 21, RoundFigureColumns(), group.sums);
        stats.rounds += group.rounds;
        stats.strokes += group.strokes;
        stats.holesPlayed += group.rounds * group.holes;
        index[{group.courseId, group.holes}] = stats.groups.size();
        stats.groups.push_back(std::move(group));
    }
    return index;
}

void ReadHoles(SqlEngine &engine, const RoundFilter &filter, Statistics &stats,
               const std::map<std::pair<int32_t, int>, size_t> &groups) {
    auto row = engine.prepare(
        "SELECT r.course_id, r.holes_played, h.hole, count(*), avg(h.strokes), "
        "avg(h.first_shot_metres), max(h.first_shot_metres), count(h.putts), "
        "coalesce(sum(h.putts), 0), coalesce(sum(h.green_in_regulation), 0), "
        "count(h.green_in_regulation), coalesce(sum(h.fairway_hit), 0), count(h.fairway_hit) "
        "FROM holes h JOIN rounds r ON r.id = h.round_id" +
        ChosenRounds(filter) + " GROUP BY r.course_id, r.holes_played, h.hole ORDER BY 1, 2, 3");
    BindFilter(*row, filter, 1);
    // The pars apart: a join per hole row costs more than the whole sum.
    std::map<std::pair<int32_t, int>, int> pars;
    auto par = engine.prepare("SELECT course_id, hole, par FROM course_holes");
    while (par->step()) {
        pars[{static_cast<int32_t>(par->integer(0)), static_cast<int>(par->integer(1))}] =
            static_cast<int>(par->integer(2));
    }
    par.reset();
    while (row->step()) {
        auto group =
            groups.find({static_cast<int32_t>(row->integer(0)), static_cast<int>(row->integer(1))});
        if (group == groups.end()) {
            continue;
        }
        HoleStats hole;
        hole.hole = static_cast<int>(row->integer(2));
        hole.played = static_cast<int>(row->integer(3));
        hole.averageStrokes = row->real(4);
        hole.averageFirstShotMetres = row->optionalReal(5);
        hole.longestFirstShotMetres = row->optionalReal(6);
        auto known = pars.find({static_cast<int32_t>(row->integer(0)), hole.hole});
        if (known != pars.end()) {
            hole.par = known->second;
        }
        hole.puttHoles = static_cast<int>(row->integer(7));
        hole.putts = static_cast<int>(row->integer(8));
        hole.greensHit = static_cast<int>(row->integer(9));
        hole.greensOf = static_cast<int>(row->integer(10));
        hole.fairwaysHit = static_cast<int>(row->integer(11));
        hole.fairwaysOf = static_cast<int>(row->integer(12));
        stats.groups[group->second].holeStats.push_back(hole);
    }
}

void ReadTrends(SqlEngine &engine, const RoundFilter &filter, Statistics &stats,
                const std::map<std::pair<int32_t, int>, size_t> &groups) {
    auto row = engine.prepare(
        "SELECT " + RoundColumns() + RoundJoins() +
        " WHERE r.id IN (SELECT id FROM (SELECT r.id, row_number() OVER (PARTITION BY "
        "r.course_id, r.holes_played ORDER BY coalesce(r.start_time, r.first_entry_time) DESC, "
        "r.id DESC) AS recent FROM rounds r" +
        ChosenRounds(filter) + ") AS chosen WHERE recent <= " + std::to_string(kTrendRounds) +
        ") ORDER BY r.course_id, r.holes_played, " + kRoundOrder);
    BindFilter(*row, filter, 1);
    while (row->step()) {
        RoundRow round = ReadRoundColumns(*row);
        auto group = groups.find({round.courseId, round.holesPlayed});
        if (group != groups.end()) {
            stats.groups[group->second].trend.push_back(std::move(round));
        }
    }
}

void ReadPlayers(SqlEngine &engine, const RoundFilter &filter, Statistics &stats) {
    auto row = engine.prepare("SELECT DISTINCT coalesce(r.player, '') FROM rounds r" +
                              ChosenRounds(filter) + " ORDER BY 1");
    BindFilter(*row, filter, 1);
    while (row->step()) {
        stats.players.push_back(row->text(0));
    }
}

// The rounds of rated courses with their holes, in play order.
void ReadRated(SqlEngine &engine, const RoundFilter &filter, Statistics &stats) {
    std::string where = ChosenRounds(filter);
    where += std::string(where.empty() ? " WHERE " : " AND ") +
             "r.course_id IN (SELECT course_id FROM course_tees)";
    // Only what the index needs of each: a store of years has thousands of them.
    auto rounds = engine.prepare(
        "SELECT r.id, r.course_id, r.first_entry_time, r.start_time, r.holes_played, r.strokes, "
        "coalesce(r.player, ''), coalesce(c.time_zone, m.time_zone, '') FROM rounds r "
        "LEFT JOIN courses c ON c.course_id = r.course_id "
        "LEFT JOIN course_maps m ON m.course_id = r.course_id" +
        where + " ORDER BY " + kRoundOrder);
    BindFilter(*rounds, filter, 1);
    std::map<int64_t, size_t> byId;
    while (rounds->step()) {
        RoundRow round;
        round.id = rounds->integer(0);
        round.courseId = static_cast<int32_t>(rounds->integer(1));
        round.firstEntryTime = static_cast<int32_t>(rounds->integer(2));
        round.startTime = rounds->optionalInteger(3);
        round.holesPlayed = static_cast<int>(rounds->integer(4));
        round.strokes = static_cast<int>(rounds->integer(5));
        round.player = rounds->text(6);
        round.courseZone = rounds->text(7);
        byId[round.id] = stats.ratedRounds.size();
        stats.ratedRounds.push_back(std::move(round));
    }
    rounds.reset();
    if (stats.ratedRounds.empty()) {
        return;
    }
    auto holes = engine.prepare("SELECT h.round_id, h.hole, h.strokes FROM holes h JOIN rounds r "
                                "ON r.id = h.round_id" +
                                where + " ORDER BY h.round_id, h.play_order");
    BindFilter(*holes, filter, 1);
    while (holes->step()) {
        auto at = byId.find(holes->integer(0));
        if (at == byId.end()) {
            continue;
        }
        HoleRow hole;
        hole.hole = static_cast<int>(holes->integer(1));
        hole.strokes = static_cast<int>(holes->integer(2));
        stats.ratedRounds[at->second].holes.push_back(hole);
    }
    holes.reset();
    std::map<int32_t, bool> seen;
    for (const RoundRow &round : stats.ratedRounds) {
        if (seen.emplace(round.courseId, true).second) {
            if (std::optional<Course> course = ReadCourse(engine, round.courseId, false)) {
                stats.ratedCourses.push_back(std::move(*course));
            }
        }
    }
}

} // namespace

Statistics ReadStatistics(SqlEngine &engine, const RoundFilter &filter) {
    Statistics stats;
    std::map<std::pair<int32_t, int>, size_t> groups = ReadGroups(engine, filter, stats);
    if (stats.groups.empty()) {
        return stats;
    }
    ReadHoles(engine, filter, stats, groups);
    ReadTrends(engine, filter, stats, groups);
    ReadPlayers(engine, filter, stats);
    ReadRated(engine, filter, stats);
    return stats;
}

} // namespace zentrav::store
