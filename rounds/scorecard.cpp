#include "rounds/scorecard.h"

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rounds/gpx.h"

namespace zentrav {

namespace {

// --- Text --------------------------------------------------------------------------------

// "1 hole", "3 holes".
std::string Counted(long count, const char *thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(&text[0], text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// "08:00:00", or with its date when that is not the round's.
std::string HoleClock(const TimeZone &zone, const std::optional<int64_t> &moment,
                      const std::string &roundDate) {
    if (!moment) {
        return "-";
    }
    std::optional<ZonedTime> time = InZone(zone, *moment);
    if (!time) {
        return "-";
    }
    std::string date = DateText(*time);
    return date == roundDate ? ClockText(*time) : date + " " + ClockText(*time);
}

std::string RoundDate(const TimeZone &zone, const Round &round) {
    std::optional<ZonedTime> start;
    if (round.startTime) {
        start = InZone(zone, *round.startTime);
    }
    return start ? DateText(*start) : "";
}

std::string ShotText(const Position &position) {
    std::string text = std::to_string(position.seq) + ": ";
    if (position.shotMetres) {
        return text + LengthText(*position.shotMetres);
    }
    std::string problem = position.problem();
    return text + (problem.empty() ? "-" : problem);
}

void TextHead(TextSink &out, const ScorecardSource &source, long roundCount, long entries) {
    out.Write(source.shownName + ": " + Counted(roundCount, "round") + ", " +
              Counted(entries, "position") + "; times in " + ZoneName(source.zone) + "\n");
}

void TextRound(TextSink &out, const TimeZone &zone, const Round &round) {
    std::string date = RoundDate(zone, round);
    std::string when = "no valid time";
    if (!date.empty()) {
        when = date + ", " + HoleClock(zone, round.startTime, date) + " to " +
               HoleClock(zone, round.endTime, date);
    }
    out.Write(Format("\nRound %d: course %d, %s, %s\n", round.number, round.courseId, when.c_str(),
                     Counted(static_cast<long>(round.holes.size()), "hole").c_str()));
    out.Write("  Hole  Strokes  First     Last      Shots: stroke, length to the next position\n");
    for (const Hole &hole : round.holes) {
        std::string shots;
        for (const Position &position : hole.positions) {
            shots += (shots.empty() ? "" : "  ") + ShotText(position);
        }
        out.Write(Format("  %4d  %7d  %-8s  %-8s  ", hole.number, hole.strokes,
                         HoleClock(zone, hole.firstTime, date).c_str(),
                         HoleClock(zone, hole.lastTime, date).c_str()));
        out.Write(shots + "\n");
    }
    std::string total = "  Total " + Counted(round.totalStrokes, "stroke");
    if (round.longestFirstShot) {
        total += "; longest first shot " + LengthText(round.longestFirstShot->metres) +
                 " on hole " + std::to_string(round.longestFirstShot->hole);
    }
    out.Write(total + "\n");
    for (const Hole &hole : round.holes) {
        for (const Position &position : hole.positions) {
            if (!position.usable()) {
                out.Write(Format("  Skipped entry %ld (hole %d, stroke %d): %s\n", position.entry,
                                 hole.number, position.seq, position.problem().c_str()));
            }
        }
    }
}

void TextTail(TextSink &out, const RecordRounds &counts) {
    if (!counts.endMarker) {
        std::string text = "\nNo end marker: the file ends after the last complete entry";
        if (counts.trailingBytes > 0) {
            text +=
                " (" + std::to_string(counts.trailingBytes) + " bytes of a partial entry ignored)";
        }
        out.Write(text + ".\n");
    }
}

// --- JSON --------------------------------------------------------------------------------

// The layout of nlohmann::json's dump(2), written as it goes: members and elements on
// lines of their own, two spaces a level, "[]" and "{}" when empty.
class JsonWriter {
  public:
    explicit JsonWriter(TextSink &out) : out_(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // A member's key; its value follows.
    void Key(const char *key) {
        Next();
        text_ += '"';
        text_ += key;
        text_ += "\": ";
        pendingValue_ = true;
    }
    void Null() { Scalar("null"); }
    void Bool(bool value) { Scalar(value ? "true" : "false"); }
    void Integer(long long value) { Scalar(std::to_string(value)); }
    // Numbers and strings exactly as nlohmann::json writes them.
    void Number(double value) { Scalar(nlohmann::json(value).dump()); }
    void String(const std::string &value) {
        Scalar(
            nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    void OptionalString(const std::optional<std::string> &value) {
        value ? String(*value) : Null();
    }
    // Text written as it is, outside the layout.
    void Raw(const char *text) { text_ += text; }
    void FlushIfLarge() {
        if (text_.size() >= 65536) {
            Flush();
        }
    }
    // Hands what is written so far to the sink.
    void Flush() {
        out_.Write(text_);
        text_.clear();
    }
    ~JsonWriter() { Flush(); }

  private:
    struct Level {
        char close;
        bool any;
    };
    void Next() {
        if (pendingValue_) {
            pendingValue_ = false; // the value of a key: on the key's line
            return;
        }
        if (levels_.empty()) {
            return;
        }
        Level &level = levels_.back();
        text_ += level.any ? ",\n" : "\n";
        level.any = true;
        text_.append(levels_.size() * 2, ' ');
    }
    void Scalar(const std::string &text) {
        Next();
        text_ += text;
    }
    void Open(char open) {
        Next();
        text_ += open;
        levels_.push_back({open == '{' ? '}' : ']', false});
    }
    void Close(char close) {
        bool any = levels_.back().any;
        levels_.pop_back();
        if (any) {
            text_ += '\n';
            text_.append(levels_.size() * 2, ' ');
        }
        text_ += close;
        FlushIfLarge();
    }

    TextSink &out_;
    std::string text_;
    std::vector<Level> levels_;
    bool pendingValue_ = false;
};

std::optional<std::string> TimeValue(const TimeZone &zone, const std::optional<int64_t> &moment) {
    if (!moment) {
        return std::nullopt;
    }
    std::string text = IsoTime(zone, *moment);
    return text == "-" ? std::nullopt : std::optional<std::string>(text);
}

void JsonLength(JsonWriter &json, const std::optional<double> &metres) {
    json.Key("metres");
    metres ? json.Number(CRounded(*metres, 1)) : json.Null();
    json.Key("yards");
    metres ? json.Number(CRounded(*metres / kMetresPerYard, 1)) : json.Null();
}

void JsonPosition(JsonWriter &json, const TimeZone &zone, const Position &position) {
    json.BeginObject();
    json.Key("stroke");
    json.Integer(position.seq);
    json.Key("entry");
    json.Integer(position.entry);
    json.Key("time");
    json.OptionalString(position.timeOk ? TimeValue(zone, position.time) : std::nullopt);
    json.Key("latitude");
    position.placeOk ? json.Number(CRounded(position.latitude, 6)) : json.Null();
    json.Key("longitude");
    position.placeOk ? json.Number(CRounded(position.longitude, 6)) : json.Null();
    json.Key("valid");
    json.Integer(position.valid);
    json.Key("fix");
    json.Bool(position.fix);
    JsonLength(json, position.shotMetres);
    json.Key("problem");
    std::string problem = position.problem();
    json.OptionalString(problem.empty() ? std::nullopt : std::optional<std::string>(problem));
    json.EndObject();
}

void JsonRound(JsonWriter &json, const TimeZone &zone, const Round &round) {
    json.BeginObject();
    json.Key("round");
    json.Integer(round.number);
    json.Key("courseId");
    json.Integer(round.courseId);
    json.Key("date");
    std::string date = RoundDate(zone, round);
    json.OptionalString(date.empty() ? std::nullopt : std::optional<std::string>(date));
    json.Key("start");
    json.OptionalString(TimeValue(zone, round.startTime));
    json.Key("end");
    json.OptionalString(TimeValue(zone, round.endTime));
    json.Key("holesPlayed");
    json.Integer(static_cast<long long>(round.holes.size()));
    json.Key("totalStrokes");
    json.Integer(round.totalStrokes);
    json.Key("longestFirstShot");
    if (round.longestFirstShot) {
        json.BeginObject();
        JsonLength(json, round.longestFirstShot->metres);
        json.Key("hole");
        json.Integer(round.longestFirstShot->hole);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("holes");
    json.BeginArray();
    for (const Hole &hole : round.holes) {
        json.BeginObject();
        json.Key("hole");
        json.Integer(hole.number);
        json.Key("strokes");
        json.Integer(hole.strokes);
        json.Key("firstTime");
        json.OptionalString(TimeValue(zone, hole.firstTime));
        json.Key("lastTime");
        json.OptionalString(TimeValue(zone, hole.lastTime));
        json.Key("shots");
        json.BeginArray();
        for (const Position &position : hole.positions) {
            JsonPosition(json, zone, position);
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void JsonHead(JsonWriter &json, const ScorecardSource &source, const RecordRounds &counts) {
    json.BeginObject();
    json.Key("file");
    json.String(source.fileName);
    json.Key("zone");
    json.String(ZoneName(source.zone));
    json.Key("entries");
    json.Integer(counts.entries);
    json.Key("endMarker");
    json.Bool(counts.endMarker);
    json.Key("trailingBytes");
    json.Integer(counts.trailingBytes);
    json.Key("rounds");
    json.BeginArray();
}

void JsonTail(JsonWriter &json) {
    json.EndArray();
    json.EndObject();
    json.Raw("\n");
}

} // namespace

void WriteScorecard(TextSink &out, ScorecardFormat format, const ScorecardSource &source,
                    const RecordRounds &rounds) {
    if (format == ScorecardFormat::kText) {
        TextHead(out, source, static_cast<long>(rounds.rounds.size()), rounds.entries);
        for (const Round &round : rounds.rounds) {
            TextRound(out, source.zone, round);
        }
        TextTail(out, rounds);
        return;
    }
    JsonWriter json(out);
    JsonHead(json, source, rounds);
    for (const Round &round : rounds.rounds) {
        JsonRound(json, source.zone, round);
    }
    JsonTail(json);
}

ReadStatus StreamScorecard(FILE *file, TextSink &out, ScorecardFormat format,
                           const ScorecardSource &source) {
    // First the counts of the head: every round is cut, and none kept.
    std::rewind(file);
    long roundCount = 0;
    RecordRounds counts;
    ReadStatus status = ReadRounds(
        file, [&roundCount](const Round &) { ++roundCount; }, counts);
    if (status != ReadStatus::kOk) {
        return status;
    }
    std::rewind(file);
    RecordRounds again;
    if (format == ScorecardFormat::kText) {
        TextHead(out, source, roundCount, counts.entries);
        status = ReadRounds(
            file, [&](const Round &round) { TextRound(out, source.zone, round); }, again);
        if (status == ReadStatus::kOk) {
            TextTail(out, counts);
        }
        return status;
    }
    JsonWriter json(out);
    JsonHead(json, source, counts);
    status = ReadRounds(
        file, [&](const Round &round) { JsonRound(json, source.zone, round); }, again);
    if (status == ReadStatus::kOk) {
        JsonTail(json);
    }
    return status;
}

} // namespace zentrav
