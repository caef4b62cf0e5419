// The scorecard of the rounds in a record file: a text for people and a JSON document for
// programs. Both are written piece by piece to a sink, a round at a time, so that a file
// of a million rounds needs the memory of one round.
#ifndef ZENTRAV_ROUNDS_SCORECARD_H
#define ZENTRAV_ROUNDS_SCORECARD_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "rounds/rounds.h"
#include "rounds/timezone.h"

namespace zentrav {

// Where a scorecard goes. Write errors show in the stream's error flag (FileSink).
class TextSink {
  public:
    virtual ~TextSink() = default;
    virtual void Write(const char *data, size_t size) = 0;
    void Write(const std::string &text) { Write(text.data(), text.size()); }
};

class FileSink : public TextSink {
  public:
    explicit FileSink(FILE *out) : out_(out) {}
    void Write(const char *data, size_t size) override { std::fwrite(data, 1, size, out_); }

  private:
    FILE *out_;
};

class StringSink : public TextSink {
  public:
    explicit StringSink(std::string &text) : text_(text) {}
    void Write(const char *data, size_t size) override { text_.append(data, size); }

  private:
    std::string &text_;
};

enum class ScorecardFormat { kText, kJson };

// Who the scorecard is of: the name of the file as the text shows it (the caller makes
// it safe for a terminal) and as JSON's "file" holds it (as given; bytes that are not
// UTF-8 become U+FFFD), and the zone of its times.
struct ScorecardSource {
    std::string shownName;
    std::string fileName;
    TimeZone zone;
};

// Writes the scorecard of rounds already read.
void WriteScorecard(TextSink &out, ScorecardFormat format, const ScorecardSource &source,
                    const RecordRounds &rounds);

// Reads a record file from its start and writes its scorecard as it goes: the stream is
// read twice (the counts come before the rounds) and only one round is held at a time.
// Anything but kOk means the scorecard is incomplete.
ReadStatus StreamScorecard(FILE *file, TextSink &out, ScorecardFormat format,
                           const ScorecardSource &source);

} // namespace zentrav

#endif
