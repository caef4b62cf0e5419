// What a path of files.h names: a regular file, a folder, a stream, nothing.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

#include "os/os.h"
#include "output/files.h"
#include "output/files_internal.h"

namespace zentrav {

namespace fs = std::filesystem;

namespace files_internal {

std::string FolderOf(const std::string &path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

bool NamesStandardStream(const std::string &path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/stderr" ||
           path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
}

bool NamesStandardOutput(const std::string &path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

int DescriptorNamed(const std::string &path) {
    if (NamesStandardOutput(path)) {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) == 0 && path.size() > length &&
            path.size() - length <= 9 &&
            path.find_first_not_of("0123456789", length) == std::string::npos) {
            return std::stoi(path.substr(length));
        }
    }
    return -1;
}

Kind KindOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? Kind::kMissing : Kind::kUnreadable;
    }
    if (S_ISREG(info.st_mode)) {
        return Kind::kRegular;
    }
    if (S_ISDIR(info.st_mode)) {
        return Kind::kFolder;
    }
    if (S_ISCHR(info.st_mode)
#if defined(S_ISFIFO)
        || S_ISFIFO(info.st_mode)
#endif
    ) {
        return Kind::kStream;
    }
    return Kind::kOther;
}

const char *KindWords(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return "not a regular file";
    }
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    }
    if (S_ISCHR(info.st_mode)) {
        return "it is a character device, not a regular file";
    }
#if defined(S_ISFIFO)
    if (S_ISFIFO(info.st_mode)) {
        return "it is a FIFO, not a regular file";
    }
#endif
#if defined(S_ISBLK)
    if (S_ISBLK(info.st_mode)) {
        return "it is a block device, not a regular file";
    }
#endif
    return "not a regular file";
}

} // namespace files_internal

bool PathExists(const std::string &path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

long long FileSizeOf(const std::string &path) {
    return os::FileSize(path);
}

} // namespace zentrav
