// The schema of the history store, as numbered steps. A step is never changed once
// released: a new need is a new step. docs/store.md describes the tables for readers.
#include <string>
#include <vector>

#include "history_store.h"
#include "sql_engine.h"

namespace zentrav::store {

namespace {

// Step 1: devices, what each import brought, and the rounds derived from it.
const char kStep1[] = R"sql(
CREATE TABLE devices (
    id {ID},
    serial TEXT NOT NULL,
    model TEXT NOT NULL,
    identity TEXT NOT NULL,
    first_seen {INT} NOT NULL,
    area_epoch {INT} NOT NULL DEFAULT 0,
    synced_bytes {INT} NOT NULL DEFAULT 0,
    synced_tail {BLOB},
    UNIQUE (serial, model)
);
CREATE TABLE imports (
    id {ID},
    device_id {INT} NOT NULL REFERENCES devices (id),
    kind TEXT NOT NULL CHECK (kind IN ('sync', 'file')),
    origin TEXT NOT NULL,
    imported_at {INT} NOT NULL,
    area_epoch {INT},
    area_offset {INT} NOT NULL,
    bytes {BLOB} NOT NULL,
    new_rounds {INT} NOT NULL,
    known_rounds {INT} NOT NULL
);
CREATE TABLE rounds (
    id {ID},
    device_id {INT} NOT NULL REFERENCES devices (id),
    import_id {INT} NOT NULL REFERENCES imports (id),
    course_id {INT} NOT NULL,
    first_entry_time {INT} NOT NULL,
    entry_count {INT} NOT NULL,
    entries_hash {INT} NOT NULL,
    entries {BLOB} NOT NULL,
    area_epoch {INT},
    area_offset {INT},
    start_time {INT},
    end_time {INT},
    holes_played {INT} NOT NULL,
    strokes {INT} NOT NULL,
    UNIQUE (device_id, course_id, first_entry_time, entry_count, entries_hash)
);
CREATE INDEX rounds_by_course ON rounds (course_id, start_time);
CREATE INDEX rounds_by_first_entry ON rounds (course_id, first_entry_time);
CREATE INDEX rounds_by_area ON rounds (device_id, area_epoch, area_offset);
CREATE TABLE holes (
    round_id {INT} NOT NULL REFERENCES rounds (id) ON DELETE CASCADE,
    play_order {INT} NOT NULL,
    hole {INT} NOT NULL,
    strokes {INT} NOT NULL,
    first_time {INT},
    last_time {INT},
    first_shot_metres {REAL},
    PRIMARY KEY (round_id, play_order)
) {CLUSTERED};
CREATE TABLE positions (
    round_id {INT} NOT NULL,
    entry {INT} NOT NULL,
    play_order {INT} NOT NULL,
    time {INT} NOT NULL,
    latitude {REAL} NOT NULL,
    longitude {REAL} NOT NULL,
    valid {INT} NOT NULL,
    hole {INT} NOT NULL,
    seq {INT} NOT NULL,
    strokes {INT} NOT NULL,
    shot_metres {REAL},
    PRIMARY KEY (round_id, entry),
    FOREIGN KEY (round_id, play_order) REFERENCES holes (round_id, play_order) ON DELETE CASCADE
) {CLUSTERED};
)sql";

// Step 2: courses, their holes' pars and, where known, tee and green positions.
const char kStep2[] = R"sql(
CREATE TABLE courses (
    course_id {INT} PRIMARY KEY,
    name TEXT NOT NULL
);
CREATE TABLE course_holes (
    course_id {INT} NOT NULL REFERENCES courses (course_id) ON DELETE CASCADE,
    hole {INT} NOT NULL CHECK (hole BETWEEN 1 AND 18),
    par {INT} NOT NULL CHECK (par BETWEEN 2 AND 7),
    tee_latitude {REAL},
    tee_longitude {REAL},
    green_latitude {REAL},
    green_longitude {REAL},
    PRIMARY KEY (course_id, hole)
);
)sql";

// Step 3: the player whose rounds a sync or import kept (a club lends its devices), for
// rounds and stats of one player. Empty for rounds kept before, or without a name.
const char kStep3[] = R"sql(
ALTER TABLE imports ADD COLUMN player TEXT;
ALTER TABLE rounds ADD COLUMN player TEXT;
CREATE INDEX rounds_by_player ON rounds (player, start_time);
)sql";

// Step 4: the rounds in the order they are listed (by their start, else their first
// entry's time), of all, of a course and of a player: the most recent few, or a page of
// them, are read from an index instead of sorting every round. They take the place of
// the indexes by course and by player over the start alone.
const char kStep4[] = R"sql(
CREATE INDEX rounds_in_order ON rounds ((coalesce(start_time, first_entry_time)), id);
CREATE INDEX rounds_of_course_in_order ON rounds (course_id,
    (coalesce(start_time, first_entry_time)), id);
CREATE INDEX rounds_of_player_in_order ON rounds (player,
    (coalesce(start_time, first_entry_time)), id);
