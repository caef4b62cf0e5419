// Helpers of the platform tests.
#ifndef ZENTRAV_TESTS_PLATFORM_UTIL_H
#define ZENTRAV_TESTS_PLATFORM_UTIL_H

#include <string>

#include "support/process.h"

using zentrav_test::OpenDescriptorCount;

// Sets (or with a null value, removes) an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::string saved_;
    bool hadValue_ = false;
};

// Puts a terminal into the opposite of what Connect asks for (line editing, echo, output
// processing, CR/LF translation, two stop bits, modem control, hardware and software flow
// control, odd XON/XOFF characters), so that a test sees every setting change.
bool MakeTerminalCooked(int fd);

#endif
