// Sentences as the device sends them: body, "*", checksum, CR LF.
#ifndef ZENTRAV_TESTS_REPLIES_SENTENCE_H
#define ZENTRAV_TESTS_REPLIES_SENTENCE_H

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "ZentravComm.h"
#include "replies/replies.h"

// "$PZRV997,0,abc" -> "$PZRV997,0,abc*hh\r\n"
inline std::string Framed(const std::string &body) {
    unsigned checksum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        checksum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", checksum);
    return body + tail;
}

// Runs a whole-sentence handler on the framed body, as the dispatcher hands it over.
inline int Handle(ReplyHandler handler, const std::string &body, DeviceInfoRecord &record,
                  int family = 0, int slot = 0, DownloadWindow *download = nullptr) {
    std::string sentence = Framed(body);
    return handler(slot, family, sentence.c_str(), static_cast<int>(sentence.size()), &record,
                   download);
}

inline std::string TextAt(const char *area, size_t size) {
    return std::string(area, strnlen(area, size));
}
#define TEXT_OF(area) TextAt(area, sizeof(area))

// A test name from a sentence: "$PZRV770,1,2" -> "3_PZRV770_1_2" for case 3.
inline std::string CaseName(size_t index, const std::string &text) {
    std::string name = std::to_string(index) + "_";
    for (char c : text.substr(0, 40))
        name += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return name;
}

#endif
