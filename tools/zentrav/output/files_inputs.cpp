// The inputs of files.h: regular files read where they are, standard input through a
// scratch copy, anything else refused before it is opened.
#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/failure.h"
#include "os/os.h"
#include "output/files.h"
#include "output/files_internal.h"
#include "output/text.h"

namespace zentrav {

using namespace files_internal;

InputFile::InputFile(const std::string &path, const std::string &operation, const std::string &what,
                     long long streamLimit) {
    std::string failed = operation + " failed: ";
    // A throw skips the destructor: the scratch copy of standard input goes here then.
    struct ScratchGuard {
        std::string &path;
        bool armed = true;
        ~ScratchGuard() {
            if (armed && !path.empty()) {
                os::RemoveFile(path);
                UnregisterTemporary(path);
            }
        }
    } guard{scratch_};
    if (path == "-" && streamLimit > 0) {
        shownName_ = "standard input";
        scratch_ = CreateScratch();
        FileHandle copy(scratch_.empty() ? nullptr : os::OpenFile(scratch_, "wb"));
        if (!copy) {
            throw Failure(kExitFailed,
                          failed + "no scratch file for standard input: " + SystemError());
        }
        char buffer[65536];
        size_t got;
        long long total = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            total += static_cast<long long>(got);
            if (total > streamLimit) {
                throw Failure(kExitFailed, failed + "the " + what + " on standard input is " +
                                               "larger than " + std::to_string(streamLimit) +
                                               " bytes; not a " + what + "?");
            }
            if (std::fwrite(buffer, 1, got, copy.get()) != got) {
                throw Failure(kExitFailed, failed + "cannot copy standard input: " + SystemError());
            }
        }
        if (std::ferror(stdin) || std::fclose(copy.release()) != 0) {
            throw Failure(kExitFailed, failed + "cannot read standard input");
        }
        readPath_ = scratch_;
    } else {
        shownName_ = Quoted(path);
        readPath_ = path;
        Kind kind = KindOf(path);
        if (kind == Kind::kMissing || kind == Kind::kUnreadable) {
            struct stat info;
            stat(path.c_str(), &info); // for errno
            throw Failure(kExitFailed,
                          failed + "cannot open " + what + " " + shownName_ + ": " + SystemError());
        }
        if (kind != Kind::kRegular) {
            throw Failure(kExitFailed, failed + "cannot read " + what + " " + shownName_ + ": " +
                                           KindWords(path) +
                                           (streamLimit > 0 ? " (give - for standard input)" : ""));
        }
    }
    file_.reset(os::OpenRegularFile(readPath_));
    if (!file_) {
        throw Failure(kExitFailed,
                      failed + "cannot open " + what + " " + shownName_ + ": " + SystemError());
    }
    size_ = FileSizeOf(readPath_);
    guard.armed = false;
}

InputFile::~InputFile() {
    file_.reset();
    if (!scratch_.empty()) {
        os::RemoveFile(scratch_);
        UnregisterTemporary(scratch_);
    }
}

FileHandle OpenInput(const std::string &path, const std::string &operation,
                     const std::string &what) {
    InputFile input(path, operation, what);
    // The descriptor stays valid once the InputFile goes: hand over a second stream.
    FileHandle file(os::OpenFile(input.readPath(), "rb"));
    if (!file) {
        throw Failure(kExitFailed, operation + " failed: cannot open " + what + " " +
                                       input.shownName() + ": " + SystemError());
    }
    return file;
}

} // namespace zentrav
