// Files of the tool: outputs written under a temporary name and renamed once complete,
// and checked inputs.
#ifndef ZENTRAV_FILES_H
#define ZENTRAV_FILES_H

#include <cstdio>
#include <memory>
#include <string>

namespace zentrav {

struct FileCloser {
    void operator()(FILE *file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens an input file for binary reading; a Failure names the file and the cause.
// `operation` and `what` make the message: "convert failed: cannot open record file ...".
FileHandle OpenInput(const std::string &path, const std::string &operation,
                     const std::string &what);

// An output file that appears under its name only when complete. The content goes to a
// temporary file beside it; Commit renames it into place, the destructor removes it
// otherwise, so a failed run never leaves a file that looks finished.
class PendingOutput {
  public:
    PendingOutput(std::string finalPath, std::string operation);
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    const std::string &temporaryPath() const { return temporaryPath_; }
    const std::string &finalPath() const { return finalPath_; }
    // Opens the temporary file for writing in binary mode (for writers of the tool itself).
    FILE *Open();
    // Closes the stream of Open, if any, and renames; a Failure when either fails.
    void Commit();
    // Renames the temporary file to another name (kept partial data); false on failure.
    bool KeepAs(const std::string &path);

  private:
    std::string finalPath_;
    std::string operation_;
    std::string temporaryPath_;
    FILE *stream_ = nullptr;
    bool done_ = false;
};

// True when a file exists at path (any kind).
bool PathExists(const std::string &path);
// Size in bytes, or -1.
long long FileSizeOf(const std::string &path);

// Stat identity used to tell whether an operation replaced a file.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    long long size = -1;
    long long modifiedNanoseconds = 0;
    bool operator==(const FileStamp &other) const;
};
FileStamp StampOf(const std::string &path);

// Fails unless a file can be created at path (its folder exists and is writable, and an
// existing file there is writable). Nothing is created.
void RequireWritableDestination(const std::string &path, const std::string &operation);

} // namespace zentrav

#endif
