#include "output/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#if defined(ZENTRAV_HAVE_NETTLE)
#include <nettle/sha2.h>
#endif

#include "cli/cli_common.h"
#include "output/text.h"
#include "support/foreign_link.h"

namespace zentrav {

namespace fs = std::filesystem;

namespace {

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
// keepPrivate: a scratch copy (of standard input, of an output for a stream) stays
// readable by the caller only, as mkstemp made it; a temporary that becomes a user's
// file gets the usual mode.
std::string CreateTemporaryNamed(const std::string &base, bool keepPrivate = false) {
#if defined(_WIN32)
    (void)keepPrivate; // no POSIX modes here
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
    if (!keepPrivate) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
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
    return CreateTemporaryNamed(ScratchFolder() + "/zentrav-", true);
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

void RefuseForeignLink(const std::string &path, const std::string &operation) {
    // An output is renamed onto the link's target and never opened through it, so the
    // kernel's own rule never sees it.
    std::optional<ForeignLink> foreign = FindForeignLink(path);
    if (foreign) {
        throw Failure(kExitFailed,
                      operation + " failed: cannot write " + Quoted(path) + ": " +
                          (foreign->link == path ? std::string("it") : Quoted(foreign->link)) +
                          " is a symbolic link of another user (uid " +
                          std::to_string(foreign->owner) + ") in the shared folder " +
                          Quoted(foreign->folder) + ", which is not followed");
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
    if (stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return "";
        }
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    struct stat folder;
    if (stat(FolderOf(path).c_str(), &folder) != 0) {
        return "";
    }
    return std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" +
           fs::path(path).filename().string();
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
#if defined(_WIN32)
    (void)path;
    (void)where;
    return "";
#else
    // The library reports only that a write failed; a file system with less room than a
    // few blocks is why.
    struct statvfs space;
    if (path.empty() || statvfs(FolderOf(where.empty() ? path : where).c_str(), &space) != 0) {
        return "";
    }
    unsigned long long blocks = geteuid() == 0 ? space.f_bfree : space.f_bavail;
    if (blocks * space.f_frsize >= 64 * 1024) {
        return "";
    }
    return "cannot write " + Quoted(path) + ": no space left on device";
#endif
}

// --- Partial downloads and their digests -------------------------------------------------

bool ReadOwnFile(const std::string &path, long long limit, std::string &bytes, std::string &why) {
    bytes.clear();
#if defined(_WIN32)
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        why = SystemError();
        return false;
    }
#else
    // Not through a link, and nothing that blocks: the name is checked as it is opened.
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        why = errno == ELOOP ? "it is a symbolic link" : SystemError();
        return false;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        why = "not a regular file";
        return false;
    }
    if (info.st_uid != geteuid()) {
        close(descriptor);
        why = "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    FileHandle file(fdopen(descriptor, "rb"));
    if (!file) {
        close(descriptor);
        why = SystemError();
        return false;
    }
#endif
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.append(buffer, got);
        if (static_cast<long long>(bytes.size()) > limit) {
            why = "larger than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        why = SystemError();
        return false;
    }
    return true;
}

bool DigestsAvailable() {
#if defined(ZENTRAV_HAVE_NETTLE)
    return true;
#else
    return false;
#endif
}

std::string DigestOf(const std::string &bytes) {
#if defined(ZENTRAV_HAVE_NETTLE)
    struct sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
#else
    (void)bytes;
    return "";
#endif
}

std::string DigestFileFor(const std::string &partial) {
    return partial + ".sha256";
}

std::string KeptDigest(const std::string &partial) {
    std::string text, why;
    if (!ReadOwnFile(DigestFileFor(partial), 4096, text, why) || text.size() < 64) {
        return "";
    }
    return text.substr(0, 64);
}

bool WriteDigestFor(const std::string &partial, const std::string &bytes) {
    if (!DigestsAvailable()) {
        return false;
    }
    try {
        // In sha256sum's form: `sha256sum -c` checks it too.
        PendingOutput output(DigestFileFor(partial), "download", false);
        std::string line = DigestOf(bytes) + "  " + fs::path(partial).filename().string() + "\n";
        FILE *file = output.Open();
        if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
            return false;
        }
        output.Commit();
        return true;
    } catch (const Failure &) {
        return false;
    }
}

void RemovePartialAndDigest(const std::string &partial) {
    std::remove(partial.c_str());
    std::remove(DigestFileFor(partial).c_str());
}

void RegisterScratchFile(const std::string &path) {
    RegisterTemporary(path);
}

void UnregisterScratchFile(const std::string &path) {
    UnregisterTemporary(path);
}

// --- Inputs ------------------------------------------------------------------------------

InputFile::InputFile(const std::string &path, const std::string &operation, const std::string &what,
                     long long streamLimit) {
    std::string failed = operation + " failed: ";
    // A throw skips the destructor: the scratch copy of standard input goes here then.
    struct ScratchGuard {
        std::string &path;
        bool armed = true;
        ~ScratchGuard() {
            if (armed && !path.empty()) {
                std::remove(path.c_str());
                UnregisterTemporary(path);
            }
        }
    } guard{scratch_};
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
    guard.armed = false;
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
