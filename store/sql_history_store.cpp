// The history store's logic over any SQL engine: imports with their dedupe, the sync
// cursor of each device, the readers and the statistics. Engine differences stay in the
// engine's file and its Dialect.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "history_store.h"
#include "sql_columns.h"
#include "sql_courses.h"
#include "sql_engine.h"
#include "sql_rounds.h"
#include "sql_statistics.h"

namespace zentrav::store {

namespace {

constexpr size_t kEntrySize = 24;

int32_t LittleEndian32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return static_cast<int32_t>(value);
}

// Runs body in one read transaction, which sees one state of the store.
template <typename Body> auto InReadTransaction(SqlEngine &engine, Body body) {
    engine.beginRead();
    try {
        auto result = body();
        engine.commit();
        return result;
    } catch (...) {
        engine.rollback();
        throw;
    }
}

class SqlHistoryStore : public HistoryStore {
  public:
    SqlHistoryStore(std::unique_ptr<SqlEngine> engine, std::string location)
        : engine_(std::move(engine)), location_(std::move(location)) {}

    std::string location() const override { return location_; }
    int schemaVersion() override { return engine_->schemaVersion(); }
    std::string changeStamp() override { return engine_->changeStamp(); }
    bool replaced() override { return engine_->replaced(); }

    std::optional<SyncCursor> cursor(const DeviceIdentity &device) override {
        auto row = engine_->prepare("SELECT synced_bytes, synced_tail, id, area_epoch FROM "
                                    "devices WHERE serial = ? AND model = ?");
        row->bind(1, device.serial);
        row->bind(2, device.model);
        if (!row->step() || row->integer(0) == 0) {
            return std::nullopt;
        }
        SyncCursor cursor;
        cursor.syncedBytes = static_cast<uint32_t>(row->integer(0));
        cursor.tail = row->blob(1);
        cursor.lastRoundOffset = cursor.syncedBytes;
        // Looked for from the end backwards by the index of places: the last round of the
        // area is found first, however many the device kept.
        auto last = engine_->prepare(
            "SELECT area_offset, entries FROM rounds WHERE device_id = ? AND area_epoch = ? AND "
            "area_offset < ? AND area_offset + entry_count * 24 = ? ORDER BY area_offset DESC, "
            "id DESC LIMIT 1");
        last->bind(1, row->integer(2));
        last->bind(2, row->integer(3));
        last->bind(3, static_cast<int64_t>(cursor.syncedBytes));
        last->bind(4, static_cast<int64_t>(cursor.syncedBytes));
        if (last->step()) {
            cursor.lastRoundOffset = static_cast<uint32_t>(last->integer(0));
            cursor.lastRound = last->blob(1);
        }
        cursor.roundsInArea = roundsInArea(row->integer(2), row->integer(3));
        return cursor;
    }

    ImportResult import(const ImportBatch &batch) override {
        // Its statements stay prepared, reset: none holds a reading open after it.
        struct Reset {
            std::map<std::string, std::unique_ptr<SqlStatement>> &statements;
            ~Reset() {
                for (auto &[sql, statement] : statements) {
                    statement->reset();
                }
            }
        } reset{statements_};
        ImportPlace place{0, 0, 0, std::nullopt};
        ImportResult result =
            InWriteTransaction(*engine_, [&] { return importInTransaction(batch, place); });
        if (batch.kind == ImportBatch::kSync) {
            // Counted after the commit, outside the write lock: only a sync of the same
            // device changes it.
            result.roundsInArea = roundsInArea(place.deviceId, place.epoch);
        }
        return result;
    }

    std::vector<RoundRow> rounds(const RoundFilter &filter) override {
        auto row = engine_->prepare("SELECT " + RoundColumns() + RoundJoins() +
                                    ChosenRounds(filter) + " ORDER BY " + kRoundOrder);
        BindFilter(*row, filter, 1);
        std::vector<RoundRow> list;
        while (row->step()) {
            list.push_back(ReadRoundColumns(*row));
        }
        return list;
    }

