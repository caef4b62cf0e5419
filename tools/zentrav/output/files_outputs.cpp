// The outputs of files.h: complete or not at all, never in place of what is not a regular
// file, partial data kept under a name that says so.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/failure.h"
#include "base/notes.h"
#include "os/os.h"
#include "output/files.h"
#include "output/files_internal.h"
#include "output/text.h"

namespace zentrav {

namespace fs = std::filesystem;
using namespace files_internal;

namespace {

// The regular file a path ends at, through symbolic links: replacing it must not turn a
// link into a file.
std::string ResolvedTarget(const std::string &path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved.string();
}

bool CopyStream(FILE *from, FILE *to) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
        if (std::fwrite(buffer, 1, got, to) != got) {
            return false;
        }
    }
    return !std::ferror(from) && std::fflush(to) == 0;
}

} // namespace

PendingOutput::PendingOutput(std::string finalPath, std::string operation, bool streamAllowed)
    : finalPath_(std::move(finalPath)), operation_(std::move(operation)) {
    std::string failed = operation_ + " failed: ";
    if (!NamesStandardStream(finalPath_)) {
        RefuseForeignLink(finalPath_, operation_);
    }
    Kind kind = NamesStandardStream(finalPath_) ? Kind::kStream : KindOf(finalPath_);
    if (kind == Kind::kStream) {
        if (!streamAllowed) {
            throw Failure(kExitFailed, failed + "cannot write " + Quoted(finalPath_) + ": " +
                                           (finalPath_ == "-" ? "this output must be a file"
                                                              : KindWords(finalPath_)));
        }
        streamDestination_ = true;
        if (NamesStandardOutput(finalPath_)) {
            TakeStandardOutput();
        }
        // A pipe, FIFO or device is written straight; a standard stream that the shell
        // pointed at a regular file (or a socket, which cannot be opened by name) gets the
        // content copied in at the end, appended.
        int descriptor = DescriptorNamed(finalPath_);
        temporaryPath_ = descriptor >= 0 ? os::StreamPathOf(descriptor) : finalPath_;
        direct_ = !temporaryPath_.empty();
        if (!direct_) {
            temporaryPath_ = CreateScratch();
        }
    } else if (kind == Kind::kRegular || kind == Kind::kMissing) {
        targetPath_ = kind == Kind::kRegular ? ResolvedTarget(finalPath_) : finalPath_;
        RequireWritableDestination(targetPath_, operation_);
        temporaryPath_ = CreateTemporaryNamed(targetPath_ + ".part");
        // The new file keeps the permissions of the one it replaces.
        struct stat info;
        if (!temporaryPath_.empty() && kind == Kind::kRegular &&
            stat(targetPath_.c_str(), &info) == 0) {
            chmod(temporaryPath_.c_str(), info.st_mode & 07777);
        }
    } else {
        throw Failure(kExitFailed,
                      failed + "cannot write " + Quoted(finalPath_) + ": " +
                          (kind == Kind::kUnreadable ? SystemError() : KindWords(finalPath_)));
    }
    if (temporaryPath_.empty()) {
        throw Failure(kExitFailed,
                      failed + "cannot create " + Quoted(finalPath_) + ": " + SystemError());
    }
}

PendingOutput::~PendingOutput() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
    if (!done_ && !direct_) {
        std::remove(temporaryPath_.c_str());
    }
    UnregisterTemporary(temporaryPath_);
}

const std::string &PendingOutput::temporaryPath() const {
    if (direct_) {
        // What this process wrote to standard output so far goes first.
        std::fflush(stdout);
    }
    return temporaryPath_;
}

FILE *PendingOutput::Open() {
    if (direct_) {
        std::fflush(stdout);
    }
    // Appending to a stream: a FIFO or device ignores it, and nothing is truncated.
    stream_ = std::fopen(temporaryPath_.c_str(), direct_ ? "ab" : "wb");
    if (stream_ == nullptr) {
        throw Failure(kExitFailed, operation_ + " failed: cannot create " + Quoted(finalPath_) +
                                       ": " + SystemError());
    }
    return stream_;
}

long long PendingOutput::WrittenBytes() const {
    if (stream_ != nullptr) {
        std::fflush(stream_);
    }
    return direct_ ? -1 : FileSizeOf(temporaryPath_);
}

bool PendingOutput::CloseStream() {
    if (stream_ == nullptr) {
        return true;
    }
    bool failed = std::ferror(stream_) != 0;
    failed = std::fclose(stream_) != 0 || failed;
    stream_ = nullptr;
    return !failed;
}

