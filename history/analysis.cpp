#include "history/analysis.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "rounds/strokes_gained.h"

namespace zentrav::history {

namespace {

// Bump whenever what is derived changes: rounds derived before are derived again by the
// next command that writes the store.
constexpr int kDerivation = 1;

TeeRating RatingOf(const store::TeeSet &tee) {
    TeeRating rating;
    rating.name = tee.name;
    rating.courseRating = tee.courseRating;
    rating.slopeRating = tee.slopeRating;
    if (tee.frontCourseRating && tee.frontSlopeRating) {
        rating.front = NineRating{*tee.frontCourseRating, *tee.frontSlopeRating};
    }
    if (tee.backCourseRating && tee.backSlopeRating) {
        rating.back = NineRating{*tee.backCourseRating, *tee.backSlopeRating};
    }
    return rating;
}

// What the store's course adds to the map: every part of it a map may change with.
std::string CourseState(const store::Course &course) {
    std::string state = course.zone() + "|";
    for (const store::TeeSet &tee : course.tees) {
        state += tee.name + ":" + std::to_string(tee.courseRating) + "/" +
                 std::to_string(tee.slopeRating) + "/" +
                 std::to_string(tee.frontCourseRating.value_or(0)) + "/" +
                 std::to_string(tee.backCourseRating.value_or(0)) + "|";
    }
    for (const store::CourseHole &hole : course.holes) {
        state += std::to_string(hole.strokeIndex.value_or(0)) + ",";
    }
    return state;
}

void AddCourseFile(CourseMap &map, const store::Course &course) {
    map.tees.clear();
    for (const store::TeeSet &tee : course.tees) {
        map.tees.push_back(RatingOf(tee));
    }
    if (!course.zone().empty()) {
        map.timeZone = course.zone();
    }
    for (const store::CourseHole &kept : course.holes) {
        for (CourseHole &hole : map.holes) {
            if (hole.number == kept.hole && kept.strokeIndex) {
                hole.strokeIndex = kept.strokeIndex;
            }
        }
    }
}

struct CachedMap {
    int32_t courseId;
    int64_t hash;
    std::string state;
    std::shared_ptr<const CourseMap> map; // nullptr: it could not be read
};

std::mutex gMapsLock;
std::vector<CachedMap> gMaps; // the most recent first

GeoPoint Middle(const CourseMap &map, const CourseHole &hole, FeatureKind kind) {
    for (size_t index : hole.features) {
        const MapFeature &feature = map.features[index];
        if (feature.kind != kind || feature.polygons.empty() ||
            feature.polygons.front().outer.size() < 2) {
            continue;
        }
        const std::vector<GeoPoint> &ring = feature.polygons.front().outer;
        GeoPoint sum;
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            sum.latitude += ring[i].latitude;
            sum.longitude += ring[i].longitude;
        }
        double n = static_cast<double>(ring.size() - 1);
        return GeoPoint{sum.latitude / n, sum.longitude / n};
    }
    return kind == FeatureKind::kTee ? hole.line.front() : hole.line.back();
}

std::optional<double> Gained(const StrokesGainedTotals &totals, SgCategory category) {
    if (totals.measured == 0) {
        return std::nullopt;
    }
    return totals.byCategory[static_cast<size_t>(category)];
}

store::GainedRow GainedOf(const StrokesGainedTotals &totals) {
    store::GainedRow row;
    row.offTheTee = Gained(totals, SgCategory::kOffTheTee);
    row.approach = Gained(totals, SgCategory::kApproach);
    row.aroundTheGreen = Gained(totals, SgCategory::kAroundTheGreen);
    row.putting = Gained(totals, SgCategory::kPutting);
    row.measured = totals.measured;
    row.unmeasured = totals.unmeasured;
    return row;
}

void FillPosition(store::PositionRow &row, const ShotFacts &shot) {
    row.lie = LieName(shot.lie);
    row.excluded = shot.excluded;
    row.toHoleMetres = shot.toHoleMetres;
    row.gainedMetres = shot.gainedMetres;
    row.strokesTaken = shot.excluded.empty() ? std::optional<int>(shot.strokesTaken) : std::nullopt;
    row.expectedStrokes = shot.expectedStrokes;
    row.strokesGained = shot.strokesGained;
    row.category = shot.category ? SgCategoryName(*shot.category) : "";
}

void FillHole(store::HoleFigures &row, const HoleFacts &hole) {
    row.holeReference = HoleReferenceName(hole.reference);
    row.putts = hole.putts;
    row.greenInRegulation = hole.greenInRegulation;
    row.fairwayHit = hole.fairwayHit;
    row.proximityMetres = hole.proximityMetres;
    row.upAndDown = hole.upAndDown;
    row.sandSave = hole.sandSave;
    row.gained = GainedOf(hole.strokesGained);
    row.excludedPositions = hole.excluded.total();
}

// The score against the course's pars: how each hole went, each nine, each kind of hole.
void FillScoring(store::RoundFigures &figures, const store::RoundRow &row,
                 const std::map<int, int> &pars) {
    std::map<int, int> played, strokes;
    for (const store::HoleRow &hole : row.holes) {
        ++played[hole.hole];
        strokes[hole.hole] += hole.strokes;
        auto par = pars.find(hole.hole);
        if (par == pars.end()) {
            continue;
        }
        ++figures.holesWithPar;
        figures.parOfThoseHoles += par->second;
        figures.strokesOnThoseHoles += hole.strokes;
        int toPar = hole.strokes - par->second;
        if (toPar <= -2) {
            ++figures.eaglesOrBetter;
        } else if (toPar == -1) {
            ++figures.birdies;
        } else if (toPar == 0) {
            ++figures.pars;
        } else if (toPar == 1) {
            ++figures.bogeys;
        } else {
            ++figures.doubleBogeysOrWorse;
        }
        int *holes = par->second == 3   ? &figures.par3Holes
                     : par->second == 4 ? &figures.par4Holes
                     : par->second == 5 ? &figures.par5Holes
                                        : nullptr;
        int *sum = par->second == 3   ? &figures.par3Strokes
                   : par->second == 4 ? &figures.par4Strokes
                   : par->second == 5 ? &figures.par5Strokes
                                      : nullptr;
        if (holes != nullptr) {
            ++*holes;
            *sum += hole.strokes;
        }
    }
    auto nine = [&](int first, std::optional<int> &total, std::optional<int> &par) {
        int sum = 0, parSum = 0;
        for (int number = first; number < first + 9; ++number) {
            auto known = pars.find(number);
            auto times = played.find(number);
            if (known == pars.end() || times == played.end() || times->second != 1) {
                return;
            }
            sum += strokes[number];
            parSum += known->second;
        }
        total = sum;
        par = parSum;
    };
    nine(1, figures.frontStrokes, figures.frontPar);
    nine(10, figures.backStrokes, figures.backPar);
}

class Deriver : public store::RoundDeriver {
  public:
    int version() const override { return kDerivation; }