DROP INDEX rounds_by_course;
DROP INDEX rounds_by_player;
)sql";

// Step 5: the golfer's game. Courses get a time zone, ratings per set of tees and a map
// (an OpenStreetMap file, kept as its bytes); their holes a stroke index and a pin, and
// numbers up to 36 as maps have them (course_holes made again for its wider check). What
// the history derives of each round over its course is kept beside it: per position its
// lie and distance to the hole, per hole its putts, green, fairway and strokes gained,
// per round their totals, so that statistics add them up in SQL. A round kept before
// has derivation 0 until a command that writes the store derives it.
const char kStep5[] = R"sql(
ALTER TABLE courses ADD COLUMN time_zone TEXT;
CREATE TABLE course_holes_5 (
    course_id {INT} NOT NULL REFERENCES courses (course_id) ON DELETE CASCADE,
    hole {INT} NOT NULL CHECK (hole BETWEEN 1 AND 36),
    par {INT} NOT NULL CHECK (par BETWEEN 2 AND 7),
    tee_latitude {REAL},
    tee_longitude {REAL},
    green_latitude {REAL},
    green_longitude {REAL},
    stroke_index {INT} CHECK (stroke_index BETWEEN 1 AND 36),
    pin_latitude {REAL},
    pin_longitude {REAL},
    PRIMARY KEY (course_id, hole)
);
INSERT INTO course_holes_5 (course_id, hole, par, tee_latitude, tee_longitude, green_latitude,
    green_longitude) SELECT course_id, hole, par, tee_latitude, tee_longitude, green_latitude,
    green_longitude FROM course_holes;