void PendingOutput::Commit() {
    std::string cannot = operation_ + " failed: cannot write " + Quoted(finalPath_);
    if (stream_ != nullptr) {
        bool failed = std::ferror(stream_) != 0;
        failed = std::fclose(stream_) != 0 || failed;
        stream_ = nullptr;
        if (failed) {
            std::string space = NoSpaceText(finalPath_, temporaryPath_);
            throw Failure(kExitFailed, space.empty() ? cannot : operation_ + " failed: " + space);
        }
    }
    if (direct_) {
        // Written there already.
    } else if (streamDestination_) {
        FileHandle from(std::fopen(temporaryPath_.c_str(), "rb"));
        bool copied = false;
        if (from && NamesStandardOutput(finalPath_)) {
            copied = CopyStream(from.get(), stdout);
        } else if (from) {
            // Appending: a name that reopens a regular file (/dev/stderr, /dev/fd/N after a
            // shell's >>) must not truncate it; a device or FIFO ignores it.
            FileHandle to(std::fopen(finalPath_.c_str(), "ab"));
            copied = to && CopyStream(from.get(), to.get()) && std::fclose(to.release()) == 0;
        }
        if (!copied) {
            throw Failure(kExitFailed, cannot + ": " + SystemError());
        }
        std::remove(temporaryPath_.c_str());
    } else {
        // Checked again: something other than a regular file may have taken the name.
        Kind kind = KindOf(targetPath_);
        if (kind != Kind::kRegular && kind != Kind::kMissing) {
            throw Failure(kExitFailed, cannot + ": " + KindWords(targetPath_));
        }
        std::error_code error;
        fs::rename(temporaryPath_, targetPath_, error);
        if (error) {
            throw Failure(kExitFailed, cannot + ": " + error.message());
        }
    }
    done_ = true;
    UnregisterTemporary(temporaryPath_);
}

std::string PendingOutput::PartialNameFor(const std::string &path) {
    return path + ".partial";
}

std::string PendingOutput::KeepPartial(bool replaceExisting) {
    if (stream_ != nullptr) {
        std::fflush(stream_);
    }
    if (streamDestination_ || done_ || WrittenBytes() <= 0) {
        return "";
    }
    std::string base = PartialNameFor(finalPath_);
    for (int number = 1; number < 1000; ++number) {
        std::string name = number == 1 ? base : base + "." + std::to_string(number);
        Kind kind = KindOf(name);
        bool kept = false;
        if (kind == Kind::kMissing) {
            kept = os::RenameNoReplace(temporaryPath_, name);
        } else if (kind == Kind::kRegular && replaceExisting) {
            std::error_code error;
            fs::rename(temporaryPath_, name, error);
            kept = !error;
        }
        if (kept) {
            if (stream_ != nullptr) {
                std::fclose(stream_);
                stream_ = nullptr;
            }
            done_ = true;
            UnregisterTemporary(temporaryPath_);
            if (digests_) {
                // Without it a resume refuses the partial file: better than trusting it.
                std::string bytes, why;
                std::remove(DigestFileFor(name).c_str());
                if (ReadOwnFile(name, 1LL << 30, bytes, why)) {
                    WriteDigestFor(name, bytes);
                }
            }
            return name;
        }
        if (kind == Kind::kMissing) {
            return ""; // the folder refuses new names
        }
    }
    return "";
}

std::string PendingOutput::FreePartialName() const {
    std::string base = PartialNameFor(finalPath_);
    for (int number = 1; number < 1000; ++number) {
        std::string name = number == 1 ? base : base + "." + std::to_string(number);
        if (KindOf(name) == Kind::kMissing) {
            return name;
        }
    }
    return "";
}

std::string PendingOutput::KeepPartialText(bool replaceExisting) {
    long long bytes = WrittenBytes();
    std::string kept = KeepPartial(replaceExisting);
    if (kept.empty()) {
        return bytes > 0 ? "the " + std::to_string(bytes) + " bytes that arrived could not be kept"
                         : "nothing arrived";
    }
    std::string text =
        "the " + std::to_string(bytes) + " bytes that arrived are kept in " + Quoted(kept);
    std::string first = PartialNameFor(finalPath_);
    if (kept != first) {
        text += " (" + Quoted(first) + " was there already and is left as it was)";
    }
    return text;
}

std::string PendingOutput::InterruptedText() {
    return operation_ + " interrupted: " + KeepPartialText() + "; " + Quoted(finalPath_) +
           " is unchanged";
}

} // namespace zentrav