    void derive(store::RoundRow &row, const store::Course *course) override {
        std::shared_ptr<const CourseMap> map = course ? MapOfCourse(*course) : nullptr;
        Round round = RoundOfEntries(row.entries);
        RoundFacts facts = AnalyseRound(round, map.get(), *FindBaseline(""));
        store::RoundFigures figures;
        figures.derivation = kDerivation;
        if (map) {
            figures.mapHash = course->map->hash;
        }
        std::map<int, int> pars;
        if (course != nullptr) {
            for (const store::CourseHole &hole : course->holes) {
                pars[hole.hole] = hole.par;
            }
        }
        FillScoring(figures, row, pars);
        for (size_t h = 0; h < row.holes.size() && h < facts.holes.size(); ++h) {
            store::HoleRow &hole = row.holes[h];
            const HoleFacts &made = facts.holes[h];
            FillHole(hole.figures, made);
            for (size_t s = 0; s < hole.positions.size() && s < made.shots.size(); ++s) {
                FillPosition(hole.positions[s], made.shots[s]);
            }
            if (made.greenInRegulation.value_or(false) && made.putts) {
                figures.puttsOnGreensHit += *made.putts;
            }
        }
        figures.mappedHoles = facts.mappedHoles;
        figures.putts = facts.putts;
        figures.puttHoles = facts.puttHoles;
        figures.greensHit = facts.greensInRegulation.made;
        figures.greensOf = facts.greensInRegulation.of;
        figures.fairwaysHit = facts.fairways.made;
        figures.fairwaysOf = facts.fairways.of;
        figures.upAndDownsMade = facts.upAndDowns.made;
        figures.upAndDownsOf = facts.upAndDowns.of;
        figures.sandSavesMade = facts.sandSaves.made;
        figures.sandSavesOf = facts.sandSaves.of;
        figures.proximityMetres = facts.proximityMetres;
        figures.proximityHoles = facts.proximityHoles;
        figures.gained = GainedOf(facts.strokesGained);
        figures.excludedPositions = facts.excluded.total();
        row.figures = figures;
    }
};

} // namespace

