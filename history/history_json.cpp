#include "history/history_json.h"

#include <map>
#include <utility>

#include "history/history_text.h"
#include "history/player_handicap.h"
#include "rounds/analysis_values.h"
#include "rounds/gpx.h"
#include "rounds/strokes_gained.h"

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

Json TextJson(const std::string &text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

// A mean, to `decimals`; nothing of nothing.
Json Mean(double sum, long count, int decimals = 2) {
    return count > 0 ? Json(CRounded(sum / count, decimals)) : Json(nullptr);
}

// {"hit": 8, "of": 18, "percent": 44.4}, with the key of what was made.
Json Chances(int made, int of, const char *key) {
    return {{key, made}, {"of", of}, {"percent", Mean(100.0 * made, of, 1)}};
}

Json ShotJson(const TimeZone &zone, const Position &position, const ShotFacts *facts) {
    std::string problem = position.problem();
    // What has an impossible time says nothing of its place: it is shown as recorded.
    bool placeShown = problem != "impossible position";
    Json shot = {{"stroke", position.seq},
                 {"time", position.timeOk ? TimeJson(zone, position.time) : Json(nullptr)},
                 {"latitude", placeShown ? Json(CRounded(position.latitude, 6)) : Json(nullptr)},
                 {"longitude", placeShown ? Json(CRounded(position.longitude, 6)) : Json(nullptr)},
                 {"valid", position.valid},
                 {"fix", position.fix},
                 {"metres", OptionalJson(position.shotMetres, 1)},
                 {"yards", position.shotMetres
                               ? Json(CRounded(*position.shotMetres / kMetresPerYard, 1))
                               : Json(nullptr)},
                 {"problem", problem.empty() ? Json(nullptr) : Json(problem)}};
    if (facts != nullptr) {
        const Json analysed = ShotAnalysisValue(*facts);
        for (const auto &[key, value] : analysed.items()) {
            if (key != "stroke" && key != "entry" && key != "latitude" && key != "longitude") {
                shot[key] = value;
            }
        }
    }
    return shot;
}

// The part of a round's row that the figures kept beside it give: its score against par
// over the holes whose par is known.
std::optional<int> ToParOfFigures(const store::RoundRow &round) {
    const store::RoundFigures &f = round.figures;
    if (f.derivation == 0 || f.holesWithPar != round.holesPlayed || f.holesWithPar == 0) {
        return std::nullopt;
    }
    return f.strokesOnThoseHoles - f.parOfThoseHoles;
}

Json GainedJson(const store::GainedRow &gained, int rounds) {
    Json out = Json::object();
    std::optional<double> total;
    for (const auto &part :
         {gained.offTheTee, gained.approach, gained.aroundTheGreen, gained.putting}) {
        if (part) {
            total = total.value_or(0) + *part;
        }
    }
    auto per = [rounds](const std::optional<double> &value) {
        return value && rounds > 0 ? Json(CRounded(*value / rounds, 3)) : Json(nullptr);
    };
    out["total"] = per(total);
    out["offTheTee"] = per(gained.offTheTee);
    out["approach"] = per(gained.approach);
    out["aroundTheGreen"] = per(gained.aroundTheGreen);
    out["putting"] = per(gained.putting);
    return out;
}

Json TrendJson(const ZoneChoice &zones, const store::RoundRow &round,
               const std::map<int64_t, const ScoreRecord *> &differentials) {
    const store::RoundFigures &f = round.figures;
    bool mapped = f.mapHash.has_value();
    auto differential = differentials.find(round.id);
    return {
        {"id", round.id},
        {"date", round.startTime ? Json(DateOf(zones.of(round), round.startTime)) : Json(nullptr)},
        {"totalStrokes", round.strokes},
        {"toPar", OptionalJson(ToParOfFigures(round))},
        {"putts", mapped && f.puttHoles == round.holesPlayed ? Json(f.putts) : Json(nullptr)},
        {"greensInRegulation", mapped ? Chances(f.greensHit, f.greensOf, "hit") : Json(nullptr)},
        {"fairways", mapped ? Chances(f.fairwaysHit, f.fairwaysOf, "hit") : Json(nullptr)},
        {"proximityMetres", OptionalJson(f.proximityMetres, 2)},
        {"strokesGained", f.gained.measured > 0 ? GainedJson(f.gained, 1)["total"] : Json(nullptr)},
        {"strokesGainedByCategory",
         f.gained.measured > 0 ? GainedJson(f.gained, 1) : Json(nullptr)},
        {"differential", differential != differentials.end()
                             ? OptionalJson(differential->second->differential)
                             : Json(nullptr)}};
}

Json ScoringJson(const store::RoundGroup &group) {
    const store::RoundFigures &sums = group.sums;
    auto nine = [](int rounds, int strokes, int par) -> Json {
        return {{"rounds", rounds},
                {"averageStrokes", Mean(strokes, rounds)},
                {"averageToPar", Mean(strokes - par, rounds)}};
    };
    auto byPar = [](int holes, int strokes) -> Json {
        return {{"holes", holes}, {"averageStrokes", Mean(strokes, holes)}};
    };
    return {{"averageStrokes", Mean(group.strokes, group.rounds)},
            {"bestStrokes", group.rounds > 0 ? Json(group.bestStrokes) : Json(nullptr)},
            {"strokesPerHole", Mean(group.strokes, static_cast<long>(group.rounds) * group.holes)},
            {"roundsWithPar", group.roundsWithPar},
            {"averageToPar", Mean(group.strokesWithPar - group.parWithPar, group.roundsWithPar)},
            {"bestToPar", OptionalJson(group.bestToPar)},
            {"frontNine", nine(group.frontRounds, group.frontStrokes, group.frontPar)},
            {"backNine", nine(group.backRounds, group.backStrokes, group.backPar)},
            {"holesWithPar", sums.holesWithPar},
            {"eaglesOrBetter", sums.eaglesOrBetter},
            {"birdies", sums.birdies},
            {"pars", sums.pars},
            {"bogeys", sums.bogeys},
            {"doubleBogeysOrWorse", sums.doubleBogeysOrWorse},
            {"par3", byPar(sums.par3Holes, sums.par3Strokes)},
            {"par4", byPar(sums.par4Holes, sums.par4Strokes)},
            {"par5", byPar(sums.par5Holes, sums.par5Strokes)}};
}

Json HoleStatsJson(const store::HoleStats &hole) {
    return {{"hole", hole.hole},
            {"par", OptionalJson(hole.par)},
            {"played", hole.played},
            {"averageStrokes", CRounded(hole.averageStrokes, 2)},
            {"averageToPar",
             hole.par ? Json(CRounded(hole.averageStrokes - *hole.par, 2)) : Json(nullptr)},
            {"averageFirstShotMetres", OptionalJson(hole.averageFirstShotMetres, 1)},
            {"longestFirstShotMetres", OptionalJson(hole.longestFirstShotMetres, 1)},
            {"averagePutts", Mean(hole.putts, hole.puttHoles)},
            {"greensInRegulation", Chances(hole.greensHit, hole.greensOf, "hit")},
            {"fairways", Chances(hole.fairwaysHit, hole.fairwaysOf, "hit")}};
}

// What the handicap index needs of a course: a rated set of tees.
Json CourseHandicapJson(const store::RoundGroup &group, const store::Statistics &stats) {
    for (const store::Course &course : stats.ratedCourses) {
        if (course.courseId == group.courseId && !course.tees.empty()) {
            const store::TeeSet &tee = course.tees.front();
            return {{"tees", tee.name},
                    {"courseRating", tee.courseRating},
                    {"slopeRating", tee.slopeRating},
                    {"why", nullptr}};
        }
    }
    return {{"tees", nullptr},
            {"courseRating", nullptr},
            {"slopeRating", nullptr},
            {"why", "no course rating and slope rating for course " +
                        std::to_string(group.courseId) +
                        ": its course file gives them (\"tees\")"}};
}

Json GroupJson(const ZoneChoice &zones, const store::RoundGroup &group,
               const store::Statistics &stats,
               const std::map<int64_t, const ScoreRecord *> &differentials) {
    const store::RoundFigures &sums = group.sums;
    Json holes = Json::array();
    for (const store::HoleStats &hole : group.holeStats) {
        holes.push_back(HoleStatsJson(hole));
    }
    Json trend = Json::array();
    for (const store::RoundRow &round : group.trend) {
        trend.push_back(TrendJson(zones, round, differentials));
    }
    return {{"courseId", group.courseId},
            {"course", TextJson(group.courseName)},
            {"holes", group.holes},
            {"zone", zones.asked ? ZoneName(*zones.asked) : ZoneName(zones.of(group.courseZone))},
            {"rounds", group.rounds},
            {"mappedRounds", group.mappedRounds},
            {"scoring", ScoringJson(group)},
            {"putting",
             {{"rounds", group.puttRounds},
              {"puttsPerRound", Mean(group.puttsOfThose, group.puttRounds)},
              {"holes", sums.puttHoles},
              {"puttsPerHole", Mean(sums.putts, sums.puttHoles)},
              {"greensHit", sums.greensHit},
              {"puttsPerGreenInRegulation", Mean(sums.puttsOnGreensHit, sums.greensHit)}}},
            {"greensInRegulation", Chances(sums.greensHit, sums.greensOf, "hit")},
            {"fairways", Chances(sums.fairwaysHit, sums.fairwaysOf, "hit")},
            {"proximityMetres", OptionalJson(sums.proximityMetres, 2)},
            {"proximityHoles", sums.proximityHoles},
            {"upAndDowns", Chances(sums.upAndDownsMade, sums.upAndDownsOf, "made")},
            {"sandSaves", Chances(sums.sandSavesMade, sums.sandSavesOf, "made")},
            {"strokesGained",
             {{"baseline", FindBaseline("")->name},
              {"rounds", group.gainedRounds},
              {"perRound", GainedJson(sums.gained, group.gainedRounds)}}},
            {"excludedPositions", sums.excludedPositions},
            {"handicap", CourseHandicapJson(group, stats)},
            {"holeStats", holes},
            {"trend", trend}};
}

Json HandicapDocumentJson(const PlayerHandicap &handicap, const store::Statistics &stats) {
    const HandicapIndex &index = handicap.index;
    // The rounds of the most recent 20 differentials, which the index is taken from; the
    // earlier ones only counted (a store of years would list thousands).
    size_t first = index.records.size();
    for (int differentials = 0; first > 0 && differentials < 20;) {
        differentials += index.records[--first].differential.has_value();
    }
    Json rounds = Json::array();
    for (size_t i = first; i < index.records.size(); ++i) {
        const ScoreRecord &record = index.records[i];
        rounds.push_back({{"id", handicap.roundIds[i]},
                          {"round", record.label},
                          {"courseId", handicap.courseIds[i]},
                          {"tees", handicap.tees[i]},
                          {"holes", record.holes},
                          {"grossScore", record.grossScore},
                          {"adjustedGrossScore", OptionalJson(record.adjustedGrossScore)},
                          {"courseRating", OptionalJson(record.courseRating)},
                          {"slopeRating", OptionalJson(record.slopeRating)},
                          {"courseHandicap", OptionalJson(record.courseHandicap)},
                          {"nineHoleDifferential", OptionalJson(record.nineHoleDifferential)},
                          {"differential", OptionalJson(record.differential)},
                          {"used", record.used},
                          {"note", record.note}});
    }
    Json player = stats.players.size() == 1 && !stats.players.front().empty()
                      ? Json(stats.players.front())
                      : Json(nullptr);
    return {{"player", player},
            {"rules", kHandicapRules},
            {"handicapIndex", OptionalJson(index.index)},
            {"why", TextJson(index.index ? "" : index.why)},
            {"differentials", index.differentials},
            {"lowestUsed", index.lowestUsed},
            {"adjustment", index.adjustment},
            {"notApplied", "the playing conditions calculation, the soft and hard caps and the "
                           "exceptional score reduction (they need the records of a "
                           "handicapping authority)"},
            {"earlierRounds", first},
            {"rounds", rounds}};
}

} // namespace

