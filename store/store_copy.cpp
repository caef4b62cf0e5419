#include "store_copy.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "history_store.h"
#include "sql_engine.h"
#include "store_postgres.h"

namespace zentrav::store {

namespace {

// The tables of the schema's newest version, parents first; each column with how it is
// read (Integer, Real, Text, Blob), the key order last.
struct TableLayout {
    const char *name;
    const char *columns;
    const char *types;
    const char *order;
    bool numberedId; // an id the engine numbers: a server's sequence moves past the copy
};

const TableLayout kTables[] = {
    {"devices", "id, serial, model, identity, first_seen, area_epoch, synced_bytes, synced_tail",
     "ITTTIIIB", "id", true},
    {"imports",
     "id, device_id, kind, origin, imported_at, area_epoch, area_offset, bytes, new_rounds, "
     "known_rounds, player",
     "IITTIIIBIIT", "id", true},
    {"rounds",
     "id, device_id, import_id, course_id, first_entry_time, entry_count, entries_hash, entries, "
     "area_epoch, area_offset, start_time, end_time, holes_played, strokes, player",
     "IIIIIIIBIIIIIIT", "id", true},
    {"holes", "round_id, play_order, hole, strokes, first_time, last_time, first_shot_metres",
     "IIIIIIR", "round_id, play_order", false},
    {"positions",
     "round_id, entry, play_order, time, latitude, longitude, valid, hole, seq, strokes, "
     "shot_metres",
     "IIIIRRIIIIR", "round_id, entry", false},
    {"courses", "course_id, name", "IT", "course_id", false},
    {"course_holes",
     "course_id, hole, par, tee_latitude, tee_longitude, green_latitude, green_longitude",
     "IIIRRRR", "course_id, hole", false},
};
static_assert(kSchemaVersion == 3, "a new schema step: bring the copied columns up to date");

class RowHash {
  public:
    void add(char type, const std::string &bytes) {
        byte(static_cast<unsigned char>(type));
        uint64_t size = bytes.size();
        for (int i = 0; i < 8; ++i) {
            byte(static_cast<unsigned char>(size >> (8 * i)));
        }
        for (unsigned char c : bytes) {
            byte(c);
        }
    }
    std::string hex() const {
        char text[20];
        std::snprintf(text, sizeof text, "%016" PRIx64, hash_);
        return text;
    }

