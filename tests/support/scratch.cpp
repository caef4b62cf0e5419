#include "scratch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentrav_test {

namespace {

bool RemoveEntry(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    // Without its owner's rights a folder can be neither listed nor emptied.
    chmod(path.c_str(), 0700);
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    bool removed = true;
    for (const std::string &name : names)
        removed = RemoveEntry(path + "/" + name) && removed;
    return rmdir(path.c_str()) == 0 && removed;
}

} // namespace

std::string MakeScratchDir() {
    // A relative TMPDIR would move with a child's working folder.
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/zentrav-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder " + pattern + ": " +
                                 std::strerror(errno));
    return pattern;
}

bool RemoveTree(const std::string &path) {
    if (path.empty() || path == "/")
        return false;
    if (RemoveEntry(path))
        return true;
    std::fprintf(stderr, "scratch folder not fully removed: %s\n", path.c_str());
    return false;
}

} // namespace zentrav_test
