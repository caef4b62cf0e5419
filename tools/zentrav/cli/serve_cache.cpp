#include "cli/serve_cache.h"

#include <string_view>
#include <utility>

namespace zentrav {

namespace {

constexpr char kKeptStatus[] = "HTTP/1.1 200 ";
// One answer may take at most this share of what is kept, so that one huge page does
// not push out every other.
constexpr size_t kLargestShare = 4;

} // namespace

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
    if (!answer || stamp != stamp_ ||
        answer->compare(0, sizeof kKeptStatus - 1, kKeptStatus) != 0 ||
        answer->size() + request.size() > maxBytes_ / kLargestShare) {
        return;
    }
    size_t cost = answer->size() + request.size();
    if (answers_.size() >= maxAnswers_ || bytes_ + cost > maxBytes_) {
        Clear();
    }
    if (answers_.emplace(request, std::move(answer)).second) {
        bytes_ += cost;
    }
}

void AnswerCache::Clear() {
    answers_.clear();
    bytes_ = 0;
}

} // namespace zentrav
