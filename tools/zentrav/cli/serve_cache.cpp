#include "cli/serve_cache.h"

#include <string_view>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/sendfile.h>
#endif

namespace zentrav {

namespace {

constexpr char kKeptStatus[] = "HTTP/1.1 200 ";
// One answer may take at most this share of what is kept, so that one huge page does
// not push out every other.
constexpr size_t kLargestShare = 4;

} // namespace

Answer::~Answer() {
    if (file_ >= 0) {
        close(file_);
    }
}

void Answer::PutInFile() {
#if defined(__linux__)
    if (file_ >= 0) {
        return;
    }
    int file = memfd_create("zentrav-answer", MFD_CLOEXEC);
    if (file < 0) {
        return;
    }
    size_t at = 0;
    while (at < bytes_.size()) {
        ssize_t put = write(file, bytes_.data() + at, bytes_.size() - at);
        if (put <= 0) {
            close(file);
            return;
        }
        at += static_cast<size_t>(put);
    }
    file_ = file;
#endif
}

long SendAnswer(int socket, const Answer &answer, size_t offset) {
    size_t left = answer.bytes().size() - offset;
#if defined(__linux__)
    if (answer.file() >= 0) {
        off_t from = static_cast<off_t>(offset);
        return static_cast<long>(sendfile(socket, answer.file(), &from, left));
    }
#endif
    return static_cast<long>(send(socket, answer.bytes().data() + offset, left, MSG_NOSIGNAL));
}

bool AnswerCloses(const std::string &answer) {
    size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return true; // not a whole answer: nothing may follow it on the connection
    }
    std::string_view head(answer.data(), headEnd + 2);
    return head.find("\r\nConnection: close\r\n") != std::string_view::npos;
}

AnswerBytes AnswerCache::Find(const std::string &request, const std::string &stamp) {
    if (stamp != stamp_) {
        Clear();
        stamp_ = stamp;
        return nullptr;
    }
    auto found = answers_.find(request);
    return found == answers_.end() ? nullptr : found->second;
}

void AnswerCache::Keep(const std::string &request, const std::string &stamp, AnswerBytes answer) {
    if (!answer) {
        return;
    }
    // An answer costs its bytes twice, here and in its file.
    size_t cost = 2 * answer->bytes().size() + request.size();
    if (stamp != stamp_ || answer->bytes().compare(0, sizeof kKeptStatus - 1, kKeptStatus) != 0 ||
        cost > maxBytes_ / kLargestShare) {
        return;
    }
    if (answers_.size() >= maxAnswers_ || bytes_ + cost > maxBytes_) {
        Clear();
    }
    answer->PutInFile();
    if (answers_.emplace(request, std::move(answer)).second) {
        bytes_ += cost;
    }
}

void AnswerCache::Clear() {
    answers_.clear();
    bytes_ = 0;
}

} // namespace zentrav
