// The answers serve's front writes again: the HTTP server's answer to the very same
// request bytes (Host, token, method, path, every header), built while the store was in
// the state it is in now. A page asked for again (a reload, a script polling /api/stats)
// then costs a lookup and a write instead of the hop to the HTTP server and back. Only
// whole answers with status 200 are kept; a commit of the store makes them all stale.
#ifndef ZENTRAV_SERVE_CACHE_H
#define ZENTRAV_SERVE_CACHE_H

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace zentrav {

// An answer as the front writes it, shared by every client it goes to. A kept one is
// also put in a file in memory where the system has them (Linux: memfd), for the kernel
// to send from: sendfile takes its pages as they are, where a send from here has the
// kernel allocate (and clear) pages for each answer and copy the bytes into them.
class Answer {
  public:
    explicit Answer(std::string bytes) : bytes_(std::move(bytes)) {}
    ~Answer();
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;

    const std::string &bytes() const { return bytes_; }
    // The file holding the same bytes; -1 when there is none.
    int file() const { return file_; }
    // Puts the bytes in a file, if the system has such files and there is none yet.
    void PutInFile();

  private:
    std::string bytes_;
    int file_ = -1;
};
using AnswerBytes = std::shared_ptr<Answer>;

// Sends from `answer` at `offset` what the socket takes now, as send() does (MSG_NOSIGNAL:
// the caller sees EPIPE, never SIGPIPE, except from a file: serve ignores SIGPIPE).
long SendAnswer(int socket, const Answer &answer, size_t offset);

// Whether an answer's head says "Connection: close" (cpp-httplib's spelling).
bool AnswerCloses(const std::string &answer);

class AnswerCache {
  public:
    AnswerCache(size_t maxBytes, size_t maxAnswers)
        : maxBytes_(maxBytes), maxAnswers_(maxAnswers) {}

    // The answer kept for `request` in the state `stamp`; null when there is none. A
    // state other than the kept answers' makes them all stale.
    AnswerBytes Find(const std::string &request, const std::string &stamp);
    // Keeps `answer` to `request` as built in the state `stamp`, if that is still the
    // state the cache knows (an answer of an older one is not kept) and it has status 200.
    void Keep(const std::string &request, const std::string &stamp, AnswerBytes answer);

  private:
    void Clear();

    size_t maxBytes_, maxAnswers_;
    std::string stamp_;
    std::unordered_map<std::string, AnswerBytes> answers_;
    size_t bytes_ = 0;
};

} // namespace zentrav

#endif
