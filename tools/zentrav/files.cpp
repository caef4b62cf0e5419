#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cli_common.h"
#include "text.h"

namespace zentrav {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string &path) {
    return "'" + DisplayPath(path) + "'";
}

std::string FolderOf(const std::string &path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool Writable(const std::string &path) {
#if defined(_WIN32)
    return _access(path.c_str(), 2) == 0;
#else
    return access(path.c_str(), W_OK) == 0;
#endif
}

// Creates a new empty file with a unique name beside finalPath and returns its name.
std::string CreateTemporaryBeside(const std::string &finalPath) {
#if defined(_WIN32)
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            finalPath + ".part" + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        FILE *file = std::fopen(name.c_str(), "wbx");
        if (file != nullptr) {
            std::fclose(file);
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
#else
    std::string name = finalPath + ".partXXXXXX";
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        return "";
    }
    // mkstemp makes the file private; the finished file gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    return name;
#endif
}

} // namespace

FileHandle OpenInput(const std::string &path, const std::string &operation,
                     const std::string &what) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw Failure(kExitFailed, operation + " failed: cannot open " + what + " " + Quoted(path) +
                                       ": it is a folder");
    }
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw Failure(kExitFailed, operation + " failed: cannot open " + what + " " + Quoted(path) +
                                       ": " + SystemError());
    }
    return FileHandle(file);
}

PendingOutput::PendingOutput(std::string finalPath, std::string operation)
    : finalPath_(std::move(finalPath)), operation_(std::move(operation)) {
    std::error_code error;
    if (fs::is_directory(finalPath_, error)) {
        throw Failure(kExitFailed, operation_ + " failed: cannot write " + Quoted(finalPath_) +
                                       ": it is a folder");
    }
    temporaryPath_ = CreateTemporaryBeside(finalPath_);
    if (temporaryPath_.empty()) {
        throw Failure(kExitFailed, operation_ + " failed: cannot create " + Quoted(finalPath_) +
                                       ": " + SystemError());
    }
}

PendingOutput::~PendingOutput() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
    if (!done_) {
        std::remove(temporaryPath_.c_str());
    }
}

FILE *PendingOutput::Open() {
    stream_ = std::fopen(temporaryPath_.c_str(), "wb");
    if (stream_ == nullptr) {
        throw Failure(kExitFailed, operation_ + " failed: cannot create " + Quoted(finalPath_) +
                                       ": " + SystemError());
    }
    return stream_;
}

void PendingOutput::Commit() {
    if (stream_ != nullptr) {
        bool failed = std::ferror(stream_) != 0;
        failed = std::fclose(stream_) != 0 || failed;
        stream_ = nullptr;
        if (failed) {
            throw Failure(kExitFailed, operation_ + " failed: cannot write " + Quoted(finalPath_));
        }
    }
    std::error_code error;
    fs::rename(temporaryPath_, finalPath_, error);
    if (error) {
        throw Failure(kExitFailed, operation_ + " failed: cannot write " + Quoted(finalPath_) +
                                       ": " + error.message());
    }
    done_ = true;
}

bool PendingOutput::KeepAs(const std::string &path) {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    std::error_code error;
    fs::rename(temporaryPath_, path, error);
    if (error) {
        return false;
    }
    done_ = true;
    return true;
}

bool PathExists(const std::string &path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

long long FileSizeOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<long long>(info.st_size);
}

bool FileStamp::operator==(const FileStamp &other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modifiedNanoseconds == other.modifiedNanoseconds;
}

FileStamp StampOf(const std::string &path) {
    FileStamp stamp;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(info.st_dev);
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    stamp.size = static_cast<long long>(info.st_size);
#if defined(_WIN32)
    stamp.modifiedNanoseconds = static_cast<long long>(info.st_mtime) * 1000000000LL;
#else
    stamp.modifiedNanoseconds =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
#endif
    return stamp;
}

void RequireWritableDestination(const std::string &path, const std::string &operation) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        throw Failure(kExitFailed,
                      operation + " failed: cannot write " + Quoted(path) + ": it is a folder");
    }
    if (PathExists(path)) {
        if (!Writable(path)) {
            throw Failure(kExitFailed, operation + " failed: cannot write " + Quoted(path) + ": " +
                                           SystemError());
        }
        return;
    }
    std::string folder = FolderOf(path);
    if (!fs::is_directory(folder, error)) {
        throw Failure(kExitFailed, operation + " failed: cannot create " + Quoted(path) +
                                       ": no folder " + Quoted(folder));
    }
    if (!Writable(folder)) {
        throw Failure(kExitFailed,
                      operation + " failed: cannot create " + Quoted(path) + ": " + SystemError());
    }
}

} // namespace zentrav
