#include "cli/serve_state.h"

#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

#include "store/store_postgres.h"

namespace zentrav {

StoreState::StoreState(std::string location)
    : path_(std::move(location)), server_(store::IsPostgresLocation(path_)) {}

StoreState::~StoreState() {
    Close();
}

void StoreState::Close() {
    sqlite3_finalize(version_);
    version_ = nullptr;
    sqlite3_close(watch_);
    watch_ = nullptr;
}

bool StoreState::Now(std::string &stamp) {
    if (server_) {
        return false; // a round trip to the server: that is the HTTP server's to wait for
    }
    struct stat file {};
    if (::stat(path_.c_str(), &file) != 0) {
        // The view shows no store as an empty one, and one made later anew.
        if (watch_ != nullptr) {
            Close();
        }
        stamp = "absent";
        return true;
    }
    if (watch_ != nullptr && (file.st_dev != device_ || file.st_ino != inode_)) {
        Close(); // another file under the store's name: the one kept open is the old one
    }
    if (watch_ == nullptr) {
        // Nothing is ever written through it; it is opened for writing where the file
        // allows, as the store's readers are, only so that the last connection to close
        // takes the -wal and -shm files away again. No busy handler: a lock is "cannot
        // tell", never a wait.
        if (sqlite3_open_v2(path_.c_str(), &watch_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(watch_, "PRAGMA data_version", -1, &version_, nullptr) !=
                SQLITE_OK) {
            Close();
            return false;
        }
        device_ = file.st_dev;
        inode_ = file.st_ino;
        ++generation_;
    }
    bool told = sqlite3_step(version_) == SQLITE_ROW;
    if (told) {
        stamp =
            std::to_string(generation_) + ":" + std::to_string(sqlite3_column_int64(version_, 0));
    }
    // Ends the read: a reader left open would hold the log from being checkpointed.
    sqlite3_reset(version_);
    return told;
}

} // namespace zentrav
