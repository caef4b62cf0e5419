#include "history/history_json.h"

#include <utility>

#include "history/history_text.h"
#include "rounds/gpx.h"

namespace zentrav::history {

namespace {

Json TimeJson(const TimeZone &zone, const std::optional<int64_t> &moment) {
    if (!moment) {
        return nullptr;
    }
    std::string text = IsoTime(zone, *moment);
    return text == "-" ? Json(nullptr) : Json(text);
}

Json OptionalJson(const std::optional<double> &value, int decimals) {
    return value ? Json(CRounded(*value, decimals)) : Json(nullptr);
}

template <typename T> Json OptionalJson(const std::optional<T> &value) {
    return value ? Json(*value) : Json(nullptr);
}

Json ShotJson(const TimeZone &zone, const Position &position) {
    std::string problem = position.problem();
    // What has an impossible time says nothing of its place: it is shown as recorded.
    bool placeShown = problem != "impossible position";
    return {{"stroke", position.seq},
            {"time", position.timeOk ? TimeJson(zone, position.time) : Json(nullptr)},
            {"latitude", placeShown ? Json(CRounded(position.latitude, 6)) : Json(nullptr)},
            {"longitude", placeShown ? Json(CRounded(position.longitude, 6)) : Json(nullptr)},
            {"valid", position.valid},
            {"fix", position.fix},
            {"metres", OptionalJson(position.shotMetres, 1)},
            {"yards", position.shotMetres ? Json(CRounded(*position.shotMetres / kMetresPerYard, 1))
                                          : Json(nullptr)},
            {"problem", problem.empty() ? Json(nullptr) : Json(problem)}};
}

} // namespace

std::string JsonText(const Json &value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json RoundListEntryJson(const TimeZone &zone, const store::RoundRow &round) {
    return {{"id", round.id},
            {"date", round.startTime ? Json(DateOf(zone, round.startTime)) : Json(nullptr)},
            {"start", TimeJson(zone, round.startTime)},
            {"end", TimeJson(zone, round.endTime)},
            {"courseId", round.courseId},
            {"course", round.courseName.empty() ? Json(nullptr) : Json(round.courseName)},
            {"holesPlayed", round.holesPlayed},
            {"totalStrokes", round.strokes},
            {"par", OptionalJson(round.par)},
            {"toPar", OptionalJson(ToPar(round))},
            {"device", {{"serial", round.deviceSerial}, {"model", round.deviceModel}}},
            {"player", round.player.empty() ? Json(nullptr) : Json(round.player)}};
}

Json RoundScorecardJson(const TimeZone &zone, const KeptRound &kept) {
    Json value = RoundListEntryJson(zone, kept.row);
    const RoundContext &context = kept.round.context;
    Json holes = Json::array();
    std::optional<std::pair<int, double>> longest;
    for (const Hole &hole : kept.round.round.holes) {
        Json shots = Json::array();
        for (const Position &position : hole.positions) {
            shots.push_back(ShotJson(zone, position));
        }
        auto par = context.pars.find(hole.number);
        holes.push_back({{"hole", hole.number},
                         {"par", par != context.pars.end() ? Json(par->second) : Json(nullptr)},
                         {"strokes", hole.strokes},
                         {"firstTime", TimeJson(zone, hole.firstTime)},
                         {"lastTime", TimeJson(zone, hole.lastTime)},
                         {"shots", shots}});
        std::optional<double> first = FirstShotMetres(hole);
        if (first && (!longest || *first > longest->second)) {
            longest = std::make_pair(hole.number, *first);
        }
    }
    value["longestFirstShot"] =
        longest ? Json({{"metres", CRounded(longest->second, 1)},
                        {"yards", CRounded(longest->second / kMetresPerYard, 1)},
                        {"hole", longest->first}})
                : Json(nullptr);
    value["holes"] = holes;
    return value;
}

Json StatisticsJson(const TimeZone &zone, const store::Statistics &stats,
                    const store::RoundFilter &filter) {
    double perHole = stats.holesPlayed > 0 ? double(stats.strokes) / stats.holesPlayed : 0;
    Json holes = Json::array();
    for (const store::HoleStats &hole : stats.holes) {
        holes.push_back({{"hole", hole.hole},
                         {"par", OptionalJson(hole.par)},
                         {"played", hole.played},
                         {"averageStrokes", CRounded(hole.averageStrokes, 2)},
                         {"averageFirstShotMetres", OptionalJson(hole.averageFirstShotMetres, 1)},
                         {"longestFirstShotMetres", OptionalJson(hole.longestFirstShotMetres, 1)}});
    }
    Json trend = Json::array();
    for (const store::TrendPoint &point : stats.trend) {
        trend.push_back(
            {{"id", point.roundId},
             {"date", point.startTime ? Json(DateOf(zone, point.startTime)) : Json(nullptr)},
             {"totalStrokes", point.strokes},
             {"toPar", OptionalJson(point.toPar)}});
    }
    return {{"courseId", OptionalJson(filter.courseId)},
            {"player", OptionalJson(filter.player)},
            {"last", OptionalJson(filter.last)},
            {"rounds", stats.rounds},
            {"holesPlayed", stats.holesPlayed},
            {"totalStrokes", stats.strokes},
            {"bestStrokes", OptionalJson(stats.bestStrokes)},
            {"averageStrokes", OptionalJson(stats.averageStrokes, 2)},
            {"roundsWithPar", stats.roundsWithPar},
            {"bestToPar", OptionalJson(stats.bestToPar)},
            {"averageToPar", OptionalJson(stats.averageToPar, 2)},
            {"strokesPerHole", stats.holesPlayed ? Json(CRounded(perHole, 2)) : Json(nullptr)},
            {"holes", holes},
            {"trend", trend}};
}

Json RoundsDocument(const std::string &shownStore, const TimeZone &zone,
                    const std::vector<store::RoundRow> &rounds) {
    Json list = Json::array();
    for (const store::RoundRow &round : rounds) {
        list.push_back(RoundListEntryJson(zone, round));
    }
    return {{"store", shownStore}, {"zone", ZoneName(zone)}, {"rounds", list}};
}

Json ScorecardDocument(const TimeZone &zone, const KeptRound &round) {
    Json value = RoundScorecardJson(zone, round);
    value["zone"] = ZoneName(zone);
    return value;
}

Json StatisticsDocument(const std::string &shownStore, const TimeZone &zone,
                        const store::Statistics &stats, const store::RoundFilter &filter) {
    Json value = {{"store", shownStore}};
    value.update(StatisticsJson(zone, stats, filter));
    return value;
}

Json CoursesDocument(const std::vector<store::Course> &courses) {
    Json list = Json::array();
    for (const store::Course &course : courses) {
        Json holes = Json::array();
        for (const store::CourseHole &hole : course.holes) {
            Json h = {{"hole", hole.hole}, {"par", hole.par}};
            if (hole.teeLatitude) {
                h["tee"] = {*hole.teeLatitude, *hole.teeLongitude};
            }
            if (hole.greenLatitude) {
                h["green"] = {*hole.greenLatitude, *hole.greenLongitude};
            }
            holes.push_back(h);
        }
        list.push_back({{"course", course.courseId}, {"name", course.name}, {"holes", holes}});
    }
    return {{"courses", list}};
}

} // namespace zentrav::history
