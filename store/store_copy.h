// Moving a history from one store to another (a golfer's SQLite file into the club's
// PostgreSQL server, or back): every table, ids and raw import bytes as they are.
#ifndef ZENTRAV_STORE_STORE_COPY_H
#define ZENTRAV_STORE_STORE_COPY_H

#include <cstdint>
#include <string>
#include <vector>

namespace zentrav::store {

struct CopiedTable {
    std::string name;
    int64_t rows = 0;
    // FNV-1a 64 over every row in key order, each value with its type and length: the
    // same in both stores, read back from the destination before the copy commits.
    std::string hash;
};

struct CopyReport {
    std::string from, to; // as they may be shown
    std::vector<CopiedTable> tables;
    int64_t rowsOf(const std::string &table) const;
};

// Copies the store at `from` into the one at `to` (created or migrated as opening it
// does) in one transaction of the destination, over one consistent reading of the
// source. A destination that holds anything is refused (StoreError kUsage) unless
// `replace`, which empties it in the same transaction. The copy commits only when every
// table's row count and hash read back from the destination equal the source's.
CopyReport CopyHistory(const std::string &from, const std::string &to, bool replace);

} // namespace zentrav::store

#endif
