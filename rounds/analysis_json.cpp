#include "rounds/analysis_json.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentrav {

namespace {

using nlohmann::json;

// Centimetres for lengths and places (1e-7 degrees), thousandths for strokes: more is
// noise of the fix. Divided
// (not multiplied by a step) so that the shortest decimal is the one written.
json Rounded(double value, double perUnit) {
    return std::round(value * perUnit) / perUnit;
}

json Metres(const std::optional<double> &value) {
    return value ? Rounded(*value, 100) : json(nullptr);
}

json Strokes(const std::optional<double> &value) {
    return value ? Rounded(*value, 1000) : json(nullptr);
}

template <typename T> json Maybe(const std::optional<T> &value) {
    return value ? json(*value) : json(nullptr);
}

json Text(const std::string &text) {
    return text.empty() ? json(nullptr) : json(text);
}

constexpr FeatureKind kKinds[] = {FeatureKind::kTee,   FeatureKind::kGreen,  FeatureKind::kFairway,
                                  FeatureKind::kRough, FeatureKind::kBunker, FeatureKind::kWater};

// How many features of each kind, by the kinds' names.
template <typename Features> json KindCounts(const CourseMap &map, const Features &indexes) {
    json counts = json::object();
    for (FeatureKind kind : kKinds) {
        counts[FeatureKindName(kind)] = 0;
    }
    for (size_t index : indexes) {
        const char *name = FeatureKindName(map.features[index].kind);
        counts[name] = counts[name].get<int>() + 1;
    }
    return counts;
}

json Point(const GeoPoint &point) {
    return json::array({point.latitude, point.longitude});
}

json TallyJson(const Tally &tally, const char *made) {
    return {{made, tally.made}, {"of", tally.of}};
}

json StrokesGainedJson(const StrokesGainedTotals &totals) {
    json out = json::object();
    bool any = totals.measured > 0;
    out["total"] = any ? Strokes(totals.total()) : json(nullptr);
    for (SgCategory category : {SgCategory::kOffTheTee, SgCategory::kApproach,
                                SgCategory::kAroundTheGreen, SgCategory::kPutting}) {
        double value = totals.byCategory[static_cast<size_t>(category)];
        out[SgCategoryKey(category)] = any ? Strokes(value) : json(nullptr);
    }
    out["measuredShots"] = totals.measured;
    out["unmeasuredShots"] = totals.unmeasured;
    return out;
}

json ExclusionsJson(const Exclusions &excluded) {
    return {{"total", excluded.total()},
            {"noFix", excluded.noFix},
            {"impossibleTime", excluded.impossibleTime},
            {"impossiblePosition", excluded.impossiblePosition},
            {"farFromHole", excluded.farFromHole},
            {"outOfOrder", excluded.outOfOrder}};
}

json ShotJson(const ShotFacts &shot) {
    const Position &position = *shot.position;
    json out = {{"stroke", shot.stroke}, {"entry", position.entry}};
    if (position.placeOk) {
        out["latitude"] = Rounded(position.latitude, 1e7);
        out["longitude"] = Rounded(position.longitude, 1e7);
    } else {
        out["latitude"] = nullptr;
        out["longitude"] = nullptr;
    }
    out["excluded"] = Text(shot.excluded);
    out["lie"] = LieName(shot.lie);
    out["toHoleMetres"] = Metres(shot.toHoleMetres);
    out["gainedMetres"] = Metres(shot.gainedMetres);
    out["strokesTaken"] = shot.excluded.empty() ? json(shot.strokesTaken) : json(nullptr);
    out["expectedStrokes"] = Strokes(shot.expectedStrokes);
    out["strokesGained"] = Strokes(shot.strokesGained);
    out["category"] = shot.category ? json(SgCategoryName(*shot.category)) : json(nullptr);
    return out;
}

json HoleJson(const HoleFacts &hole) {
    json out = {{"hole", hole.number}};
    if (hole.mapped != nullptr) {
        out["par"] = hole.mapped->par;
        out["strokeIndex"] = Maybe(hole.mapped->strokeIndex);
        out["toPar"] = hole.strokes - hole.mapped->par;
    } else {
        out["par"] = nullptr;
        out["strokeIndex"] = nullptr;
        out["toPar"] = nullptr;
    }
    out["strokes"] = hole.strokes;
    out["holeReference"] = HoleReferenceName(hole.reference);
    out["putts"] = Maybe(hole.putts);
    out["greenInRegulation"] = Maybe(hole.greenInRegulation);
    out["fairwayHit"] = Maybe(hole.fairwayHit);
    out["proximityMetres"] = Metres(hole.proximityMetres);
    out["upAndDown"] = Maybe(hole.upAndDown);
    out["sandSave"] = Maybe(hole.sandSave);
    out["strokesGained"] = StrokesGainedJson(hole.strokesGained);
    out["excludedPositions"] = hole.excluded.total();
    json shots = json::array();
    for (const ShotFacts &shot : hole.shots) {
        shots.push_back(ShotJson(shot));
    }
    out["shots"] = shots;
    return out;
}

json RatingJson(const std::optional<NineRating> &nine) {
    if (!nine) {
        return nullptr;
    }
    return {{"courseRating", nine->courseRating}, {"slopeRating", nine->slopeRating}};
}

} // namespace

