// The refusals of files.h before anything is written: a destination that cannot be
// written, a foreign link in a shared folder, an output that is the input; and why a
// write failed.
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/failure.h"
#include "os/os.h"
#include "output/files.h"
#include "output/files_internal.h"
#include "output/text.h"

namespace zentrav {

namespace fs = std::filesystem;
using namespace files_internal;

void RequireWritableDestination(const std::string &path, const std::string &operation) {
    std::string failed = operation + " failed: ";
    Kind kind = KindOf(path);
    if (kind != Kind::kMissing && kind != Kind::kRegular) {
        throw Failure(kExitFailed,
                      failed + "cannot write " + Quoted(path) + ": " +
                          (kind == Kind::kUnreadable ? SystemError() : KindWords(path)));
    }
    if (kind == Kind::kRegular) {
        if (!os::Writable(path)) {
            throw Failure(kExitFailed,
                          failed + "cannot write " + Quoted(path) + ": " + SystemError());
        }
    }
    std::string folder = FolderOf(path);
    std::error_code error;
    if (!fs::is_directory(fs::u8path(folder), error)) {
        throw Failure(kExitFailed,
                      failed + "cannot create " + Quoted(path) + ": no folder " + Quoted(folder));
    }
    // The temporary file is made in the folder, also when the file exists.
    if (!os::Writable(folder)) {
        throw Failure(kExitFailed, failed + "cannot create " + Quoted(path) + ": " + SystemError() +
                                       " (folder " + Quoted(folder) + ")");
    }
}

void RefuseForeignLink(const std::string &path, const std::string &operation) {
    // In a sticky world-writable folder (/tmp) anyone may plant a link where another
    // user's output will go.
    os::ForeignLink link;
    if (os::FindForeignLink(path, link)) {
        throw Failure(kExitFailed, operation + " failed: cannot write " + Quoted(path) + ": " +
                                       (link.at == path ? std::string("it") : Quoted(link.at)) +
                                       " is a symbolic link of another user (uid " +
                                       std::to_string(link.owner) + ") in the shared folder " +
                                       Quoted(link.folder) + ", which is not followed");
    }
}

namespace {

// Which file a path names, for telling whether two names are one file: a regular file by
// its device and inode (through links and any spelling), a name where nothing is yet by
// its folder's and the name. Empty for what is written to and never replaced (standard
// output, a device, a FIFO), and for standard input (read into a copy first).
std::string FileIdentity(const std::string &path) {
    if (path.empty() || NamesStandardStream(path)) {
        return "";
    }
    struct stat info;
    if (os::Stat(path, info) == 0) {
        return S_ISREG(info.st_mode) ? os::FileId(path) : "";
    }
    std::string folder = os::FileId(FolderOf(path));
    return folder.empty() ? "" : folder + "/" + fs::u8path(path).filename().string();
}

} // namespace

void RefuseSameFiles(const std::string &input, const std::vector<std::string> &outputs,
                     const std::string &operation) {
    std::string inputIdentity = FileIdentity(input);
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string identity = FileIdentity(outputs[i]);
        if (identity.empty()) {
            continue;
        }
        if (identity == inputIdentity) {
            throw Failure(kExitFailed, operation + " failed: the output " + Quoted(outputs[i]) +
                                           " is the input " + Quoted(input) +
                                           "; it would replace it; nothing was written");
        }
        for (size_t j = 0; j < i; ++j) {
            if (FileIdentity(outputs[j]) == identity) {
                throw Failure(kExitFailed, operation + " failed: the outputs " +
                                               Quoted(outputs[j]) + " and " + Quoted(outputs[i]) +
                                               " are one file; nothing was written");
            }
        }
    }
}

std::string NoSpaceText(const std::string &path, const std::string &where) {
    // The library reports only that a write failed; a file system with less room than a
    // few blocks is why.
    unsigned long long bytes = 0;
    if (path.empty() || !os::FreeBytesIn(FolderOf(where.empty() ? path : where), bytes) ||
        bytes >= 64 * 1024) {
        return "";
    }
    return "cannot write " + Quoted(path) + ": no space left on device";
}

} // namespace zentrav