    RoundPage newestRounds(const RoundFilter &filter, int64_t skip, int size) override {
        engine_->beginRead();
        try {
            RoundPage page;
            auto count = engine_->prepare("SELECT count(*) FROM rounds r" + ChosenRounds(filter));
            BindFilter(*count, filter, 1);
            page.total = count->step() ? count->integer(0) : 0;
            count.reset();
            auto row =
                engine_->prepare("SELECT " + RoundColumns() + RoundJoins() + ChosenRounds(filter) +
                                 " ORDER BY " + kNewestFirst + " LIMIT ? OFFSET ?");
            int index = BindFilter(*row, filter, 1);
            row->bind(index++, static_cast<int64_t>(size));
            row->bind(index, skip);
            while (row->step()) {
                page.rounds.push_back(ReadRoundColumns(*row));
            }
            row.reset();
            engine_->commit();
            return page;
        } catch (...) {
            engine_->rollback();
            throw;
        }
    }

    std::vector<int32_t> playedCourses() override {
        // From one course to the next by the index of courses: a step per course, not a
        // look at every round.
        auto row = engine_->prepare(
            "WITH RECURSIVE played (course) AS (SELECT min(course_id) FROM rounds UNION ALL "
            "SELECT (SELECT min(course_id) FROM rounds WHERE course_id > played.course) FROM "
            "played WHERE played.course IS NOT NULL) SELECT course FROM played WHERE course IS "
            "NOT NULL");
        std::vector<int32_t> list;
        while (row->step()) {
            list.push_back(static_cast<int32_t>(row->integer(0)));
        }
        return list;
    }

    std::optional<RoundRow> round(int64_t id) override {
        engine_->beginRead();
        try {
            auto result = ReadRound(*engine_, id);
            engine_->commit();
            return result;
        } catch (...) {
            engine_->rollback();
            throw;
        }
    }

    bool deleteRound(int64_t id) override {
        return InWriteTransaction(*engine_, [&] {
            auto remove = engine_->prepare("DELETE FROM rounds WHERE id = ?");
            remove->bind(1, id);
            remove->step();
            return remove->changes() > 0;
        });
    }

    Statistics statistics(const RoundFilter &filter) override {
        engine_->beginRead();
        try {
            Statistics result = ReadStatistics(*engine_, filter);
            engine_->commit();
            return result;
        } catch (...) {
            engine_->rollback();
            throw;
        }
    }

    int putCourse(const Course &course, RoundDeriver *deriver) override {
        return InWriteTransaction(*engine_, [&] { return PutCourse(*engine_, course, deriver); });
    }

    MapOutcome putCourseMap(int32_t courseId, const CourseMapRow &map,
                            const std::vector<CourseHole> &holes, RoundDeriver *deriver) override {
        return InWriteTransaction(
            *engine_, [&] { return PutCourseMap(*engine_, courseId, map, holes, deriver); });
    }

    std::vector<Course> courses() override {
        return InReadTransaction(*engine_, [&] { return ReadCourses(*engine_); });
    }

    std::optional<Course> course(int32_t courseId) override {
        return InReadTransaction(*engine_, [&] { return ReadCourse(*engine_, courseId, true); });
    }

    int deriveStale(RoundDeriver &deriver) override {
        // A look by index first: a store whose rounds are all derived is not written.
        auto stale = engine_->prepare("SELECT 1 FROM rounds WHERE derivation < ? LIMIT 1");
        stale->bind(1, deriver.version());
        bool any = stale->step();
        stale.reset();
        if (!any) {
            return 0;
        }
        return InWriteTransaction(*engine_, [&] {
            return DeriveKeptRounds(
                *engine_, "SELECT id, course_id FROM rounds WHERE derivation < ? ORDER BY id",
                [&deriver](SqlStatement &row) { row.bind(1, deriver.version()); }, deriver);
        });
    }