DROP TABLE course_holes;
ALTER TABLE course_holes_5 RENAME TO course_holes;
CREATE TABLE course_tees (
    course_id {INT} NOT NULL REFERENCES courses (course_id) ON DELETE CASCADE,
    tee_order {INT} NOT NULL,
    name TEXT NOT NULL,
    course_rating {REAL} NOT NULL,
    slope_rating {REAL} NOT NULL,
    front_course_rating {REAL},
    front_slope_rating {REAL},
    back_course_rating {REAL},
    back_slope_rating {REAL},
    PRIMARY KEY (course_id, tee_order),
    UNIQUE (course_id, name)
);
CREATE TABLE course_maps (
    course_id {INT} PRIMARY KEY REFERENCES courses (course_id) ON DELETE CASCADE,
    origin TEXT NOT NULL,
    name TEXT NOT NULL,
    imported_at {INT} NOT NULL,
    bytes_hash {INT} NOT NULL,
    time_zone TEXT,
    bytes {BLOB} NOT NULL
);
ALTER TABLE positions ADD COLUMN lie TEXT;
ALTER TABLE positions ADD COLUMN excluded TEXT;
ALTER TABLE positions ADD COLUMN to_hole_metres {REAL};
ALTER TABLE positions ADD COLUMN gained_metres {REAL};
ALTER TABLE positions ADD COLUMN strokes_taken {INT};
ALTER TABLE positions ADD COLUMN expected_strokes {REAL};
ALTER TABLE positions ADD COLUMN strokes_gained {REAL};
ALTER TABLE positions ADD COLUMN category TEXT;
ALTER TABLE holes ADD COLUMN hole_reference TEXT;
ALTER TABLE holes ADD COLUMN putts {INT};
ALTER TABLE holes ADD COLUMN green_in_regulation {INT};
ALTER TABLE holes ADD COLUMN fairway_hit {INT};
ALTER TABLE holes ADD COLUMN proximity_metres {REAL};
ALTER TABLE holes ADD COLUMN up_and_down {INT};
ALTER TABLE holes ADD COLUMN sand_save {INT};
ALTER TABLE holes ADD COLUMN sg_off_the_tee {REAL};
ALTER TABLE holes ADD COLUMN sg_approach {REAL};
ALTER TABLE holes ADD COLUMN sg_around_the_green {REAL};
ALTER TABLE holes ADD COLUMN sg_putting {REAL};
ALTER TABLE holes ADD COLUMN sg_measured {INT} NOT NULL DEFAULT 0;
ALTER TABLE holes ADD COLUMN sg_unmeasured {INT} NOT NULL DEFAULT 0;
ALTER TABLE holes ADD COLUMN excluded_positions {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN derivation {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN map_hash {INT};
ALTER TABLE rounds ADD COLUMN holes_with_par {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par_of_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN strokes_on_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN eagles_or_better {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN birdies {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN pars {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN bogeys {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN double_bogeys_or_worse {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN front_strokes {INT};
ALTER TABLE rounds ADD COLUMN front_par {INT};
ALTER TABLE rounds ADD COLUMN back_strokes {INT};
ALTER TABLE rounds ADD COLUMN back_par {INT};
ALTER TABLE rounds ADD COLUMN par3_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par3_strokes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par4_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par4_strokes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par5_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN par5_strokes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN mapped_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN putts {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN putt_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN putts_on_greens_hit {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN greens_hit {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN greens_of {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN fairways_hit {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN fairways_of {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN up_and_downs_made {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN up_and_downs_of {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN sand_saves_made {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN sand_saves_of {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN proximity_metres {REAL};
ALTER TABLE rounds ADD COLUMN proximity_holes {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN sg_off_the_tee {REAL};
ALTER TABLE rounds ADD COLUMN sg_approach {REAL};
ALTER TABLE rounds ADD COLUMN sg_around_the_green {REAL};
ALTER TABLE rounds ADD COLUMN sg_putting {REAL};
ALTER TABLE rounds ADD COLUMN sg_measured {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN sg_unmeasured {INT} NOT NULL DEFAULT 0;
ALTER TABLE rounds ADD COLUMN excluded_positions {INT} NOT NULL DEFAULT 0;
CREATE INDEX rounds_by_derivation ON rounds (derivation);
CREATE INDEX rounds_by_length ON rounds (course_id, holes_played, start_time);
)sql";

const char *const kSteps[] = {kStep1, kStep2, kStep3, kStep4, kStep5};
static_assert(sizeof kSteps / sizeof kSteps[0] == kSchemaVersion, "one step per version");

// Statements of a step, split at the semicolons that end them (the steps hold no
// semicolon inside a literal).
void ExecuteStep(SqlEngine &engine, const std::string &sql) {
    size_t start = 0;
    while (start < sql.size()) {
        size_t end = sql.find(';', start);
        std::string statement = sql.substr(start, end == std::string::npos ? end : end - start);
        if (statement.find_first_not_of(" \n") != std::string::npos) {
            engine.execute(engine.dialect().Expand(statement));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

// Whether a store of this version holds anything a backup would keep.
bool HoldsData(SqlEngine &engine, int version) {
    std::string sql = "EXISTS (SELECT 1 FROM devices) OR EXISTS (SELECT 1 FROM imports) "
                      "OR EXISTS (SELECT 1 FROM rounds)";
    if (version >= 2) {
        sql += " OR EXISTS (SELECT 1 FROM courses)";
    }
    auto row = engine.prepare("SELECT CASE WHEN " + sql + " THEN 1 ELSE 0 END");
    return row->step() && row->integer(0) != 0;
}

} // namespace

std::string NewerSchemaText(int version) {
    return "has schema version " + std::to_string(version) + ", newer than this zentrav knows (" +
           std::to_string(kSchemaVersion) + ")";
}

std::string OlderSchemaText(int version) {
    return "has schema version " + std::to_string(version) + ", older than this zentrav reads (" +
           std::to_string(kOldestReadableVersion) + ")";
}

void MigrateSchema(SqlEngine &engine, int target) {
    int version = engine.schemaVersion();
    if (version > kSchemaVersion) {
        throw StoreError(StoreError::kRefused, "the store " + NewerSchemaText(version) +
                                                   "; use a newer zentrav; nothing "
                                                   "was changed");
    }
    if (version >= target) {
        return;
    }
    if (version == 0) {
        // A new store is made whole in one transaction: another opener, waiting for the
        // lock, finds it complete, never a store of an older version to back up and step.
        InWriteTransaction(engine, [&] {
            if (engine.schemaVersion() != 0) {
                return;
            }
            for (int step = 1; step <= target; ++step) {
                ExecuteStep(engine, kSteps[step - 1]);
            }
            engine.setSchemaVersion(target);
        });
        version = engine.schemaVersion();
        if (version >= target) {
            return;
        }
    }
    // A step rewrites pages a command may never read: a fault in them is found first, and
    // the store left as it was.
    std::vector<std::string> found = engine.checkPages(false);
    if (!found.empty()) {
        engine.refuseDamaged(found.front());
    }
    if (HoldsData(engine, version)) {
        engine.backup(version);
    }
    // One transaction per step, the new version inside it: a crash between steps leaves
    // a database at one version, never a step half done or done twice.
    for (int step = version + 1; step <= target; ++step) {
        InWriteTransaction(engine, [&] {
            // Another process may have taken the step while this one waited for the lock.
            if (engine.schemaVersion() >= step) {
                return;
            }
            ExecuteStep(engine, kSteps[step - 1]);
            engine.setSchemaVersion(step);
        });
    }
}

std::string Dialect::Expand(const std::string &sql) const {
    std::string out;
    out.reserve(sql.size() + 32);
    int parameter = 0;
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == '\'') {
            quoted = !quoted;
        }
        if (!quoted && c == '?' && numberedParameters) {
            out += "$" + std::to_string(++parameter);
            continue;
        }
        if (!quoted && c == '{') {
            size_t close = sql.find('}', i);
            std::string word = sql.substr(i + 1, close - i - 1);
            const char *type = word == "ID"          ? idColumn
                               : word == "INT"       ? integer
                               : word == "REAL"      ? real
                               : word == "BLOB"      ? blob
                               : word == "CLUSTERED" ? clustered
                                                     : nullptr;
            if (type != nullptr) {
                out += type;
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace zentrav::store
