// What serve's front knows of the store's state without waiting, to tell whether an
// answer kept from the HTTP server still shows the store as it is (serve_cache.h): the
// file's identity (another file put in its place), SQLite's count of the commits other
// connections made (PRAGMA data_version of a connection kept open for it), or that there
// is no store yet. It never waits: a store that another program holds locked, or a
// database server, cannot be told at once, and every request then goes to the HTTP
// server, which waits and answers as it does.
#ifndef ZENTRAV_SERVE_STATE_H
#define ZENTRAV_SERVE_STATE_H

#include <string>

#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace zentrav {

class StoreState {
  public:
    // `location` as the store options give it (StoreLocation).
    explicit StoreState(std::string location);
    ~StoreState();
    StoreState(const StoreState &) = delete;
    StoreState &operator=(const StoreState &) = delete;

    // The present state as a text that changes with every commit; false when it cannot
    // be told at once. One thread at a time.
    bool Now(std::string &stamp);

  private:
    void Close();

    std::string path_;
    bool server_ = false;
    sqlite3 *watch_ = nullptr;
    sqlite3_stmt *version_ = nullptr;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // Counts the files watched, so that a new file's count never matches an old one's.
    long generation_ = 0;
};

} // namespace zentrav

#endif
