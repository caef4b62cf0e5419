// How the rows and what the history derives of them travel to and from the tables: one
// list of columns per part of a row, for the writers and the readers alike, so that a
// column is named once.
#ifndef ZENTRAV_STORE_SQL_COLUMNS_H
#define ZENTRAV_STORE_SQL_COLUMNS_H

#include <string>
#include <vector>

#include "history_store.h"
#include "sql_engine.h"

namespace zentrav::store {

template <typename Row> struct Column {
    const char *name;
    void (*write)(SqlStatement &statement, int index, const Row &row);
    void (*read)(SqlStatement &statement, int column, Row &row);
};
template <typename Row> using Columns = std::vector<Column<Row>>;

// A position's columns after those that place it (round, entry, play order).
const Columns<PositionRow> &PositionColumns();
// What is derived of a hole, of a round.
const Columns<HoleFigures> &HoleFigureColumns();
const Columns<RoundFigures> &RoundFigureColumns();

// "a, b, c" (each after `prefix`, "r."), "?, ?, ?" and "a = ?, b = ?, c = ?".
template <typename Row>
std::string ColumnNames(const Columns<Row> &columns, const std::string &prefix = "") {
    std::string list;
    for (const Column<Row> &column : columns) {
        list += (list.empty() ? "" : ", ") + prefix + column.name;
    }
    return list;
}
template <typename Row> std::string Marks(const Columns<Row> &columns) {
    std::string list;
    for (size_t i = 0; i < columns.size(); ++i) {
        list += i ? ", ?" : "?";
    }
    return list;
}
template <typename Row> std::string Assignments(const Columns<Row> &columns) {
    std::string list;
    for (const Column<Row> &column : columns) {
        list += (list.empty() ? "" : ", ") + std::string(column.name) + " = ?";
    }
    return list;
}

// Binds the row's columns from parameter `first`; the next parameter's index.
template <typename Row>
int BindColumns(SqlStatement &statement, int first, const Columns<Row> &columns, const Row &row) {
    for (const Column<Row> &column : columns) {
        column.write(statement, first++, row);
    }
    return first;
}
// Reads them from result column `first`; the next column's index.
template <typename Row>
int ReadColumns(SqlStatement &statement, int first, const Columns<Row> &columns, Row &row) {
    for (const Column<Row> &column : columns) {
        column.read(statement, first++, row);
    }
    return first;
}

} // namespace zentrav::store

#endif
