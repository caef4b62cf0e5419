#include "transfer_result.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#if defined(ZENTRAV_HAVE_LIBCRYPTO)
#include <openssl/evp.h>
#endif

namespace zentrav {

std::string Sha256OfFile(const std::string &path) {
#if defined(ZENTRAV_HAVE_LIBCRYPTO)
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return "";
    }
    std::vector<unsigned char> piece(64 * 1024);
    size_t got;
    while ((got = std::fread(piece.data(), 1, piece.size(), file.get())) > 0) {
        if (EVP_DigestUpdate(context.get(), piece.data(), got) != 1) {
            return "";
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (std::ferror(file.get()) || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return "";
    }
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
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
