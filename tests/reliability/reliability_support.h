// Helpers of the reliability tests: scratch folders, files as byte strings, the
// simulator's line framing, and what the process holds (descriptors, resident memory).
#ifndef ZENTRAV_TESTS_RELIABILITY_SUPPORT_H
#define ZENTRAV_TESTS_RELIABILITY_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A folder of its own under $TMPDIR (or /tmp), removed with its contents at the end.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string &path);
bool WriteBytes(const std::string &path, const std::string &bytes);
bool Exists(const std::string &path);

// Reproducible filler: the same count and seed give the same bytes.
std::string RandomBytes(size_t count, unsigned seed);
std::string Le32(uint32_t value);
uint32_t ByteSum(const std::string &bytes);

double NowMs();
void SleepMs(int milliseconds);

// Open descriptors of this process (entries of /proc/self/fd).
int OpenDescriptorCount();
// Resident set of this process in KiB (/proc/self/statm).
long ResidentKiB();

#endif
