// Whole files as byte strings, for tests. Header-only: the conversion bench builds the
// conversion tests' writers without the test support library.
#ifndef ZENTRAV_TESTS_SUPPORT_FILES_H
#define ZENTRAV_TESTS_SUPPORT_FILES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace zentrav_test {

// What is left to read on the stream, up to its end or an error.
inline std::string ReadStream(FILE *f) {
    std::string bytes;
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return std::string();
    std::string bytes = ReadStream(f);
    fclose(f);
    return bytes;
}

// Creates or truncates path; true when every byte was written and the file closed.
inline bool WriteFile(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool good = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && good;
}

inline bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Names in a folder, sorted, without . and ..; empty when it cannot be listed.
inline std::vector<std::string> FolderEntries(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zentrav_test

#endif
