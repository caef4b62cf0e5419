// Partial downloads of files.h: the caller's own files read back, and the digests that
// tell a resume that a partial file is still what the download left.
#include <cstdint>
#include <cstdio>
#include <filesystem>

#if defined(ZENTRAV_HAVE_NETTLE)
#include <nettle/sha2.h>
#endif

#include "base/failure.h"
#include "os/os.h"
#include "output/files.h"
#include "output/text.h"

namespace zentrav {

namespace fs = std::filesystem;

bool ReadOwnFile(const std::string &path, long long limit, std::string &bytes, std::string &why) {
    bytes.clear();
    FileHandle file(os::OpenOwnFile(path, why));
    if (!file) {
        if (why.empty()) {
            why = SystemError();
        }
        return false;
    }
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
        std::string line = DigestOf(bytes) + "  " + fs::u8path(partial).filename().string() + "\n";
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
    os::RemoveFile(partial);
    os::RemoveFile(DigestFileFor(partial));
}

} // namespace zentrav
