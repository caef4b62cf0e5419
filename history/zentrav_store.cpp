// The C interface of the history store (store/zentrav_store.h) over its C++ one and the
// history's JSON: results instead of exceptions.
#include "store/zentrav_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "history/history_json.h"
#include "history/rows.h"
#include "store/history_store.h"
#include "store/store_postgres.h"

struct ZentravStore {
    // Null for a store nothing was kept in yet: it has no rounds.
    std::unique_ptr<zentrav::store::HistoryStore> store;
    std::string shownLocation;
    std::string message;
};

namespace {

using zentrav::store::StoreError;

void CopyText(char *to, size_t size, const std::string &text) {
    if (to != nullptr && size > 0) {
        std::snprintf(to, size, "%s", text.c_str());
    }
}

int ResultOf(const StoreError &error) {
    switch (error.kind()) {
    case StoreError::kRefused:
        return ZENTRAV_STORE_REFUSED;
    case StoreError::kUsage:
        return ZENTRAV_STORE_ARGUMENT;
    case StoreError::kFailed:
        break;
    }
    return ZENTRAV_STORE_FAILED;
}

// Runs body, turning every exception into a result and the store's message.
template <typename Body> int Guarded(ZentravStore *store, Body body) {
    if (store == nullptr) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    try {
        return body();
    } catch (const StoreError &error) {
        store->message = error.what();
        return ResultOf(error);
    } catch (const std::bad_alloc &) {
        store->message = "out of memory";
    } catch (const std::exception &error) {
        store->message = error.what();
    } catch (...) {
        store->message = "unknown failure";
    }
    return ZENTRAV_STORE_FAILED;
}

zentrav::store::RoundFilter FilterOf(int32_t course, int32_t last, const char *player = nullptr) {
    zentrav::store::RoundFilter filter;
    if (course >= 0) {
        filter.courseId = course;
    }
    if (last > 0) {
        filter.last = last;
    }
    if (player != nullptr) {
        filter.player = player;
    }
    return filter;
}

// A zone as the tool's --tz takes it (NULL: each round's course's, else $ZENTRAV_TZ,
// else UTC, as the tool without --tz); StoreError kUsage for a name that is none.
zentrav::history::ZoneChoice ZoneOf(const char *zone) {
    std::string bad;
    std::optional<zentrav::history::ZoneChoice> found =
        zentrav::history::ChooseZone(zone != nullptr ? zone : "", bad);
    if (!found) {
        throw StoreError(StoreError::kUsage, bad == "ZENTRAV_TZ"
                                                 ? "no time zone '" +
                                                       zentrav::history::ZoneFromEnvironment() +
                                                       "' (ZENTRAV_TZ)"
                                                 : std::string("no time zone '") + zone + "'");
    }
    return *found;
}

// What the store holds; an empty one (nothing kept yet) has nothing.
std::vector<zentrav::store::RoundRow> RoundsOf(ZentravStore &store,
                                               const zentrav::store::RoundFilter &filter) {
    return store.store ? store.store->rounds(filter) : std::vector<zentrav::store::RoundRow>();
}
zentrav::store::Statistics StatisticsOf(ZentravStore &store,
                                        const zentrav::store::RoundFilter &filter) {
    return store.store ? store.store->statistics(filter) : zentrav::store::Statistics();
}
// Nothing, with the store's message, when it has no such round.
std::optional<zentrav::store::RoundRow> RoundOf(ZentravStore &store, int64_t id) {
    std::optional<zentrav::store::RoundRow> row;
    if (store.store) {
        row = store.store->round(id);
    }
    if (!row) {
        store.message = "no round " + std::to_string(id);
    }
    return row;
}

int GiveText(const std::string &text, char **json, size_t *size) {
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *json = copy;
    if (size != nullptr) {
        *size = text.size();
    }
    return ZENTRAV_STORE_OK;
}

ZentravStoredRound StoredRoundOf(const zentrav::store::RoundRow &row) {
    ZentravStoredRound round;
    std::memset(&round, 0, sizeof round);
    round.id = row.id;
    round.courseId = row.courseId;
    round.holesPlayed = row.holesPlayed;
    round.strokes = row.strokes;
    round.hasPar = row.par.has_value();
    round.par = row.par.value_or(0);
    round.hasStart = row.startTime.has_value();
    round.startTime = row.startTime.value_or(0);
    round.endTime = row.endTime.value_or(0);
    CopyText(round.serial, sizeof round.serial, row.deviceSerial);
    CopyText(round.model, sizeof round.model, row.deviceModel);
    return round;
}

// A JSON document of the store in the zone: document(zone) gives it, or nothing for a
// round that is not there.
template <typename Document>
int JsonOf(ZentravStore *store, const char *zone, char **json, size_t *size, Document document) {
    if (json == nullptr) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        std::optional<zentrav::history::Json> value = document(ZoneOf(zone));
        if (!value) {
            return static_cast<int>(ZENTRAV_STORE_NOT_FOUND);
        }
        return GiveText(zentrav::history::JsonText(*value), json, size);
    });
}

} // namespace

