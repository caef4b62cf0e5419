// Scratch folders for tests: made under $TMPDIR (when it is an absolute path) or /tmp,
// removed with everything in them, also after a test took away its own write or read
// rights on a folder inside.
#ifndef ZENTRAV_TESTS_SUPPORT_SCRATCH_H
#define ZENTRAV_TESTS_SUPPORT_SCRATCH_H

#include <string>

namespace zentrav_test {

// A fresh empty folder; throws std::runtime_error when none can be made, so that a test
// never writes into a shared folder by mistake.
std::string MakeScratchDir();

// Removes path and everything below it, not following links. False (with a line on
// stderr naming what stayed) when something could not be removed.
bool RemoveTree(const std::string &path);

// A folder of MakeScratchDir for the life of the object.
class ScratchDir {
  public:
    ScratchDir() : path_(MakeScratchDir()) {}
    ~ScratchDir() { RemoveTree(path_); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string operator/(const std::string &name) const { return file(name); }

  private:
    std::string path_;
};

} // namespace zentrav_test

#endif
