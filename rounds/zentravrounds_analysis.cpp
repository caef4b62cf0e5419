// The course maps and the analysis of rounds in the C interface (include/ZentravRounds.h):
// every exception stops here and becomes a result code.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ZentravRounds.h"

#include "rounds/analysis_json.h"
#include "rounds/handicap.h"
#include "rounds/osm_reader.h"
#include "rounds/shot_analysis.h"
#include "rounds/strokes_gained.h"
#include "rounds/timezone.h"
#include "rounds/zentravrounds_handles.h"

namespace {

using zentrav::MapResult;
using zentrav::MapStatus;

int ResultOf(MapStatus status) {
    switch (status) {
    case MapStatus::kOk:
        return ZENTRAV_ROUNDS_OK;
    case MapStatus::kCannotOpen:
        return ZENTRAV_ROUNDS_CANNOT_OPEN;
    case MapStatus::kTooLarge:
        return ZENTRAV_ROUNDS_MAP_TOO_LARGE;
    case MapStatus::kNotOsm:
        return ZENTRAV_ROUNDS_NOT_A_MAP;
    case MapStatus::kDamaged:
        return ZENTRAV_ROUNDS_MAP_DAMAGED;
    case MapStatus::kInvalid:
        return ZENTRAV_ROUNDS_MAP_INVALID;
    case MapStatus::kNoCourse:
    case MapStatus::kCourseNotFound:
        return ZENTRAV_ROUNDS_COURSE_NOT_FOUND;
    case MapStatus::kUnsupported:
        return ZENTRAV_ROUNDS_UNSUPPORTED;
    }
    return ZENTRAV_ROUNDS_MAP_INVALID;
}

template <typename Read> int OpenMap(Read read, ZentravCourseMap **map, char **problem) {
    try {
        MapResult result = read();
        if (result.status != MapStatus::kOk) {
            if (problem != nullptr) {
                *problem = zentrav::HostText(zentrav::MapRefusalJson(result), nullptr);
            }
            return ResultOf(result.status);
        }
        *map = new ZentravCourseMap{std::move(result.map)};
        return ZENTRAV_ROUNDS_OK;
    } catch (const std::bad_alloc &) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    } catch (...) {
        return ZENTRAV_ROUNDS_MAP_DAMAGED;
    }
}

int Give(const std::string &text, char **out, size_t *length) {
    *out = zentrav::HostText(text, length);
    return *out != nullptr ? ZENTRAV_ROUNDS_OK : ZENTRAV_ROUNDS_NO_MEMORY;
}

bool Plausible(double courseRating, double slopeRating, double lowest, double highest) {
    return std::isfinite(courseRating) && std::isfinite(slopeRating) && courseRating >= lowest &&
           courseRating <= highest && slopeRating >= 55 && slopeRating <= 155;
}

const zentrav::Round *RoundAt(const ZentravRoundsFile *rounds, size_t round) {
    if (rounds == nullptr || round >= rounds->rounds.rounds.size()) {
        return nullptr;
    }
    return &rounds->rounds.rounds[round];
}

// "round 3 (2024-05-04)", the date in the course's zone where it has one.
std::string Label(const zentrav::Round &round, const zentrav::CourseMap &map) {
    std::string label = "round " + std::to_string(round.number);
    std::optional<zentrav::TimeZone> zone =
        zentrav::FindTimeZone(map.timeZone.empty() ? std::string("UTC") : map.timeZone);
    if (round.startTime && zone) {
        if (std::optional<zentrav::ZonedTime> start = zentrav::InZone(*zone, *round.startTime)) {
            label += " (" + zentrav::DateText(*start) + ")";
        }
    }
    return label;
}

} // namespace