    std::vector<MissingRange> missingFromArea(const DeviceIdentity &device,
                                              uint32_t entriesEnd) override {
        std::vector<MissingRange> missing;
        auto known = engine_->prepare("SELECT id, area_epoch FROM devices WHERE serial = ? AND "
                                      "model = ?");
        known->bind(1, device.serial);
        known->bind(2, device.model);
        if (!known->step()) {
            if (entriesEnd > 0) {
                missing.push_back(MissingRange{0, entriesEnd, {}, {}});
            }
            return missing;
        }
        int64_t deviceId = known->integer(0), epoch = known->integer(1);
        auto row = engine_->prepare("SELECT area_offset, entry_count FROM rounds WHERE "
                                    "device_id = ? AND area_epoch = ? ORDER BY area_offset");
        row->bind(1, deviceId);
        row->bind(2, epoch);
        uint32_t covered = 0;
        auto gap = [&](uint32_t from, uint32_t to) {
            MissingRange range{from, to, {}, {}};
            describe(deviceId, epoch, range);
            missing.push_back(range);
        };
        while (row->step()) {
            int64_t from = row->integer(0);
            int64_t to = from + row->integer(1) * static_cast<int64_t>(kEntrySize);
            if (from > covered && covered < entriesEnd) {
                gap(covered, static_cast<uint32_t>(std::min<int64_t>(from, entriesEnd)));
            }
            covered = static_cast<uint32_t>(std::max<int64_t>(covered, to));
        }
        if (covered < entriesEnd) {
            gap(covered, entriesEnd);
        }
        return missing;
    }

    void areaErased(const DeviceIdentity &device) override {
        InWriteTransaction(*engine_, [&] {
            auto update = engine_->prepare(
                "UPDATE devices SET area_epoch = area_epoch + 1, synced_bytes = 0, "
                "synced_tail = NULL WHERE serial = ? AND model = ?");
            update->bind(1, device.serial);
            update->bind(2, device.model);
            update->step();
        });
    }

  private:
    int roundsInArea(int64_t deviceId, int64_t epoch) {
        auto count =
            engine_->prepare("SELECT count(*) FROM rounds WHERE device_id = ? AND area_epoch = ?");
        count->bind(1, deviceId);
        count->bind(2, epoch);
        count->step();
        return static_cast<int>(count->integer(0));
    }

    // A statement of the import, prepared once per store: an import runs some of them once
    // a round.
    SqlStatement &statement(const std::string &sql) {
        std::unique_ptr<SqlStatement> &kept = statements_[sql];
        if (!kept) {
            kept = engine_->prepare(sql);
        }
        kept->reset();
        return *kept;
    }

    // The device's id, made when it is new, and its area's epoch (the next one when
    // `nextArea`).
    int64_t deviceFor(const DeviceIdentity &device, bool nextArea, int64_t &epoch) {
        std::optional<int64_t> id;
        for (int attempt = 0; !id && attempt < 2; ++attempt) {
            SqlStatement &known = statement("SELECT id, area_epoch FROM devices WHERE serial = ? "
                                            "AND model = ?");
            known.bind(1, device.serial);
            known.bind(2, device.model);
            if (known.step()) {
                id = known.integer(0);
                epoch = known.integer(1);
                break;
            }
            SqlStatement &add = statement(
                "INSERT INTO devices (serial, model, identity, first_seen) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (serial, model) DO NOTHING RETURNING id, area_epoch");
            add.bind(1, device.serial);
            add.bind(2, device.model);
            add.bind(3, device.identityText);
            add.bind(4, static_cast<int64_t>(std::time(nullptr)));
            if (add.step()) {
                id = add.integer(0);
                epoch = add.integer(1);
                while (add.step()) {
                }
            }
        }
        if (!id) {
            throw StoreError(StoreError::kFailed, location_ + ": the device's row is not there");
        }
        if (nextArea) {
            SqlStatement &next = statement("UPDATE devices SET area_epoch = area_epoch + 1 WHERE "
                                           "id = ? RETURNING area_epoch");
            next.bind(1, *id);
            if (next.step()) {
                epoch = next.integer(0);
                while (next.step()) {
                }
            }
        }
        return *id;
    }

