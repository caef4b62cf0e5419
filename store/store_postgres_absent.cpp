// A build without a PostgreSQL client (the Windows cross build: no libpqxx for it): a
// server location is a usage error that says so.
#include "history_store.h"
#include "sql_engine.h"
#include "store_postgres.h"

namespace zentrav::store {

std::unique_ptr<SqlEngine> OpenPostgresEngine(const std::string &, Access) {
    throw StoreError(StoreError::kUsage, "this zentrav was built without PostgreSQL (no libpqxx "
                                         "for its compiler); its history store is a SQLite "
                                         "file only");
}

std::unique_ptr<HistoryStore> OpenPostgresHistoryStore(const std::string &location) {
    OpenPostgresEngine(location, Access::kWrite);
    return nullptr;
}

bool PostgresAvailable() {
    return false;
}

} // namespace zentrav::store
