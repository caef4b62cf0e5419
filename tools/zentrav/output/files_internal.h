// What the files_*.cpp of files.h share: the kinds of file a path names and the
// temporaries that a signal removes.
#ifndef ZENTRAV_FILES_INTERNAL_H
#define ZENTRAV_FILES_INTERNAL_H

#include <string>

namespace zentrav {
namespace files_internal {

// The folder of path, "." for a bare name.
std::string FolderOf(const std::string &path);

// The process's own standard streams by name: written as streams even when they are
// redirected to a regular file, which must not be replaced behind the shell's back.
bool NamesStandardStream(const std::string &path);
// Standard output by any of its names: written through stdout, as "-".
bool NamesStandardOutput(const std::string &path);
// The descriptor a name of NamesStandardStream stands for (1 for "-"), -1 for another.
int DescriptorNamed(const std::string &path);

enum class Kind { kMissing, kRegular, kFolder, kStream, kOther, kUnreadable };
Kind KindOf(const std::string &path);
// "it is a folder", "it is a FIFO, not a regular file", ...
const char *KindWords(const std::string &path);

// Temporary and scratch files, for removal from a signal handler.
void RegisterTemporary(const std::string &path);
void UnregisterTemporary(const std::string &path);
// A name that a temporary of this process may take (base and a unique ending), registered;
// "" when none can be made. keepPrivate: a scratch copy (of standard input, of an output
// for a stream) stays readable by the caller only; a temporary that becomes a user's file
// gets the usual mode.
std::string CreateTemporaryNamed(const std::string &base, bool keepPrivate = false);
// A private temporary in the scratch folder.
std::string CreateScratch();

} // namespace files_internal
} // namespace zentrav

#endif
