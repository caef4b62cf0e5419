// The temporaries of files.h: made with unique names, removed by a signal.
#include <cstring>

#include "os/os.h"
#include "output/files.h"
#include "output/files_internal.h"

namespace zentrav {

namespace {

// Temporary and scratch files, for removal from a signal handler: fixed storage, no
// allocation there.
constexpr int kMaxTemporaries = 16;
constexpr size_t kMaxTemporaryName = 4096;
char g_temporaries[kMaxTemporaries][kMaxTemporaryName];
volatile int g_temporaryUsed[kMaxTemporaries];

} // namespace

namespace files_internal {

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

std::string CreateTemporaryNamed(const std::string &base, bool keepPrivate) {
    std::string name = os::CreateUniqueFile(base, keepPrivate);
    if (!name.empty()) {
        RegisterTemporary(name);
    }
    return name;
}

std::string CreateScratch() {
    return CreateTemporaryNamed(os::ScratchFolder() + "/zentrav-", true);
}

} // namespace files_internal

void RegisterScratchFile(const std::string &path) {
    files_internal::RegisterTemporary(path);
}

void UnregisterScratchFile(const std::string &path) {
    files_internal::UnregisterTemporary(path);
}

void RemoveTemporariesForSignal() {
    for (int i = 0; i < kMaxTemporaries; ++i) {
        if (g_temporaryUsed[i]) {
            os::RemoveFileForSignal(g_temporaries[i]);
        }
    }
}

} // namespace zentrav