std::shared_ptr<const CourseMap> MapOfCourse(const store::Course &course) {
    if (!course.map) {
        return nullptr;
    }
    std::string state = CourseState(course);
    {
        std::lock_guard<std::mutex> lock(gMapsLock);
        for (const CachedMap &cached : gMaps) {
            if (cached.courseId == course.courseId && cached.hash == course.map->hash &&
                cached.state == state) {
                return cached.map;
            }
        }
    }
    MapResult read =
        ReadCourseMap(course.map->bytes.data(), course.map->bytes.size(), course.map->name);
    std::shared_ptr<const CourseMap> map;
    if (read.status == MapStatus::kOk) {
        AddCourseFile(read.map, course);
        map = std::make_shared<const CourseMap>(std::move(read.map));
    }
    std::lock_guard<std::mutex> lock(gMapsLock);
    gMaps.insert(gMaps.begin(), CachedMap{course.courseId, course.map->hash, state, map});
    // A few courses at a time: a club's, not a region's.
    if (gMaps.size() > 8) {
        gMaps.pop_back();
    }
    return map;
}

CourseMap CourseWithoutMap(const store::Course &course) {
    CourseMap map;
    map.name = course.name;
    for (const store::CourseHole &kept : course.holes) {
        CourseHole hole;
        hole.number = kept.hole;
        hole.par = kept.par;
        hole.strokeIndex = kept.strokeIndex;
        map.holes.push_back(hole);
    }
    AddCourseFile(map, course);
    return map;
}

std::vector<store::CourseHole> CourseHolesOf(const CourseMap &map) {
    std::vector<store::CourseHole> holes;
    for (const CourseHole &hole : map.holes) {
        store::CourseHole kept;
        kept.hole = hole.number;
        kept.par = hole.par;
        kept.strokeIndex = hole.strokeIndex;
        if (!hole.line.empty()) {
            GeoPoint tee = Middle(map, hole, FeatureKind::kTee);
            GeoPoint green = Middle(map, hole, FeatureKind::kGreen);
            kept.teeLatitude = tee.latitude;
            kept.teeLongitude = tee.longitude;
            kept.greenLatitude = green.latitude;
            kept.greenLongitude = green.longitude;
        }
        if (hole.pin) {
            kept.pinLatitude = hole.pin->latitude;
            kept.pinLongitude = hole.pin->longitude;
        }
        holes.push_back(kept);
    }
    return holes;
}

Round RoundOfEntries(const std::string &entries) {
    RecordRounds cut;
    ReadRounds(entries.data(), entries.size(), cut);
    Round round;
    if (!cut.rounds.empty()) {
        round = cut.rounds.front();
        // A kept round is one round by construction; should its entries ever cut into
        // more, its later holes still belong to it.
        for (size_t i = 1; i < cut.rounds.size(); ++i) {
            for (const Hole &hole : cut.rounds[i].holes) {
                round.holes.push_back(hole);
            }
            round.totalStrokes += cut.rounds[i].totalStrokes;
            round.endTime = cut.rounds[i].endTime;
        }
    }
    return round;
}

store::RoundDeriver &Derivation() {
    static Deriver deriver;
    return deriver;
}

} // namespace zentrav::history
