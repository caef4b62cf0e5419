#include "rounds/shot_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zentrav {

void Exclusions::add(const Exclusions &other) {
    noFix += other.noFix;
    impossibleTime += other.impossibleTime;
    impossiblePosition += other.impossiblePosition;
    farFromHole += other.farFromHole;
    outOfOrder += other.outOfOrder;
}

const char *HoleReferenceName(HoleReference reference) {
    switch (reference) {
    case HoleReference::kPin:
        return "pin";
    case HoleReference::kLastStroke:
        return "last stroke";
    case HoleReference::kNone:
        break;
    }
    return "none";
}

double StrokesGainedTotals::total() const {
    double sum = 0;
    for (double value : byCategory) {
        sum += value;
    }
    return sum;
}

void StrokesGainedTotals::add(const StrokesGainedTotals &other) {
    for (size_t i = 0; i < byCategory.size(); ++i) {
        byCategory[i] += other.byCategory[i];
    }
    measured += other.measured;
    unmeasured += other.unmeasured;
}

void Tally::count(const std::optional<bool> &outcome) {
    if (outcome) {
        ++of;
        made += *outcome ? 1 : 0;
    }
}

namespace {

bool InKind(const CourseMap &map, const std::vector<size_t> *only, FeatureKind kind,
            const GeoPoint &point) {
    auto test = [&](size_t index) {
        const MapFeature &feature = map.features[index];
        return feature.kind == kind && Inside(feature.polygons, point);
    };
    if (only != nullptr) {
        return std::any_of(only->begin(), only->end(), test);
    }
    for (size_t i = 0; i < map.features.size(); ++i) {
        if (test(i)) {
            return true;
        }
    }
    return false;
}

// Where the analysis of one hole stands: its positions by stroke number.
struct Strokes {
    // By stroke number: the shot that counts, or a left-out position (known to exist,
    // place unknown); a number with neither was not recorded (a penalty stroke).
    std::map<int, const ShotFacts *> counted;
    std::map<int, bool> leftOut;

