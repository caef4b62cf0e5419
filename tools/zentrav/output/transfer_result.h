// The one machine-readable result of download, flash and read-mem under --json.
#ifndef ZENTRAV_TRANSFER_RESULT_H
#define ZENTRAV_TRANSFER_RESULT_H

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace zentrav {

// The SHA-256 of the file at path as 64 lowercase hexadecimal digits; empty when it
// cannot be read (or the build has no nettle).
std::string Sha256OfFile(const std::string &path);

// Seconds since a point, for the result's duration.
class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// {"operation", "path", "bytes", "sha256" (null when unknown), "seconds"}; callers add
// what is theirs and print it with PrintResult.
nlohmann::ordered_json FileResult(const std::string &operation, const std::string &path,
                                  unsigned long long bytes, const Stopwatch &watch);

// The result on standard output as one line of JSON.
void PrintResult(const nlohmann::ordered_json &result);

} // namespace zentrav

#endif