    // The rounds a device's sync kept at each place of its area, from the place of the
    // first round of a sync on (the rounds come in the area's order): read once an import.
    struct KeptAtPlace {
        int64_t id, entryCount, entriesHash;
    };
    using KeptPlaces = std::multimap<int64_t, KeptAtPlace>;
    KeptPlaces keptFrom(int64_t deviceId, int64_t epoch, int64_t offset) {
        KeptPlaces kept;
        SqlStatement &row = statement(
            "SELECT area_offset, id, entry_count, entries_hash FROM rounds WHERE device_id = ? "
            "AND area_epoch = ? AND area_offset >= ? ORDER BY area_offset, id");
        row.bind(1, deviceId);
        row.bind(2, epoch);
        row.bind(3, offset);
        while (row.step()) {
            kept.emplace(row.integer(0),
                         KeptAtPlace{row.integer(1), row.integer(2), row.integer(3)});
        }
        return kept;
    }

    // Counts a round as kept or new, and stores a new one.
    enum class Outcome { kNew, kKnown, kExtended };
    struct ImportPlace {
        int64_t deviceId, epoch, importId;
        std::optional<KeptPlaces> kept; // of a sync, once its first round is read
    };
    Outcome importRound(const ImportBatch &batch, ImportPlace &place, const RoundRow &round) {
        const bool sync = batch.kind == ImportBatch::kSync;
        const int64_t hash = EntriesHash(round.entries);
        const int64_t count = static_cast<int64_t>(round.entries.size() / kEntrySize);
        const int64_t deviceId = place.deviceId, epoch = place.epoch;
        bool extended = false;
        if (sync && round.areaOffset >= 0) {
            // The round a sync cut short while it was being played: the same place, its
            // entries a beginning of these (told by their count and hash).
            if (!place.kept) {
                place.kept = keptFrom(deviceId, epoch, round.areaOffset);
            }
            auto [first, last] = place.kept->equal_range(round.areaOffset);
            for (auto at = first; at != last; ++at) {
                const KeptAtPlace &kept = at->second;
                if (kept.entryCount == count && kept.entriesHash == hash) {
                    return Outcome::kKnown;
                }
                if (kept.entryCount < count &&
                    EntriesHash(round.entries.substr(0, static_cast<size_t>(kept.entryCount) *
                                                            kEntrySize)) == kept.entriesHash) {
                    SqlStatement &remove = statement("DELETE FROM rounds WHERE id = ?");
                    remove.bind(1, kept.id);
                    remove.step();
                    place.kept->erase(at);
                    extended = true;
                    break;
                }
            }
        }
        // The same round kept already: from a file (any device's), or, for a sync, this
        // device's or a file's of an unnamed device, which this device now claims.
        SqlStatement &match = statement(
            std::string("SELECT r.id, d.serial = '' AND d.model = '' FROM rounds r JOIN devices "
                        "d ON d.id = r.device_id WHERE r.course_id = ? AND "
                        "r.first_entry_time = ? AND r.entry_count = ? AND r.entries_hash = ?") +
            (sync ? " AND (r.device_id = ? OR (d.serial = '' AND d.model = ''))" : "") +
            " ORDER BY r.id LIMIT 1");
        match.bind(1, round.courseId);
        match.bind(2, round.firstEntryTime);
        match.bind(3, count);
        match.bind(4, hash);
        if (sync) {
            match.bind(5, deviceId);
        }
        if (match.step()) {
            int64_t known = match.integer(0);
            match.reset();
            if (sync) {
                SqlStatement &claim = statement("UPDATE rounds SET device_id = ?, area_epoch = ?, "
                                                "area_offset = ? WHERE id = ?");
                claim.bind(1, deviceId);
                claim.bind(2, epoch);
                claim.bind(3, round.areaOffset);
                claim.bind(4, known);
                claim.step();
            }
            return Outcome::kKnown;
        }
        match.reset();
        // What is kept is derived over the course as this transaction sees it.
        RoundRow derived = round;
        if (batch.deriver != nullptr) {
            auto known = courses_.find(round.courseId);
            if (known == courses_.end()) {
                known = courses_.emplace(round.courseId, ReadCourse(*engine_, round.courseId, true))
                            .first;
            }
            batch.deriver->derive(derived, known->second ? &*known->second : nullptr);
        }
        SqlStatement &insert =
            statement("INSERT INTO rounds (device_id, import_id, course_id, first_entry_time, "
                      "entry_count, entries_hash, entries, area_epoch, area_offset, start_time, "
                      "end_time, holes_played, strokes, player, " +
                      ColumnNames(RoundFigureColumns()) +
                      ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " +
                      Marks(RoundFigureColumns()) + ") ON CONFLICT DO NOTHING RETURNING id");
        insert.bind(1, deviceId);
        insert.bind(2, place.importId);
        insert.bind(3, round.courseId);
        insert.bind(4, round.firstEntryTime);
        insert.bind(5, count);
        insert.bind(6, hash);
        insert.bindBlob(7, round.entries);
        if (round.areaOffset >= 0) {
            insert.bind(8, epoch);
            insert.bind(9, round.areaOffset);
        } else {
            insert.bindNull(8);
            insert.bindNull(9);
        }
        insert.bind(10, round.startTime);
        insert.bind(11, round.endTime);
        insert.bind(12, static_cast<int64_t>(round.holes.size()));
        insert.bind(13, round.strokes);
        if (batch.player.empty()) {
            insert.bindNull(14);
        } else {
            insert.bind(14, batch.player);
        }
        BindColumns(insert, 15, RoundFigureColumns(), derived.figures);
        if (!insert.step()) {
            return Outcome::kKnown; // the unique key: another import kept it first
        }
        int64_t roundId = insert.integer(0);
        while (insert.step()) {
        }
        insert.reset();
        SqlStatement &h = statement(
            "INSERT INTO holes (round_id, play_order, hole, strokes, first_time, last_time, "
            "first_shot_metres, " +
            ColumnNames(HoleFigureColumns()) + ") VALUES (?, ?, ?, ?, ?, ?, ?, " +
            Marks(HoleFigureColumns()) + ")");
        SqlStatement &p = statement("INSERT INTO positions (round_id, entry, play_order, " +
                                    ColumnNames(PositionColumns()) + ") VALUES (?, ?, ?, " +
                                    Marks(PositionColumns()) + ")");
        int64_t entry = 0;
        for (size_t order = 0; order < derived.holes.size(); ++order) {
            const HoleRow &hole = derived.holes[order];
            h.reset();
            h.bind(1, roundId);
            h.bind(2, static_cast<int64_t>(order + 1));
            h.bind(3, hole.hole);
            h.bind(4, hole.strokes);
            h.bind(5, hole.firstTime);
            h.bind(6, hole.lastTime);
            h.bind(7, hole.firstShotMetres);
            BindColumns(h, 8, HoleFigureColumns(), hole.figures);
            h.step();
            for (const PositionRow &position : hole.positions) {
                p.reset();
                p.bind(1, roundId);
                p.bind(2, entry++);
                p.bind(3, static_cast<int64_t>(order + 1));
                BindColumns(p, 4, PositionColumns(), position);
                p.step();
            }
        }
        return extended ? Outcome::kExtended : Outcome::kNew;
    }

