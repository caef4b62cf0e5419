// Arbitrary bytes from a client through the framing of serve's front: how much of them
// is one whole request, to be handed to the HTTP server. Nothing is 0 until the head is
// in; a whole request is the head and at most the body limit; what follows a complete
// head never changes it (a request is never framed by what comes after it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/serve_front.h"

namespace {

constexpr size_t kPayload = 64 * 1024;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);
    size_t length = zentrav::RequestLength(bytes, kPayload);
    size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        Require(length == 0);
        return 0;
    }
    size_t head = headEnd + 4;
    Require(length >= head && length <= head + kPayload);
    Require(zentrav::RequestLength(bytes + "GET / HTTP/1.1\r\nContent-Length: 9\r\n\r\n",
                                   kPayload) == length);
    Require(zentrav::RequestLength(bytes.substr(0, head - 1), kPayload) == 0);
    return 0;
}
