// Files of the tool: outputs that appear only when complete and never replace what is
// not a regular file, inputs checked before they are opened, and "-" for the standard
// streams. Every subcommand that writes or reads a user's file goes through these, so a
// new output format gets the same handling by using PendingOutput.
#ifndef ZENTRAV_FILES_H
#define ZENTRAV_FILES_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace zentrav {

struct FileCloser {
    void operator()(FILE *file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// An input of a subcommand. A regular file is read where it is. With streamLimit > 0,
// "-" is standard input, copied (at most streamLimit bytes) into a scratch file so that
// library readers, which take a path, can read it too. Anything else (a FIFO, a device,
// a folder) is refused before it is opened, so nothing blocks and nothing is written.
// `operation` and `what` make the messages: "convert failed: cannot open record file ...".
class InputFile {
  public:
    InputFile(const std::string &path, const std::string &operation, const std::string &what,
              long long streamLimit = 0);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // The path to hand to a library reader (the scratch copy for "-").
    const std::string &readPath() const { return readPath_; }
    // Open for binary reading, at the start.
    FILE *stream() const { return file_.get(); }
    long long size() const { return size_; }
    // "'rounds.bin'" or "standard input", for messages.
    const std::string &shownName() const { return shownName_; }

  private:
    std::string readPath_;
    std::string shownName_;
    std::string scratch_;
    FileHandle file_;
    long long size_ = 0;
};

// Opens a regular input file for binary reading (InputFile without "-").
FileHandle OpenInput(const std::string &path, const std::string &operation,
                     const std::string &what);

// An output that appears under its name only when complete.
// - A regular file, or a name where nothing is yet: the content goes to a temporary file
//   in the destination's folder (the folder of the file a symbolic link points to), and
//   Commit renames it into place. Until then an existing file stays as it was.
// - "-" (standard output), a character device or a FIFO (/dev/null, /dev/stdout, a
//   pipe): the content goes straight there as it is written, and no file is made; the
//   destination is written, never replaced. Only a standard stream that is a regular file
//   (a shell's > or >>) or a socket gets it collected in a scratch file, which Commit
//   appends there.
// - A folder, a block device or a socket is refused.
// The destructor removes the temporary file unless it was committed or kept; so does a
// SIGINT or SIGTERM (see interrupt.h).
class PendingOutput {
  public:
    // streamAllowed false: only a regular file will do (a record file, a memory image).
    PendingOutput(std::string path, std::string operation, bool streamAllowed = true);
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    // Where a library writer writes (it creates or truncates it): the temporary file, or
    // the stream's own name (standard output flushed first).
    const std::string &temporaryPath() const;
    // As given on the command line.
    const std::string &finalPath() const { return finalPath_; }
    bool toStream() const { return streamDestination_; }
    // The content goes straight to the stream (temporaryPath() is the stream's name).
    bool writesStraight() const { return direct_; }
    // Opens the temporary file for writing in binary mode (for writers of the tool itself).
    FILE *Open();
    // Closes the stream of Open (false when what it wrote did not all reach the file),
    // so that another writer (the library) can go on in the temporary file.
    bool CloseStream();
    // Closes the stream of Open, if any, and puts the content in place; a Failure when
    // that fails (the destination is then unchanged, for a regular file).
    void Commit();
    // Keeps what was written as partial data beside the destination: FILE.partial, or,
    // when that name is taken and replaceExisting is false, the first free FILE.partial.N.
    // Flushes the stream of Open first. Returns the name used, or "" when nothing was kept
    // (nothing written, a stream destination, or the file could not be renamed).
    std::string KeepPartial(bool replaceExisting = false);
    // KeepPartial, said for a message: "the 2048 bytes that arrived are kept in
    // 'rounds.bin.partial'" (with "; 'rounds.bin.partial' was there already and is left
    // as it was" when another name was taken), or "nothing arrived".
    std::string KeepPartialText(bool replaceExisting = false);
    // The line of an interrupted transfer: "download interrupted: " + KeepPartialText(),
    // and that the destination is as it was.
    std::string InterruptedText();
    // The name KeepPartial would take now, for the signal handler's own ending.
    std::string FreePartialName() const;
    // Bytes in the temporary file so far, -1 when it cannot be read (or there is none).
    long long WrittenBytes() const;
    // The name KeepPartial would use first, "FILE.partial".
    static std::string PartialNameFor(const std::string &path);
    // KeepPartial also writes the digest of what it keeps (see WriteDigestFor).
    void KeepDigests() { digests_ = true; }

  private:
    std::string finalPath_;
    std::string targetPath_; // the regular file to replace (symbolic links resolved)
    std::string operation_;
    std::string temporaryPath_;
    FILE *stream_ = nullptr;
    bool streamDestination_ = false;
    bool direct_ = false; // temporaryPath_ names the stream itself
    bool done_ = false;
    bool digests_ = false;
};

// True when a file exists at path (any kind).
bool PathExists(const std::string &path);
// Size in bytes, or -1.
long long FileSizeOf(const std::string &path);

// Fails unless a file can be created at path (its folder exists and is writable, and an
// existing file there is a writable regular file). Nothing is created.
void RequireWritableDestination(const std::string &path, const std::string &operation);

// Fails when path is a symbolic link (or a chain of them) that the kernel's
// fs.protected_symlinks rule would not follow: one in a sticky world-writable folder,
// owned by neither the caller nor the folder's owner. PendingOutput checks its path so.
void RefuseForeignLink(const std::string &path, const std::string &operation);

// Fails when an output is the input, or two outputs are one file (compared by device
// and inode, so also through links and other spellings): the second would replace the
// first. Empty paths are left out; so are "-" and what is not a regular file.
void RefuseSameFiles(const std::string &input, const std::vector<std::string> &outputs,
                     const std::string &operation);

// "cannot write 'PATH': no space left on device" when the file system where path is
// (or `where`, its temporary file, is) has next to no room left, "" otherwise: the cause
// of a failed write that the library does not name.
std::string NoSpaceText(const std::string &path, const std::string &where = "");

// Reads a whole regular file of the caller's (at most limit bytes), not through a
// symbolic link; false with the reason in `why` ("it is a symbolic link", "it belongs to
// another user (uid 65534)").
bool ReadOwnFile(const std::string &path, long long limit, std::string &bytes, std::string &why);

// The SHA-256 of a partial download's verified bytes is kept beside it in
// FILE.partial.sha256 (sha256sum's form), so that a resume can tell that the partial
// file is still what the download left. A build without the digest library (nettle)
// keeps none: DigestsAvailable is false and DigestOf gives "".
bool DigestsAvailable();
std::string DigestOf(const std::string &bytes);
std::string DigestFileFor(const std::string &partial);
// The digest kept for partial, "" when there is none to trust.
std::string KeptDigest(const std::string &partial);
// Writes the digest of bytes (what partial holds) beside it, replaced only once complete.
bool WriteDigestFor(const std::string &partial, const std::string &bytes);
void RemovePartialAndDigest(const std::string &partial);

// A scratch file of the tool's own making (the simulator's trace) that a signal removes
// too; the owner removes it otherwise, and unregisters it then.
void RegisterScratchFile(const std::string &path);
void UnregisterScratchFile(const std::string &path);

// Async-signal-safe: removes every temporary and scratch file the tool has open.
void RemoveTemporariesForSignal();

} // namespace zentrav

#endif
