// The kernel's fs.protected_symlinks rule, kept by the programs themselves: in a sticky
// world-writable folder (/tmp) anyone may plant a link where another user's file will
// go, so a link there is followed only when it belongs to the one who follows it or to
// the folder's owner. The tool's outputs and the history store check their paths with
// it (the tool through its os/ layer). Header-only, for the tool and the store alike;
// nothing on Windows.
#ifndef ZENTRAV_FOREIGN_LINK_H
#define ZENTRAV_FOREIGN_LINK_H

#include <optional>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zentrav {

struct LinkNotFollowed {
    std::string link;   // the link of the chain that is not followed
    std::string folder; // the shared folder it is in
    unsigned long owner = 0;
};

// The first link of path's chain that the rule would not follow; nothing when every link
// (if any) may be followed.
inline std::optional<LinkNotFollowed> FindLinkNotFollowed(const std::string &path) {
#if defined(_WIN32)
    (void)path;
    return std::nullopt;
#else
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link;
        if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return std::nullopt;
        }
        size_t slash = at.find_last_of('/');
        std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : at.substr(0, slash);
        struct stat shared;
        if (stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 &&
            (shared.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() &&
            link.st_uid != shared.st_uid) {
            return LinkNotFollowed{at, folder, static_cast<unsigned long>(link.st_uid)};
        }
        char target[4096];
        ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return std::nullopt;
        }
        std::string next(target, static_cast<size_t>(length));
        at = next[0] == '/' ? next : folder + "/" + next;
    }
    return std::nullopt;
#endif
}

} // namespace zentrav

#endif
