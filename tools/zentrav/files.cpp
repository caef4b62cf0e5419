#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "cli_common.h"
#include "text.h"

namespace zentrav {

namespace fs = std::filesystem;

namespace {

bool g_stdoutTaken = false;

// Temporary and scratch files, for removal from a signal handler: fixed storage, no
// allocation there.
constexpr int kMaxTemporaries = 16;
constexpr size_t kMaxTemporaryName = 4096;
char g_temporaries[kMaxTemporaries][kMaxTemporaryName];
volatile int g_temporaryUsed[kMaxTemporaries];

void RegisterTemporary(const std::string &path) {
    if (path.size() >= kMaxTemporaryName) {
        return;
    }
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (!g_temporaryUsed[i]) {
            std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
            g_temporaryUsed[i] = 1;
            return;
        }
    }
}

void UnregisterTemporary(const std::string &path) {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_temporaryUsed[i] && path == g_temporaries[i]) {
            g_temporaryUsed[i] = 0;
        }
    }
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

// The process's own standard streams by name: written as streams even when they are
// redirected to a regular file, which must not be replaced behind the shell's back.
bool NamesStandardStream(const std::string &path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/stderr" ||
           path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
}

// Standard output by any of its names: written through stdout, as "-".
bool NamesStandardOutput(const std::string &path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

enum class Kind { kMissing, kRegular, kFolder, kStream, kOther, kUnreadable };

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

// A name that a temporary of this process may take: unique per process and attempt.
std::string CreateTemporaryNamed(const std::string &base) {
#if defined(_WIN32)
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + std::to_string(_getpid()) + "-" + std::to_string(attempt);
        FILE *file = std::fopen(name.c_str(), "wbx");
        if (file != nullptr) {
            std::fclose(file);
            RegisterTemporary(name);
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return "";
#else
    std::string name = base + "XXXXXX";
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        return "";
    }
    RegisterTemporary(name);
    // mkstemp makes the file private; the finished file gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    close(descriptor);
    return name;
#endif
}

std::string ScratchFolder() {
#if defined(_WIN32)
    const char *folder = std::getenv("TEMP");
    return folder != nullptr && folder[0] != '\0' ? folder : ".";
#else
    const char *folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
#endif
}

std::string CreateScratch() {
    return CreateTemporaryNamed(ScratchFolder() + "/zentrav-");
}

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

// Places `from` at `to` only when nothing is there (link fails with EEXIST), so that a
// name taken in the meantime is not replaced.
bool RenameNoReplace(const std::string &from, const std::string &to) {
#if defined(_WIN32)
    if (PathExists(to)) {
        return false;
    }
    std::error_code error;
    fs::rename(from, to, error);
    return !error;
#else
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
#endif
}

} // namespace

bool StandardOutputTaken() {
    return g_stdoutTaken;
}

FILE *InformationStream() {
    return g_stdoutTaken ? stderr : stdout;
}

void TakeStandardOutput() {
    g_stdoutTaken = true;
}

// --- Inputs ------------------------------------------------------------------------------