extern "C" {

int ZentravStoreOpen(const char *path, ZentravStore **store, char *message, size_t size) {
    if (store == nullptr) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    *store = nullptr;
    std::string location;
    try {
        location = path != nullptr ? path : zentrav::store::DefaultStoreLocation();
    } catch (const std::exception &) {
        CopyText(message, size, "out of memory");
        return ZENTRAV_STORE_FAILED;
    }
    path = location.c_str();
    std::error_code missing;
    if (!zentrav::store::IsPostgresLocation(path) &&
        !std::filesystem::exists(std::filesystem::u8path(path), missing)) {
        CopyText(message, size, std::string(path) + ": no such history store");
        return ZENTRAV_STORE_FAILED;
    }
    try {
        auto opened = std::make_unique<ZentravStore>();
        opened->store = zentrav::store::OpenHistoryStoreReadOnly(path);
        opened->shownLocation = zentrav::store::ShownLocation(path);
        *store = opened.release();
        CopyText(message, size, "");
        return ZENTRAV_STORE_OK;
    } catch (const StoreError &error) {
        CopyText(message, size, error.what());
        return ResultOf(error);
    } catch (const std::exception &error) {
        CopyText(message, size, error.what());
    } catch (...) {
        CopyText(message, size, "unknown failure");
    }
    return ZENTRAV_STORE_FAILED;
}

void ZentravStoreClose(ZentravStore *store) {
    delete store;
}

const char *ZentravStoreLocation(const ZentravStore *store) {
    return store != nullptr ? store->shownLocation.c_str() : "";
}

const char *ZentravStoreMessage(const ZentravStore *store) {
    return store != nullptr ? store->message.c_str() : "";
}

int ZentravStoreRounds(ZentravStore *store, int32_t course, int32_t last,
                       ZentravStoredRound *rounds, size_t capacity, size_t *count) {
    if (count == nullptr || (rounds == nullptr && capacity > 0)) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        std::vector<zentrav::store::RoundRow> list = RoundsOf(*store, FilterOf(course, last));
        *count = list.size();
        for (size_t i = 0; i < list.size() && i < capacity; ++i) {
            rounds[i] = StoredRoundOf(list[i]);
        }
        return ZENTRAV_STORE_OK;
    });
}

int ZentravStoreRound(ZentravStore *store, int64_t id, ZentravStoredRound *round,
                      ZentravStoredHole *holes, size_t capacity, size_t *count) {
    if (round == nullptr || count == nullptr || (holes == nullptr && capacity > 0)) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        std::optional<zentrav::store::RoundRow> row = RoundOf(*store, id);
        if (!row) {
            return static_cast<int>(ZENTRAV_STORE_NOT_FOUND);
        }
        *round = StoredRoundOf(*row);
        *count = row->holes.size();
        for (size_t i = 0; i < row->holes.size() && i < capacity; ++i) {
            const zentrav::store::HoleRow &hole = row->holes[i];
            ZentravStoredHole &out = holes[i];
            std::memset(&out, 0, sizeof out);
            out.hole = hole.hole;
            out.strokes = hole.strokes;
            out.hasPar = hole.par.has_value();
            out.par = hole.par.value_or(0);
            out.hasFirstShot = hole.firstShotMetres.has_value();
            out.firstShotMetres = hole.firstShotMetres.value_or(0);
            out.positions = static_cast<int32_t>(hole.positions.size());
        }
        return static_cast<int>(ZENTRAV_STORE_OK);
    });
}

int ZentravStoreStatistics(ZentravStore *store, int32_t course, int32_t last,
                           ZentravStoreStats *stats) {
    if (stats == nullptr) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        zentrav::store::Statistics result = StatisticsOf(*store, FilterOf(course, last));
        std::memset(stats, 0, sizeof *stats);
        if (result.groups.size() > 1) {
            store->message = "the rounds are of " + std::to_string(result.groups.size()) +
                             " courses or numbers of holes, which are never added up: "
                             "ZentravStoreStatisticsGroups gives each";
            return static_cast<int>(ZENTRAV_STORE_ARGUMENT);
        }
        stats->rounds = result.rounds;
        stats->holesPlayed = result.holesPlayed;
        stats->strokes = result.strokes;
        if (!result.groups.empty()) {
            const zentrav::store::RoundGroup &group = result.groups.front();
            stats->bestStrokes = group.bestStrokes;
            stats->averageStrokes = double(group.strokes) / group.rounds;
            stats->roundsWithPar = group.roundsWithPar;
            stats->bestToPar = group.bestToPar.value_or(0);
            stats->averageToPar =
                group.roundsWithPar > 0
                    ? double(group.strokesWithPar - group.parWithPar) / group.roundsWithPar
                    : 0;
        }
        return static_cast<int>(ZENTRAV_STORE_OK);
    });
}