    ImportResult importInTransaction(const ImportBatch &batch, ImportPlace &place) {
        ImportResult result;
        courses_.clear();
        const bool sync = batch.kind == ImportBatch::kSync;
        place.kept.reset();
        place.deviceId =
            deviceFor(sync ? batch.device : DeviceIdentity{}, sync && batch.newArea, place.epoch);

        SqlStatement &add = statement(
            "INSERT INTO imports (device_id, kind, origin, imported_at, area_epoch, area_offset, "
            "bytes, new_rounds, known_rounds, player) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?) "
            "RETURNING id");
        add.bind(1, place.deviceId);
        add.bind(2, sync ? "sync" : "file");
        add.bind(3, batch.origin);
        add.bind(4, static_cast<int64_t>(std::time(nullptr)));
        if (sync) {
            add.bind(5, place.epoch);
        } else {
            add.bindNull(5);
        }
        add.bind(6, static_cast<int64_t>(batch.areaOffset));
        // The bytes only once a round of them is new (below): an import of what is kept
        // already keeps its counts, not another copy.
        add.bindBlob(7, std::string());
        if (batch.player.empty()) {
            add.bindNull(8);
        } else {
            add.bind(8, batch.player);
        }
        add.step();
        result.importId = place.importId = add.integer(0);
        while (add.step()) {
        }
        add.reset();

        auto take = [&](const RoundRow &round) {
            switch (importRound(batch, place, round)) {
            case Outcome::kNew:
                ++result.newRounds;
                break;
            case Outcome::kKnown:
                ++result.knownRounds;
                break;
            case Outcome::kExtended:
                ++result.extendedRounds;
                break;
            }
        };
        if (batch.eachRound) {
            batch.eachRound(take);
        } else {
            for (const RoundRow &round : batch.rounds) {
                take(round);
            }
        }
        SqlStatement &counts = statement(
            "UPDATE imports SET new_rounds = ?, known_rounds = ?, bytes = ? WHERE id = ?");
        counts.bind(1, result.newRounds + result.extendedRounds);
        counts.bind(2, result.knownRounds);
        if (result.newRounds + result.extendedRounds > 0) {
            counts.bindBlobInPlace(3, batch.bytes);
        } else {
            counts.bindBlob(3, std::string());
        }
        counts.bind(4, result.importId);
        counts.step();
        counts.reset();
        if (sync) {
            SqlStatement &cursor = statement(
                "UPDATE devices SET synced_bytes = ?, synced_tail = ?, identity = ? WHERE id = ?");
            cursor.bind(1, static_cast<int64_t>(batch.syncedBytes));
            cursor.bindBlob(2, batch.syncedTail);
            cursor.bind(3, batch.device.identityText);
            cursor.bind(4, place.deviceId);
            cursor.step();
        }
        return result;
    }