InputFile::InputFile(const std::string &path, const std::string &operation, const std::string &what,
                     long long streamLimit) {
    std::string failed = operation + " failed: ";
    if (path == "-" && streamLimit > 0) {
        shownName_ = "standard input";
        scratch_ = CreateScratch();
        FileHandle copy(scratch_.empty() ? nullptr : std::fopen(scratch_.c_str(), "wb"));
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
#if defined(_WIN32)
    file_.reset(std::fopen(readPath_.c_str(), "rb"));
#else
    // Non-blocking open: a FIFO put in place after the check above cannot hang the open.
    int descriptor = open(readPath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (descriptor >= 0 && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(descriptor);
        descriptor = -1;
        errno = EINVAL;
    }
    if (descriptor >= 0) {
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        file_.reset(fdopen(descriptor, "rb"));
        if (!file_) {
            close(descriptor);
        }
    }
#endif
    if (!file_) {
        throw Failure(kExitFailed,
                      failed + "cannot open " + what + " " + shownName_ + ": " + SystemError());
    }
    size_ = FileSizeOf(readPath_);
}

InputFile::~InputFile() {
    file_.reset();
    if (!scratch_.empty()) {
        std::remove(scratch_.c_str());
        UnregisterTemporary(scratch_);
    }
}

FileHandle OpenInput(const std::string &path, const std::string &operation,
                     const std::string &what) {
    InputFile input(path, operation, what);
    // The descriptor stays valid once the InputFile goes: hand over a second stream.
    FileHandle file(std::fopen(input.readPath().c_str(), "rb"));
    if (!file) {
        throw Failure(kExitFailed, operation + " failed: cannot open " + what + " " +
                                       input.shownName() + ": " + SystemError());
    }
    return file;
}

// --- Outputs -----------------------------------------------------------------------------

PendingOutput::PendingOutput(std::string finalPath, std::string operation, bool streamAllowed)
    : finalPath_(std::move(finalPath)), operation_(std::move(operation)) {
    std::string failed = operation_ + " failed: ";
    Kind kind = NamesStandardStream(finalPath_) ? Kind::kStream : KindOf(finalPath_);
    if (kind == Kind::kStream) {
        if (!streamAllowed) {
            throw Failure(kExitFailed, failed + "cannot write " + Quoted(finalPath_) + ": " +
                                           (finalPath_ == "-" ? "this output must be a file"
                                                              : KindWords(finalPath_)));
        }
        streamDestination_ = true;
        if (NamesStandardOutput(finalPath_)) {
            g_stdoutTaken = true;
        }
        temporaryPath_ = CreateScratch();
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
    if (!done_) {
        std::remove(temporaryPath_.c_str());
    }
    UnregisterTemporary(temporaryPath_);
}

FILE *PendingOutput::Open() {
    stream_ = std::fopen(temporaryPath_.c_str(), "wb");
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
    return FileSizeOf(temporaryPath_);
}

void PendingOutput::Commit() {
    std::string cannot = operation_ + " failed: cannot write " + Quoted(finalPath_);
    if (stream_ != nullptr) {
        bool failed = std::ferror(stream_) != 0;
        failed = std::fclose(stream_) != 0 || failed;
        stream_ = nullptr;
        if (failed) {
            throw Failure(kExitFailed, cannot);
        }
    }
    if (streamDestination_) {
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
            kept = RenameNoReplace(temporaryPath_, name);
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

// --- Checks ------------------------------------------------------------------------------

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

void RequireWritableDestination(const std::string &path, const std::string &operation) {
    std::string failed = operation + " failed: ";
    Kind kind = KindOf(path);
    if (kind != Kind::kMissing && kind != Kind::kRegular) {
        throw Failure(kExitFailed,
                      failed + "cannot write " + Quoted(path) + ": " +
                          (kind == Kind::kUnreadable ? SystemError() : KindWords(path)));
    }
    if (kind == Kind::kRegular) {
        if (!Writable(path)) {
            throw Failure(kExitFailed,
                          failed + "cannot write " + Quoted(path) + ": " + SystemError());
        }
    }
    std::string folder = FolderOf(path);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw Failure(kExitFailed,
                      failed + "cannot create " + Quoted(path) + ": no folder " + Quoted(folder));
    }
    // The temporary file is made in the folder, also when the file exists.
    if (!Writable(folder)) {
        throw Failure(kExitFailed, failed + "cannot create " + Quoted(path) + ": " + SystemError() +
                                       " (folder " + Quoted(folder) + ")");
    }
}

void RemoveTemporariesForSignal() {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_temporaryUsed[i]) {
#if defined(_WIN32)
            _unlink(g_temporaries[i]);
#else
            unlink(g_temporaries[i]);
#endif
        }
    }
}

} // namespace zentrav
