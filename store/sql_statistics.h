// The statistics of the chosen rounds, from the figures derived and kept beside them.
#ifndef ZENTRAV_STORE_SQL_STATISTICS_H
#define ZENTRAV_STORE_SQL_STATISTICS_H

#include "history_store.h"
#include "sql_engine.h"

namespace zentrav::store {

// Inside the caller's read transaction.
Statistics ReadStatistics(SqlEngine &engine, const RoundFilter &filter);

} // namespace zentrav::store

#endif
