// The C interface of the history store over its C++ one: results instead of exceptions.
#include "zentrav_store.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "history_store.h"

struct ZentravStore {
    std::unique_ptr<zentrav::store::HistoryStore> store;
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

zentrav::store::RoundFilter FilterOf(int32_t course, int32_t last) {
    zentrav::store::RoundFilter filter;
    if (course >= 0) {
        filter.courseId = course;
    }
    if (last > 0) {
        filter.last = last;
    }
    return filter;
}

ZentravStoredRound RoundOf(const zentrav::store::RoundRow &row) {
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

} // namespace

extern "C" {

int ZentravStoreOpen(const char *path, ZentravStore **store, char *message, size_t size) {
    if (path == nullptr || store == nullptr) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    *store = nullptr;
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::u8path(path), missing)) {
        CopyText(message, size, std::string(path) + ": no such history store");
        return ZENTRAV_STORE_FAILED;
    }
    try {
        auto opened = std::make_unique<ZentravStore>();
        opened->store = zentrav::store::OpenHistoryStore(path);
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

const char *ZentravStoreMessage(const ZentravStore *store) {
    return store != nullptr ? store->message.c_str() : "";
}

int ZentravStoreRounds(ZentravStore *store, int32_t course, int32_t last,
                       ZentravStoredRound *rounds, size_t capacity, size_t *count) {
    if (count == nullptr || (rounds == nullptr && capacity > 0)) {
        return ZENTRAV_STORE_ARGUMENT;
    }
    return Guarded(store, [&] {
        std::vector<zentrav::store::RoundRow> list = store->store->rounds(FilterOf(course, last));
        *count = list.size();
        for (size_t i = 0; i < list.size() && i < capacity; ++i) {
            rounds[i] = RoundOf(list[i]);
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
        std::optional<zentrav::store::RoundRow> row = store->store->round(id);
        if (!row) {
            store->message = "no round " + std::to_string(id);
            return static_cast<int>(ZENTRAV_STORE_NOT_FOUND);
        }
        *round = RoundOf(*row);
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
        zentrav::store::Statistics result = store->store->statistics(FilterOf(course, last));
        std::memset(stats, 0, sizeof *stats);
        stats->rounds = result.rounds;
        stats->holesPlayed = result.holesPlayed;
        stats->strokes = result.strokes;
        stats->bestStrokes = result.bestStrokes.value_or(0);
        stats->averageStrokes = result.averageStrokes.value_or(0);
        stats->roundsWithPar = result.roundsWithPar;
        stats->bestToPar = result.bestToPar.value_or(0);
        stats->averageToPar = result.averageToPar.value_or(0);
        return ZENTRAV_STORE_OK;
    });
}

} // extern "C"