extern "C" {

int ZentravCourseMapOpenFile(const char *path, const char *course, ZentravCourseMap **map,
                             char **problem) {
    if (problem != nullptr) {
        *problem = nullptr;
    }
    if (map == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *map = nullptr;
    if (path == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    std::string name = course != nullptr ? course : "";
    return OpenMap([&] { return zentrav::ReadCourseMapFile(path, name); }, map, problem);
}

int ZentravCourseMapOpenMemory(const void *bytes, size_t size, const char *course,
                               ZentravCourseMap **map, char **problem) {
    if (problem != nullptr) {
        *problem = nullptr;
    }
    if (map == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *map = nullptr;
    if (bytes == nullptr && size != 0) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    std::string name = course != nullptr ? course : "";
    return OpenMap([&] { return zentrav::ReadCourseMap(bytes, size, name); }, map, problem);
}

void ZentravCourseMapClose(ZentravCourseMap *map) {
    delete map;
}

int ZentravCourseMapJson(const ZentravCourseMap *map, char **json, size_t *length) {
    if (json == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *json = nullptr;
    if (map == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        return Give(zentrav::CourseMapJson(map->map), json, length);
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

int ZentravCourseMapSetTees(ZentravCourseMap *map, const ZentravTeeRatings *tees) {
    if (map == nullptr || tees == nullptr || tees->name == nullptr || *tees->name == '\0') {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    if (!Plausible(tees->courseRating, tees->slopeRating, 10, 90) ||
        (tees->hasFront && !Plausible(tees->frontCourseRating, tees->frontSlopeRating, 5, 45)) ||
        (tees->hasBack && !Plausible(tees->backCourseRating, tees->backSlopeRating, 5, 45))) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        zentrav::TeeRating rating;
        rating.name = tees->name;
        rating.courseRating = tees->courseRating;
        rating.slopeRating = tees->slopeRating;
        if (tees->hasFront) {
            rating.front = zentrav::NineRating{tees->frontCourseRating, tees->frontSlopeRating};
        }
        if (tees->hasBack) {
            rating.back = zentrav::NineRating{tees->backCourseRating, tees->backSlopeRating};
        }
        for (zentrav::TeeRating &existing : map->map.tees) {
            if (existing.name == rating.name) {
                existing = rating;
                return ZENTRAV_ROUNDS_OK;
            }
        }
        map->map.tees.push_back(rating);
        return ZENTRAV_ROUNDS_OK;
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

int ZentravCourseMapSetTimeZone(ZentravCourseMap *map, const char *zone) {
    if (map == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        if (zone == nullptr || *zone == '\0') {
            map->map.timeZone.clear();
            return ZENTRAV_ROUNDS_OK;
        }
        if (!zentrav::FindTimeZone(zone)) {
            return ZENTRAV_ROUNDS_UNKNOWN_ZONE;
        }
        map->map.timeZone = zone;
        return ZENTRAV_ROUNDS_OK;
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

int ZentravRoundsAnalysisJson(const ZentravRoundsFile *rounds, size_t round,
                              const ZentravCourseMap *map, const char *baseline, const char *zone,
                              char **json, size_t *length) {
    if (json == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *json = nullptr;
    const zentrav::Round *found = RoundAt(rounds, round);
    if (found == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        const zentrav::Baseline *chosen =
            zentrav::FindBaseline(baseline != nullptr ? baseline : "");
        if (chosen == nullptr) {
            return ZENTRAV_ROUNDS_UNKNOWN_BASELINE;
        }
        std::string zoneName = zone != nullptr                                ? zone
                               : map != nullptr && !map->map.timeZone.empty() ? map->map.timeZone
                                                                              : "UTC";
        std::optional<zentrav::TimeZone> shown = zentrav::FindTimeZone(zoneName);
        if (!shown) {
            return ZENTRAV_ROUNDS_UNKNOWN_ZONE;
        }
        zentrav::RoundFacts facts =
            zentrav::AnalyseRound(*found, map != nullptr ? &map->map : nullptr, *chosen);
        return Give(zentrav::RoundAnalysisJson(facts, *shown), json, length);
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

int ZentravRoundsHandicapJson(const ZentravHandicapRound *rounds, size_t count, char **json,
                              size_t *length) {
    if (json == nullptr) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    *json = nullptr;
    if (rounds == nullptr && count != 0) {
        return ZENTRAV_ROUNDS_BAD_ARGUMENT;
    }
    try {
        std::vector<zentrav::HandicapRound> played;
        for (size_t i = 0; i < count; ++i) {
            const ZentravHandicapRound &given = rounds[i];
            const zentrav::Round *found = RoundAt(given.rounds, given.round);
            if (found == nullptr || given.map == nullptr) {
                return ZENTRAV_ROUNDS_BAD_ARGUMENT;
            }
            played.push_back(zentrav::HandicapRoundOf(*found, given.map->map,
                                                      given.tees != nullptr ? given.tees : "",
                                                      Label(*found, given.map->map)));
        }
        return Give(zentrav::HandicapJson(zentrav::ComputeHandicapIndex(played)), json, length);
    } catch (...) {
        return ZENTRAV_ROUNDS_NO_MEMORY;
    }
}

} // extern "C"
