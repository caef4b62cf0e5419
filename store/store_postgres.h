// The history store on a PostgreSQL server, for a club whose kiosks all keep their rounds
// in one database. Selected by a location that is a libpq connection URL
// ("postgresql://kiosk@db.club.example/golf", also "postgres://"); everything else of
// libpq's conventions holds: PGPASSWORD, ~/.pgpass (PGPASSFILE), PGSSLMODE, a service file.
//
// A password never leaves this file in the clear: locations are shown with it replaced by
// "***", and the server's and libpq's messages are scrubbed of it before they become a
// StoreError.
#ifndef ZENTRAV_STORE_STORE_POSTGRES_H
#define ZENTRAV_STORE_STORE_POSTGRES_H

#include <memory>
#include <string>

namespace zentrav::store {

class HistoryStore;
class SqlEngine;
enum class Access;

// True when location names a PostgreSQL server rather than a SQLite file.
bool IsPostgresLocation(const std::string &location);

// The location as it may be shown: a password in the URL (its user part or a
// "password=" parameter) replaced by "***". Any other location as it is.
std::string ShownLocation(const std::string &location);

// Why libpq could not read the password of location as written (an '@' or '/' in it not
// percent-encoded), "" when it can. Such a location is refused before anything connects.
std::string UnreadablePassword(const std::string &location);

// text with every occurrence of the location's password (as written and percent-decoded)
// and of $PGPASSWORD replaced by "***".
std::string ScrubPassword(const std::string &text, const std::string &location);

// Connects, checks that the database is empty or a history store of a schema no newer
// than ours, and migrates it (one step at a time, under a lock that other kiosks opening
// the same database wait on). Throws StoreError kUsage where this build has no
// PostgreSQL client (Windows).
std::unique_ptr<HistoryStore> OpenPostgresHistoryStore(const std::string &location);
// Read: connects and checks the database as above, migrates nothing, and lets no
// transaction write.
std::unique_ptr<SqlEngine> OpenPostgresEngine(const std::string &location, Access access);

// Whether this build has the PostgreSQL backend.
bool PostgresAvailable();

} // namespace zentrav::store

#endif