    bool missing(int stroke) const { return leftOut.count(stroke) > 0; }
    // The lie of stroke `stroke`: unknown for a left-out one; nullopt if not recorded.
    std::optional<Lie> lie(int stroke) const {
        auto found = counted.find(stroke);
        if (found != counted.end()) {
            return found->second->lie;
        }
        if (missing(stroke)) {
            return Lie::kUnknown;
        }
        return std::nullopt;
    }
};

std::string Excluded(const Position &position, const CourseHole *mapped, int lastStroke,
                     Exclusions &count) {
    if (!position.timeOk) {
        ++count.impossibleTime;
        return "impossible time";
    }
    if (!position.placeOk) {
        ++count.impossiblePosition;
        return "impossible position";
    }
    if (!position.fix) {
        ++count.noFix;
        return "no fix";
    }
    if (mapped != nullptr &&
        MetresToLine(mapped->line, {position.latitude, position.longitude}) > kFarFromHoleMetres) {
        ++count.farFromHole;
        return "far from the hole";
    }
    if (position.seq <= lastStroke) {
        ++count.outOfOrder;
        return "stroke out of order";
    }
    return "";
}

// Green in regulation: the ball on the green for a stroke no later than par - 1, or
// holed in par - 2. Unknown where a left-out position could have been the one.
std::optional<bool> GreenInRegulation(const HoleFacts &hole, const Strokes &strokes, int par) {
    if (hole.strokes > 0 && hole.strokes <= par - 2) {
        return true;
    }
    bool unknown = false;
    for (int stroke = 2; stroke <= par - 1 && stroke <= hole.strokes; ++stroke) {
        std::optional<Lie> lie = strokes.lie(stroke);
        if (lie == Lie::kGreen) {
            return true;
        }
        unknown = unknown || lie == Lie::kUnknown;
    }
    if (unknown) {
        return std::nullopt;
    }
    return false;
}

// The tee shot of a par 4 or 5 finished on one of the hole's fairways: the lie of stroke
// 2 is fairway and inside a fairway of this hole.
std::optional<bool> FairwayHit(const CourseMap &map, const HoleFacts &hole,
                               const Strokes &strokes) {
    const CourseHole &mapped = *hole.mapped;
    bool hasFairway = std::any_of(mapped.features.begin(), mapped.features.end(), [&](size_t i) {
        return map.features[i].kind == FeatureKind::kFairway;
    });
    if (mapped.par < 4 || !hasFairway || hole.strokes < 2) {
        return std::nullopt;
    }
    auto found = strokes.counted.find(2);
    if (found == strokes.counted.end()) {
        if (strokes.missing(2)) {
            return std::nullopt;
        }
        return false; // stroke 2 came after a penalty: the drive found no fairway
    }
    const ShotFacts &second = *found->second;
    GeoPoint at{second.position->latitude, second.position->longitude};
    return second.lie == Lie::kFairway && InKind(map, &mapped.features, FeatureKind::kFairway, at);
}

// Up and down (and sand save, from a bunker): a green missed in regulation, then the ball
// holed in at most two strokes from its last position off the green.
void UpAndDown(HoleFacts &hole, const Strokes &strokes) {
    if (hole.greenInRegulation != false) {
        return;
    }
    for (int stroke = hole.strokes; stroke >= 1; --stroke) {
        std::optional<Lie> lie = strokes.lie(stroke);
        if (lie == Lie::kGreen) {
            continue;
        }
        if (!lie || *lie == Lie::kUnknown) {
            return; // the last stroke off the green was not recorded, or left out
        }
        bool made = hole.strokes - stroke + 1 <= 2;
        hole.upAndDown = made;
        if (*lie == Lie::kBunker) {
            hole.sandSave = made;
        }
        return;
    }
}

void StrokesGained(HoleFacts &hole, const Strokes &strokes, const Baseline &baseline, int par) {
    std::vector<ShotFacts *> counted;
    for (ShotFacts &shot : hole.shots) {
        if (!shot.excluded.empty()) {
            continue;
        }
        counted.push_back(&shot);
        if (shot.lie != Lie::kUnknown && shot.toHoleMetres) {
            shot.category = CategoryOf(shot.lie, *shot.toHoleMetres, shot.stroke, par);
            shot.expectedStrokes = baseline.expected(shot.lie, *shot.toHoleMetres);
        }
    }
    for (size_t i = 0; i < counted.size(); ++i) {
        ShotFacts &shot = *counted[i];
        const ShotFacts *next = i + 1 < counted.size() ? counted[i + 1] : nullptr;
        // Up to the next position that counts, or into the hole after the last stroke.
        int until = next != nullptr ? next->stroke : hole.strokes + 1;
        bool gap = false;
        for (int stroke = shot.stroke + 1; stroke < until; ++stroke) {
            gap = gap || strokes.missing(stroke);
        }
        shot.strokesTaken = until - shot.stroke;
        std::optional<double> toHoleAfter = next != nullptr ? next->toHoleMetres : 0.0;
        std::optional<double> expectedAfter = next != nullptr ? next->expectedStrokes : 0.0;
        if (!gap && shot.toHoleMetres && toHoleAfter) {
            shot.gainedMetres = *shot.toHoleMetres - *toHoleAfter;
        }
        if (!gap && shot.expectedStrokes && expectedAfter) {
            shot.strokesGained = *shot.expectedStrokes - *expectedAfter - shot.strokesTaken;
            hole.strokesGained.byCategory[static_cast<size_t>(*shot.category)] +=
                *shot.strokesGained;
            ++hole.strokesGained.measured;
        } else {
            ++hole.strokesGained.unmeasured;
        }
    }
}

HoleFacts AnalyseHole(const Hole &hole, const CourseMap *map, const Baseline &baseline) {
    HoleFacts facts;
    facts.number = hole.number;
    facts.strokes = hole.strokes;
    facts.mapped = map != nullptr ? map->hole(hole.number) : nullptr;
    int lastStroke = 0;
    for (const Position &position : hole.positions) {
        ShotFacts shot;
        shot.position = &position;
        shot.stroke = position.seq;
        shot.excluded = Excluded(position, facts.mapped, lastStroke, facts.excluded);
        if (shot.excluded.empty()) {
            lastStroke = position.seq;
            if (facts.mapped != nullptr) {
                shot.lie = LieOf(*map, *facts.mapped, {position.latitude, position.longitude},
                                 shot.stroke);
            }
        }
        facts.shots.push_back(shot);
    }

    // The hole: the mapped pin, else where its last stroke was played from.
    std::optional<GeoPoint> target;
    if (facts.mapped != nullptr && facts.mapped->pin) {
        facts.reference = HoleReference::kPin;
        target = facts.mapped->pin;
    } else if (!facts.shots.empty() && facts.shots.back().excluded.empty() &&
               facts.shots.back().stroke == hole.strokes) {
        facts.reference = HoleReference::kLastStroke;
        target =
            GeoPoint{facts.shots.back().position->latitude, facts.shots.back().position->longitude};
    }
    Strokes strokes;
    for (ShotFacts &shot : facts.shots) {
        if (!shot.excluded.empty()) {
            strokes.leftOut[shot.stroke] = true;
            continue;
        }
        strokes.counted[shot.stroke] = &shot;
        if (target) {
            double metres = GeodesicMetres(shot.position->latitude, shot.position->longitude,
                                           target->latitude, target->longitude);
            if (std::isfinite(metres)) {
                shot.toHoleMetres = metres;
            }
        }
    }
    int par = facts.mapped != nullptr ? facts.mapped->par : 0;
    StrokesGained(facts, strokes, baseline, par);
    if (facts.mapped == nullptr) {
        return facts;
    }
    int putts = 0;
    for (const ShotFacts &shot : facts.shots) {
        if (shot.excluded.empty() && shot.lie == Lie::kGreen) {
            ++putts;
            if (!facts.proximityMetres) {
                facts.proximityMetres = shot.toHoleMetres;
            }
        }
    }
    facts.putts = putts;
    facts.greenInRegulation = GreenInRegulation(facts, strokes, par);
    facts.fairwayHit = FairwayHit(*map, facts, strokes);
    UpAndDown(facts, strokes);
    return facts;
}

} // namespace