    // The first entry of a missing range, from the imports of the device's area.
    void describe(int64_t deviceId, int64_t epoch, MissingRange &range) {
        auto row = engine_->prepare(
            "SELECT area_offset, bytes FROM imports WHERE device_id = ? AND area_epoch = ? AND "
            "area_offset <= ? ORDER BY area_offset DESC, id DESC");
        row->bind(1, deviceId);
        row->bind(2, epoch);
        row->bind(3, static_cast<int64_t>(range.from));
        while (row->step()) {
            int64_t offset = row->integer(0);
            std::string bytes = row->blob(1);
            size_t at = static_cast<size_t>(range.from - offset);
            if (at + kEntrySize <= bytes.size()) {
                range.firstTime = LittleEndian32(bytes, at);
                range.courseId = LittleEndian32(bytes, at + 16);
                return;
            }
        }
    }

    std::unique_ptr<SqlEngine> engine_;
    std::string location_;
    std::map<std::string, std::unique_ptr<SqlStatement>> statements_;
    // The courses of an import's rounds, as its transaction reads them.
    std::map<int32_t, std::optional<Course>> courses_;
};

} // namespace

std::unique_ptr<HistoryStore> MakeSqlHistoryStore(std::unique_ptr<SqlEngine> engine,
                                                  std::string location) {
    return std::make_unique<SqlHistoryStore>(std::move(engine), std::move(location));
}

int64_t EntriesHash(const std::string &bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return static_cast<int64_t>(hash);
}

} // namespace zentrav::store
