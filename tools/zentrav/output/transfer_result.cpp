#include "output/transfer_result.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "os/os.h"

#if defined(ZENTRAV_HAVE_NETTLE)
#include <nettle/sha2.h>
#endif

namespace zentrav {

std::string Sha256OfFile(const std::string &path) {
#if defined(ZENTRAV_HAVE_NETTLE)
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(os::OpenFile(path, "rb"), &std::fclose);
    if (!file) {
        return "";
    }
    struct sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> piece(64 * 1024);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
        sha256_update(&context, got, piece.data());
    }
    if (std::ferror(file.get())) {
        return "";
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string text;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
#else
    (void)path;
    return "";
#endif
}

nlohmann::ordered_json FileResult(const std::string &operation, const std::string &path,
                                  unsigned long long bytes, const Stopwatch &watch) {
    nlohmann::ordered_json result;
    result["operation"] = operation;
    result["path"] = path;
    result["bytes"] = bytes;
    std::string sha256 = path == "-" ? "" : Sha256OfFile(path);
    result["sha256"] = sha256.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(sha256);
    // Milliseconds are enough, and a short number reads better.
    result["seconds"] = std::round(watch.seconds() * 1000.0) / 1000.0;
    return result;
}

void PrintResult(const nlohmann::ordered_json &result) {
    std::string text =
        result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace zentrav
