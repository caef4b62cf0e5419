// What the store's SQL parts share about rounds and courses: the columns a round is read
// with, the WHERE clause of a filter, one round read whole, one course read with its map,
// and the derived figures of a round written back.
#ifndef ZENTRAV_STORE_SQL_ROUNDS_H
#define ZENTRAV_STORE_SQL_ROUNDS_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history_store.h"
#include "sql_engine.h"

namespace zentrav::store {

// "SELECT <columns> FROM <joins>" reads a RoundRow with ReadRoundColumns: r the round, d
// its device, c its course, m its course's map.
const std::string &RoundColumns();
const char *RoundJoins();
RoundRow ReadRoundColumns(SqlStatement &row);
// How many columns ReadRoundColumns reads: the next one is the caller's.
int RoundColumnCount();
// Play order: by start, then by id.
extern const char kRoundOrder[];
// The same order, newest first.
extern const char kNewestFirst[];

// The WHERE clause that a filter chooses its rounds of r by ("" for all of them), and its
// parameters bound from `first`: returns the next parameter's index.
std::string ChosenRounds(const RoundFilter &filter);
int BindFilter(SqlStatement &statement, const RoundFilter &filter, int first);

// One round with its holes, positions and (withCourse) its course with the map's bytes;
// nothing where there is no such round. Inside the caller's transaction.
std::optional<RoundRow> ReadRound(SqlEngine &engine, int64_t id, bool withCourse = true);
// One course with its holes and tees, and its map (with the bytes when withBytes).
std::optional<Course> ReadCourse(SqlEngine &engine, int32_t courseId, bool withBytes);

// Derives the round again over the course and writes what was derived back, inside the
// caller's write transaction.
void DeriveKeptRound(SqlEngine &engine, int64_t id, RoundDeriver &deriver, const Course *course);
// The same for every round the query's first column names (its parameters bound by
// `bind`): how many. Courses are read once each.
int DeriveKeptRounds(SqlEngine &engine, const std::string &query,
                     const std::function<void(SqlStatement &)> &bind, RoundDeriver &deriver);

} // namespace zentrav::store

#endif