  private:
    void byte(unsigned char c) { hash_ = (hash_ ^ c) * 0x100000001b3ull; }
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// One value of a row: read by its type, bound as it was read, hashed in one canonical
// form whatever the engine (a real by its 17 significant digits).
struct Value {
    char type = 'N';
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

Value Read(SqlStatement &row, int column, char type) {
    Value value;
    if (row.isNull(column)) {
        return value;
    }
    value.type = type;
    switch (type) {
    case 'I':
        value.integer = row.integer(column);
        break;
    case 'R':
        value.real = row.real(column);
        break;
    case 'T':
        value.bytes = row.text(column);
        break;
    default:
        value.bytes = row.blob(column);
        break;
    }
    return value;
}

void Hash(RowHash &hash, const Value &value) {
    char text[40];
    switch (value.type) {
    case 'N':
        hash.add('N', "");
        break;
    case 'I':
        hash.add('I', std::to_string(value.integer));
        break;
    case 'R':
        std::snprintf(text, sizeof text, "%.17g", value.real);
        hash.add('R', text);
        break;
    default:
        hash.add(value.type, value.bytes);
        break;
    }
}

void Bind(SqlStatement &statement, int index, const Value &value) {
    switch (value.type) {
    case 'N':
        statement.bindNull(index);
        break;
    case 'I':
        statement.bind(index, value.integer);
        break;
    case 'R':
        statement.bind(index, value.real);
        break;
    case 'T':
        statement.bind(index, value.bytes);
        break;
    default:
        statement.bindBlob(index, value.bytes);
        break;
    }
}

std::string SelectAll(const TableLayout &table) {
    return std::string("SELECT ") + table.columns + " FROM " + table.name + " ORDER BY " +
           table.order;
}

// Reads a table in key order, handing each row on; its count and hash.
template <typename Each> CopiedTable Scan(SqlEngine &engine, const TableLayout &table, Each each) {
    CopiedTable copied;
    copied.name = table.name;
    RowHash hash;
    const std::string types = table.types;
    auto row = engine.prepare(SelectAll(table));
    std::vector<Value> values(types.size());
    while (row->step()) {
        for (size_t column = 0; column < types.size(); ++column) {
            values[column] = Read(*row, static_cast<int>(column), types[column]);
            Hash(hash, values[column]);
        }
        each(values);
        ++copied.rows;
    }
    copied.hash = hash.hex();
    return copied;
}

std::unique_ptr<SqlEngine> OpenEngine(const std::string &location) {
    if (IsPostgresLocation(location)) {
        return OpenPostgresEngine(location);
    }
    std::unique_ptr<SqlEngine> engine = OpenSqliteEngine(location);
    MigrateSchema(*engine);
    return engine;
}

int64_t Count(SqlEngine &engine, const char *table) {
    auto row = engine.prepare(std::string("SELECT count(*) FROM ") + table);
    return row->step() ? row->integer(0) : 0;
}

} // namespace

int64_t CopyReport::rowsOf(const std::string &table) const {
    for (const CopiedTable &copied : tables) {
        if (copied.name == table) {
            return copied.rows;
        }
    }
    return 0;
}

CopyReport CopyHistory(const std::string &from, const std::string &to, bool replace) {
    CopyReport report;
    report.from = ShownLocation(from);
    report.to = ShownLocation(to);
    if (from == to) {
        throw StoreError(StoreError::kUsage, "the source and the destination are the same store");
    }
    std::unique_ptr<SqlEngine> source = OpenEngine(from);
    std::unique_ptr<SqlEngine> destination = OpenEngine(to);
    const bool server = std::string(destination->dialect().name) == "PostgreSQL";

    source->beginRead();
    try {
        report.tables = InWriteTransaction(*destination, [&] {
            int64_t held = 0;
            for (const char *table : {"devices", "imports", "rounds", "courses"}) {
                held += Count(*destination, table);
            }
            if (held > 0 && !replace) {
                throw StoreError(StoreError::kUsage,
                                 report.to + " is not empty (" +
                                     std::to_string(Count(*destination, "rounds")) +
                                     " rounds); --replace empties it first; nothing was copied");
            }
            for (size_t i = sizeof kTables / sizeof kTables[0]; i-- > 0;) {
                destination->execute(std::string("DELETE FROM ") + kTables[i].name);
            }
            std::vector<CopiedTable> copied;
            for (const TableLayout &table : kTables) {
                const std::string types = table.types;
                std::string marks;
                for (size_t k = 0; k < types.size(); ++k) {
                    marks += k ? ", ?" : "?";
                }
                auto insert = destination->prepare(std::string("INSERT INTO ") + table.name + " (" +
                                                   table.columns + ") VALUES (" + marks + ")");
                copied.push_back(Scan(*source, table, [&](const std::vector<Value> &values) {
                    insert->reset();
                    for (size_t k = 0; k < values.size(); ++k) {
                        Bind(*insert, static_cast<int>(k + 1), values[k]);
                    }
                    insert->step();
                }));
                if (server && table.numberedId) {
                    // Ids given explicitly leave the identity's sequence behind them.
                    destination->execute(std::string("SELECT setval(pg_get_serial_sequence('") +
                                         table.name +
                                         "', 'id'), coalesce(max(id), 0) + 1, false) "
                                         "FROM " +
                                         table.name);
                }
            }
            // Read back what the destination now holds, as the source's rows were read.
            for (size_t i = 0; i < copied.size(); ++i) {
                CopiedTable back =
                    Scan(*destination, kTables[i], [](const std::vector<Value> &) {});
                if (back.rows != copied[i].rows || back.hash != copied[i].hash) {
                    throw StoreError(StoreError::kFailed,
                                     "the copy of table " + copied[i].name + " does not match (" +
                                         std::to_string(copied[i].rows) + " rows, hash " +
                                         copied[i].hash + "; read back " +
                                         std::to_string(back.rows) + " rows, hash " + back.hash +
                                         "); nothing was copied");
                }
            }
            return copied;
        });
        source->commit();
    } catch (...) {
        source->rollback();
        throw;
    }
    return report;
}

} // namespace zentrav::store