std::string JsonText(const Json &value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json RoundListEntryJson(const ZoneChoice &zones, const store::RoundRow &round) {
    TimeZone zone = zones.of(round);
    return {{"id", round.id},
            {"date", round.startTime ? Json(DateOf(zone, round.startTime)) : Json(nullptr)},
            {"start", TimeJson(zone, round.startTime)},
            {"end", TimeJson(zone, round.endTime)},
            {"zone", ZoneName(zone)},
            {"courseId", round.courseId},
            {"course", round.courseName.empty() ? Json(nullptr) : Json(round.courseName)},
            {"holesPlayed", round.holesPlayed},
            {"totalStrokes", round.strokes},
            {"par", OptionalJson(round.par)},
            {"toPar", OptionalJson(ToPar(round))},
            {"device", {{"serial", round.deviceSerial}, {"model", round.deviceModel}}},
            {"player", round.player.empty() ? Json(nullptr) : Json(round.player)}};
}

Json RoundScorecardJson(const ZoneChoice &zones, const KeptRound &kept) {
    TimeZone zone = zones.of(kept.row);
    Json value = RoundListEntryJson(zones, kept.row);
    const RoundContext &context = kept.round.context;
    const RoundAnalysis *analysis = context.analysis.get();
    Json holes = Json::array();
    std::optional<std::pair<int, double>> longest;
    const std::vector<Hole> &played = kept.round.round.holes;
    for (size_t h = 0; h < played.size(); ++h) {
        const Hole &hole = played[h];
        const HoleFacts *facts = analysis != nullptr && h < analysis->facts.holes.size()
                                     ? &analysis->facts.holes[h]
                                     : nullptr;
        Json shots = Json::array();
        for (size_t s = 0; s < hole.positions.size(); ++s) {
            const ShotFacts *shot =
                facts != nullptr && s < facts->shots.size() ? &facts->shots[s] : nullptr;
            shots.push_back(ShotJson(zone, hole.positions[s], shot));
        }
        auto par = context.pars.find(hole.number);
        Json made = {{"hole", hole.number},
                     {"par", par != context.pars.end() ? Json(par->second) : Json(nullptr)},
                     {"strokes", hole.strokes},
                     {"firstTime", TimeJson(zone, hole.firstTime)},
                     {"lastTime", TimeJson(zone, hole.lastTime)}};
        if (facts != nullptr) {
            const Json analysed = HoleAnalysisValue(*facts);
            for (const auto &[key, item] : analysed.items()) {
                if (key != "hole" && key != "par" && key != "strokes" && key != "shots" &&
                    key != "toPar") {
                    made[key] = item;
                }
            }
        }
        made["shots"] = shots;
        holes.push_back(made);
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
    if (analysis != nullptr) {
        const CourseMap *map = analysis->map.get();
        value["analysis"] = {{"map", map != nullptr ? Json({{"name", map->name},
                                                            {"holes", map->holes.size()},
                                                            {"par", map->par()},
                                                            {"timeZone", TextJson(map->timeZone)}})
                                                    : Json(nullptr)},
                             {"baseline", BaselineValue(*analysis->facts.baseline)},
                             {"totals", RoundTotalsValue(analysis->facts)}};
    }
    return value;
}

Json StatisticsJson(const ZoneChoice &zones, const store::Statistics &stats,
                    const store::RoundFilter &filter) {
    PlayerHandicap handicap = HandicapOfStatistics(stats, zones);
    std::map<int64_t, const ScoreRecord *> differentials;
    for (size_t i = 0; i < handicap.index.records.size(); ++i) {
        differentials[handicap.roundIds[i]] = &handicap.index.records[i];
    }
    Json groups = Json::array();
    for (const store::RoundGroup &group : stats.groups) {
        groups.push_back(GroupJson(zones, group, stats, differentials));
    }
    Json players = Json::array();
    for (const std::string &player : stats.players) {
        players.push_back(TextJson(player));
    }
    return {{"courseId", OptionalJson(filter.courseId)},
            {"player", OptionalJson(filter.player)},
            {"last", OptionalJson(filter.last)},
            {"zone", zones.name()},
            {"rounds", stats.rounds},
            {"holesPlayed", stats.holesPlayed},
            {"totalStrokes", stats.strokes},
            {"players", players},
            {"groups", groups},
            {"handicap", HandicapDocumentJson(handicap, stats)}};
}

Json RoundsDocument(const std::string &shownStore, const ZoneChoice &zones,
                    const std::vector<store::RoundRow> &rounds) {
    Json list = Json::array();
    for (const store::RoundRow &round : rounds) {
        list.push_back(RoundListEntryJson(zones, round));
    }
    return {{"store", shownStore}, {"zone", zones.name()}, {"rounds", list}};
}

Json ScorecardDocument(const ZoneChoice &zones, const KeptRound &round) {
    Json value = RoundScorecardJson(zones, round);
    value["zone"] = ZoneName(zones.of(round.row));
    return value;
}

Json StatisticsDocument(const std::string &shownStore, const ZoneChoice &zones,
                        const store::Statistics &stats, const store::RoundFilter &filter) {
    Json value = {{"store", shownStore}};
    value.update(StatisticsJson(zones, stats, filter));
    return value;
}

Json CourseJson(const store::Course &course) {
    Json holes = Json::array();
    int par = 0;
    for (const store::CourseHole &hole : course.holes) {
        Json h = {{"hole", hole.hole}, {"par", hole.par}};
        par += hole.par;
        if (hole.strokeIndex) {
            h["strokeIndex"] = *hole.strokeIndex;
        }
        if (hole.teeLatitude) {
            h["tee"] = {*hole.teeLatitude, *hole.teeLongitude};
        }
        if (hole.greenLatitude) {
            h["green"] = {*hole.greenLatitude, *hole.greenLongitude};
        }
        if (hole.pinLatitude) {
            h["pin"] = {*hole.pinLatitude, *hole.pinLongitude};
        }
        holes.push_back(h);
    }
    Json tees = Json::array();
    for (const store::TeeSet &tee : course.tees) {
        auto nine = [](const std::optional<double> &rating,
                       const std::optional<double> &slope) -> Json {
            return rating && slope ? Json({{"courseRating", *rating}, {"slopeRating", *slope}})
                                   : Json(nullptr);
        };
        tees.push_back({{"name", tee.name},
                        {"courseRating", tee.courseRating},
                        {"slopeRating", tee.slopeRating},
                        {"front", nine(tee.frontCourseRating, tee.frontSlopeRating)},
                        {"back", nine(tee.backCourseRating, tee.backSlopeRating)}});
    }
    Json map = nullptr;
    if (course.map) {
        map = {{"origin", course.map->origin},
               {"name", course.map->name},
               {"importedAt", course.map->importedAt},
               {"timeZone", TextJson(course.map->timeZone)}};
    }
    return {{"course", course.courseId},
            {"name", course.name},
            {"par", par},
            {"timeZone", TextJson(course.zone())},
            {"holes", holes},
            {"tees", tees},
            {"map", map}};
}

Json CoursesDocument(const std::vector<store::Course> &courses) {
    Json list = Json::array();
    for (const store::Course &course : courses) {
        list.push_back(CourseJson(course));
    }
    return {{"courses", list}};
}

} // namespace zentrav::history