int ZentravStoreStatisticsGroups(ZentravStore *store, int32_t course, int32_t last,
                                 const char *player, ZentravStoreGroupStats *groups,
                                 size_t capacity, size_t *count) {
    if (count == nullptr || (groups == nullptr && capacity > 0)) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        zentrav::store::RoundFilter filter = FilterOf(course, last, player);
        zentrav::store::Statistics result = StatisticsOf(*store, filter);
        // The figures of the document, so that both give the same.
        zentrav::history::Json document =
            zentrav::history::StatisticsJson(ZoneOf("UTC"), result, filter);
        const zentrav::history::Json &list = document["groups"];
        *count = list.size();
        for (size_t i = 0; i < list.size() && i < capacity; ++i) {
            const zentrav::history::Json &group = list[i];
            ZentravStoreGroupStats &out = groups[i];
            std::memset(&out, 0, sizeof out);
            auto number = [](const zentrav::history::Json &value, double &to, int32_t &has) {
                has = value.is_number();
                to = has ? value.get<double>() : 0;
            };
            int32_t known = 0;
            out.courseId = group["courseId"].get<int32_t>();
            out.holes = group["holes"].get<int32_t>();
            out.rounds = group["rounds"].get<int32_t>();
            out.mappedRounds = group["mappedRounds"].get<int32_t>();
            const zentrav::history::Json &scoring = group["scoring"];
            out.bestStrokes = scoring["bestStrokes"].get<int32_t>();
            number(scoring["averageStrokes"], out.averageStrokes, known);
            out.roundsWithPar = scoring["roundsWithPar"].get<int32_t>();
            out.bestToPar =
                scoring["bestToPar"].is_number() ? scoring["bestToPar"].get<int32_t>() : 0;
            number(scoring["averageToPar"], out.averageToPar, known);
            number(group["putting"]["puttsPerRound"], out.puttsPerRound, out.hasPutts);
            out.greensHit = group["greensInRegulation"]["hit"].get<int32_t>();
            out.greensOf = group["greensInRegulation"]["of"].get<int32_t>();
            out.fairwaysHit = group["fairways"]["hit"].get<int32_t>();
            out.fairwaysOf = group["fairways"]["of"].get<int32_t>();
            number(group["proximityMetres"], out.proximityMetres, out.hasProximity);
            number(group["strokesGained"]["perRound"]["total"], out.strokesGainedPerRound,
                   out.hasStrokesGained);
        }
        return static_cast<int>(ZENTRAV_STORE_OK);
    });
}

int ZentravStoreCoursesJson(ZentravStore *store, char **json, size_t *size) {
    return JsonOf(store, nullptr, json, size, [&](const zentrav::history::ZoneChoice &) {
        std::vector<zentrav::store::Course> courses;
        if (store->store) {
            courses = store->store->courses();
        }
        return std::optional<zentrav::history::Json>(zentrav::history::CoursesDocument(courses));
    });
}

int ZentravStoreRoundsJson(ZentravStore *store, int32_t course, int32_t last, const char *player,
                           const char *zone, char **json, size_t *size) {
    return JsonOf(store, zone, json, size, [&](const zentrav::history::ZoneChoice &shown) {
        return std::optional<zentrav::history::Json>(zentrav::history::RoundsDocument(
            store->shownLocation, shown, RoundsOf(*store, FilterOf(course, last, player))));
    });
}

int ZentravStoreRoundJson(ZentravStore *store, int64_t id, const char *zone, char **json,
                          size_t *size) {
    return JsonOf(
        store, zone, json, size,
        [&](const zentrav::history::ZoneChoice &shown) -> std::optional<zentrav::history::Json> {
            std::optional<zentrav::store::RoundRow> row = RoundOf(*store, id);
            if (!row) {
                return std::nullopt;
            }
            return zentrav::history::ScorecardDocument(
                shown, zentrav::history::KeptRoundOf(std::move(*row)));
        });
}

int ZentravStoreStatisticsJson(ZentravStore *store, int32_t course, int32_t last,
                               const char *player, const char *zone, char **json, size_t *size) {
    return JsonOf(store, zone, json, size, [&](const zentrav::history::ZoneChoice &shown) {
        zentrav::store::RoundFilter filter = FilterOf(course, last, player);
        return std::optional<zentrav::history::Json>(zentrav::history::StatisticsDocument(
            store->shownLocation, shown, StatisticsOf(*store, filter), filter));
    });
}

void ZentravStoreFree(void *memory) {
    std::free(memory);
}

} // extern "C"