Lie LieOf(const CourseMap &map, const CourseHole &hole, const GeoPoint &point, int stroke) {
    if (stroke == 1) {
        return Lie::kTee; // the rules have it played from the teeing area
    }
    if (InKind(map, &hole.features, FeatureKind::kGreen, point)) {
        return Lie::kGreen;
    }
    if (InKind(map, nullptr, FeatureKind::kBunker, point)) {
        return Lie::kBunker;
    }
    if (InKind(map, nullptr, FeatureKind::kWater, point)) {
        return Lie::kWater;
    }
    if (InKind(map, &hole.features, FeatureKind::kTee, point)) {
        return Lie::kTee;
    }
    if (InKind(map, nullptr, FeatureKind::kFairway, point) ||
        InKind(map, nullptr, FeatureKind::kGreen, point) ||
        InKind(map, nullptr, FeatureKind::kTee, point)) {
        return Lie::kFairway;
    }
    return Lie::kRough;
}

RoundFacts AnalyseRound(const Round &round, const CourseMap *map, const Baseline &baseline) {
    RoundFacts facts;
    facts.round = &round;
    facts.map = map;
    facts.baseline = &baseline;
    double proximity = 0;
    for (const Hole &hole : round.holes) {
        HoleFacts made = AnalyseHole(hole, map, baseline);
        facts.strokes += made.strokes;
        if (made.mapped != nullptr) {
            ++facts.mappedHoles;
            facts.mappedPar += made.mapped->par;
            facts.mappedStrokes += made.strokes;
        }
        if (made.putts) {
            facts.putts += *made.putts;
            ++facts.puttHoles;
        }
        facts.greensInRegulation.count(made.greenInRegulation);
        facts.fairways.count(made.fairwayHit);
        facts.upAndDowns.count(made.upAndDown);
        facts.sandSaves.count(made.sandSave);
        if (made.proximityMetres) {
            proximity += *made.proximityMetres;
            ++facts.proximityHoles;
        }
        facts.strokesGained.add(made.strokesGained);
        facts.excluded.add(made.excluded);
        facts.holes.push_back(std::move(made));
    }
    if (facts.proximityHoles > 0) {
        facts.proximityMetres = proximity / facts.proximityHoles;
    }
    return facts;
}

} // namespace zentrav
