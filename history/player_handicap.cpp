#include "history/player_handicap.h"

#include <map>

#include "history/analysis.h"

namespace zentrav::history {

PlayerHandicap HandicapOfStatistics(const store::Statistics &stats, const ZoneChoice &zones) {
    PlayerHandicap result;
    if (stats.players.size() > 1) {
        std::string names;
        for (size_t i = 0; i < stats.players.size(); ++i) {
            names +=
                (i == 0                          ? ""
                 : i + 1 == stats.players.size() ? " and "
                                                 : ", ") +
                (stats.players[i].empty() ? std::string("rounds nobody named") : stats.players[i]);
        }
        result.refused = "the rounds are of several players (" + names +
                         "): a handicap index is one player's (--player names one)";
        result.index.why = result.refused;
        return result;
    }
    std::map<int32_t, CourseMap> courses;
    std::map<int32_t, std::string> tees;
    for (const store::Course &course : stats.ratedCourses) {
        courses[course.courseId] = CourseWithoutMap(course);
        tees[course.courseId] = course.tees.empty() ? "" : course.tees.front().name;
    }
    std::vector<HandicapRound> played;
    for (const store::RoundRow &row : stats.ratedRounds) {
        auto course = courses.find(row.courseId);
        if (course == courses.end()) {
            continue;
        }
        Round round;
        round.courseId = row.courseId;
        for (const store::HoleRow &kept : row.holes) {
            Hole hole;
            hole.number = kept.hole;
            hole.strokes = kept.strokes;
            round.holes.push_back(hole);
        }
        std::string label =
            "round " + std::to_string(row.id) + " (" + DateOf(zones.of(row), row.startTime) + ")";
        played.push_back(HandicapRoundOf(round, course->second, tees[row.courseId], label));
        result.roundIds.push_back(row.id);
        result.courseIds.push_back(row.courseId);
        result.tees.push_back(tees[row.courseId]);
    }
    result.index = ComputeHandicapIndex(played);
    return result;
}

} // namespace zentrav::history
