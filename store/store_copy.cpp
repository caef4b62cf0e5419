#include "store_copy.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "history_store.h"
#include "sql_engine.h"
#include "store_postgres.h"

namespace zentrav::store {

namespace {

// The tables of the schema, parents first, each with its key order; their columns are
// the database's own (a new schema step's column is copied with the rest).
struct TableLayout {
    const char *name;
    const char *order;
    bool numberedId; // an id the engine numbers
};

const TableLayout kTables[] = {
    {"devices", "id", true},
    {"imports", "id", true},
    {"rounds", "id", true},
    {"holes", "round_id, play_order", false},
    {"positions", "round_id, entry", false},
    {"courses", "course_id", false},
    {"course_holes", "course_id, hole", false},
    {"course_tees", "course_id, tee_order", false},
    {"course_maps", "course_id", false},
};
static_assert(kSchemaVersion == 5, "a new schema step: a new table is copied when listed here");

using Columns = std::vector<SqlEngine::Column>;

std::string ColumnList(const Columns &columns) {
    std::string list;
    for (const SqlEngine::Column &column : columns) {
        list += (list.empty() ? "" : ", ") + column.name;
    }
    return list;
}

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

// Reads a table in key order, handing each row on; its count and hash.
template <typename Each>
CopiedTable Scan(SqlEngine &engine, const TableLayout &table, const Columns &columns, Each each) {
    CopiedTable copied;
    copied.name = table.name;
    RowHash hash;
    auto row = engine.prepare("SELECT " + ColumnList(columns) + " FROM " + table.name +
                              " ORDER BY " + table.order);
    std::vector<Value> values(columns.size());
    while (row->step()) {
        for (size_t column = 0; column < columns.size(); ++column) {
            values[column] = Read(*row, static_cast<int>(column), columns[column].kind);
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
        return OpenPostgresEngine(location, Access::kWrite);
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
            std::vector<Columns> columnsOf;
            for (const TableLayout &table : kTables) {
                columnsOf.push_back(source->columns(table.name));
                const Columns &columns = columnsOf.back();
                std::string marks;
                for (size_t k = 0; k < columns.size(); ++k) {
                    marks += k ? ", ?" : "?";
                }
                auto insert =
                    destination->prepare(std::string("INSERT INTO ") + table.name + " (" +
                                         ColumnList(columns) + ") VALUES (" + marks + ")");
                copied.push_back(
                    Scan(*source, table, columns, [&](const std::vector<Value> &values) {
                        insert->reset();
                        for (size_t k = 0; k < values.size(); ++k) {
                            Bind(*insert, static_cast<int>(k + 1), values[k]);
                        }
                        insert->step();
                    }));
                if (table.numberedId) {
                    destination->idsGivenExplicitly(table.name);
                }
            }
            // Read back what the destination now holds, as the source's rows were read.
            for (size_t i = 0; i < copied.size(); ++i) {
                CopiedTable back =
                    Scan(*destination, kTables[i], columnsOf[i], [](const std::vector<Value> &) {});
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