std::string CourseMapJson(const CourseMap &map) {
    json holes = json::array();
    for (const CourseHole &hole : map.holes) {
        double length = 0;
        for (size_t i = 0; i + 1 < hole.line.size(); ++i) {
            length += GeodesicMetres(hole.line[i].latitude, hole.line[i].longitude,
                                     hole.line[i + 1].latitude, hole.line[i + 1].longitude);
        }
        json made = {{"hole", hole.number},
                     {"par", hole.par},
                     {"strokeIndex", Maybe(hole.strokeIndex)},
                     {"source", hole.source},
                     {"lengthMetres", std::isfinite(length) ? Rounded(length, 100) : json(nullptr)},
                     {"pin", hole.pin ? Point(*hole.pin) : json(nullptr)}};
        made.update(KindCounts(map, hole.features));
        holes.push_back(made);
    }
    std::vector<size_t> all(map.features.size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    json features = KindCounts(map, all);
    json tees = json::array();
    for (const TeeRating &tee : map.tees) {
        tees.push_back({{"name", tee.name},
                        {"courseRating", tee.courseRating},
                        {"slopeRating", tee.slopeRating},
                        {"front", RatingJson(tee.front)},
                        {"back", RatingJson(tee.back)}});
    }
    json out = {{"name", map.name},
                {"source", Text(map.source)},
                {"timeZone", Text(map.timeZone)},
                {"par", map.par()},
                {"holes", holes},
                {"features", features},
                {"tees", tees}};
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string MapRefusalJson(const MapResult &result) {
    json out = {{"status", MapStatusName(result.status)},
                {"what", result.what},
                {"where", Text(result.where)},
                {"message", result.message()},
                {"courses", result.courses}};
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string RoundAnalysisJson(const RoundFacts &facts, const TimeZone &zone) {
    const Round &round = *facts.round;
    json out = {{"round", round.number}, {"courseId", round.courseId}};
    out["zone"] = ZoneName(zone);
    out["start"] = round.startTime ? json(IsoTime(zone, *round.startTime)) : json(nullptr);
    out["end"] = round.endTime ? json(IsoTime(zone, *round.endTime)) : json(nullptr);
    if (facts.map != nullptr) {
        out["course"] = {{"name", facts.map->name},
                         {"holes", facts.map->holes.size()},
                         {"par", facts.map->par()},
                         {"timeZone", Text(facts.map->timeZone)}};
    } else {
        out["course"] = nullptr;
    }
    out["baseline"] = {{"name", facts.baseline->name}, {"source", facts.baseline->source}};
    json holes = json::array();
    for (const HoleFacts &hole : facts.holes) {
        holes.push_back(HoleJson(hole));
    }
    out["holes"] = holes;
    json totals = {{"holes", facts.holes.size()}, {"strokes", facts.strokes}};
    totals["mappedHoles"] = facts.mappedHoles;
    totals["par"] = facts.mappedHoles > 0 ? json(facts.mappedPar) : json(nullptr);
    totals["toPar"] =
        facts.mappedHoles > 0 ? json(facts.mappedStrokes - facts.mappedPar) : json(nullptr);
    totals["putts"] = facts.puttHoles > 0 ? json(facts.putts) : json(nullptr);
    totals["puttHoles"] = facts.puttHoles;
    totals["greensInRegulation"] = TallyJson(facts.greensInRegulation, "hit");
    totals["fairways"] = TallyJson(facts.fairways, "hit");
    totals["upAndDowns"] = TallyJson(facts.upAndDowns, "made");
    totals["sandSaves"] = TallyJson(facts.sandSaves, "made");
    totals["proximityMetres"] = Metres(facts.proximityMetres);
    totals["proximityHoles"] = facts.proximityHoles;
    totals["strokesGained"] = StrokesGainedJson(facts.strokesGained);
    totals["excludedPositions"] = ExclusionsJson(facts.excluded);
    out["totals"] = totals;
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string HandicapJson(const HandicapIndex &index) {
    json rounds = json::array();
    for (const ScoreRecord &record : index.records) {
        rounds.push_back({{"round", record.label},
                          {"holes", record.holes},
                          {"grossScore", record.grossScore},
                          {"adjustedGrossScore", Maybe(record.adjustedGrossScore)},
                          {"courseRating", Maybe(record.courseRating)},
                          {"slopeRating", Maybe(record.slopeRating)},
                          {"courseHandicap", Maybe(record.courseHandicap)},
                          {"nineHoleDifferential", Maybe(record.nineHoleDifferential)},
                          {"differential", Maybe(record.differential)},
                          {"used", record.used},
                          {"note", record.note}});
    }
    json out = {{"rules", kHandicapRules},
                {"handicapIndex", Maybe(index.index)},
                {"why", Text(index.why)},
                {"differentials", index.differentials},
                {"lowestUsed", index.lowestUsed},
                {"adjustment", index.adjustment},
                {"notApplied", "the playing conditions calculation, the soft and hard caps and "
                               "the exceptional score reduction (they need the records of a "
                               "handicapping authority)"},
                {"rounds", rounds}};
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace zentrav
