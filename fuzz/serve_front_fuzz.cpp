// Arbitrary bytes from a client through the framing of serve's front: how much of them
// is one whole request, to be handed to the HTTP server. Nothing is 0 until the head is
// in; a whole request is the head and at most the body limit; what follows a complete
// head never changes it (a request is never framed by what comes after it); one read
// beyond its head declares a body (and so ends its connection). The same bytes as the
// server's answer: whole with its head, or with the length it names.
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
    // Only a request that declares no body may be followed by another on its connection:
    // one that is read further than its head declares one.
    zentrav::RequestFrame frame = zentrav::FrameRequest(bytes, kPayload);
    Require(frame.length == length && (length == head || frame.declaresBody));
    // The same bytes as an answer: whole with its head (to HEAD), or with its length.
    Require(zentrav::AnswerLength(bytes, true) == head);
    size_t answer = zentrav::AnswerLength(bytes, false);
    Require(answer == std::string::npos || answer >= head);
    Require(zentrav::AnswerLength(bytes.substr(0, head - 1), false) == 0);
    return 0;
}
