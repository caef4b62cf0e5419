#include "history/course_file.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zentrav::history {

namespace {

// A JSON value with the line it starts on; the library readers keep no places, and a
// user fixing a file needs the line.
struct Value {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    int line = 0;
    bool boolean = false;
    double number = 0;
    bool integral = false;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
};

// Thrown by the reader and the checks, caught where the file is read.
struct Refusal {
    CourseFileProblem problem;
};

class Reader {
  public:
    explicit Reader(const std::string &text) : text_(text) {}

    Value document() {
        Value value = parse(0);
        skipSpace();
        if (at_ < text_.size()) {
            fail("more after the end of the course");
        }
        return value;
    }

    [[noreturn]] void fail(const std::string &reason, int line = 0) const {
        throw Refusal{{line ? line : line_, reason}};
    }

  private:
    void skipSpace() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++at_;
        }
    }
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c, const char *what) {
        if (!take(c)) {
            fail(std::string("bad JSON: ") + what + " expected" + found());
        }
    }
    std::string found() const {
        if (at_ >= text_.size()) {
            return " before the end of the file";
        }
        return ", found '" + std::string(1, text_[at_]) + "'";
    }

    Value parse(int depth) {
        if (depth > 16) {
            fail("bad JSON: nested too deeply");
        }
        skipSpace();
        Value value;
        value.line = line_;
        if (at_ >= text_.size()) {
            fail("bad JSON: a value expected before the end of the file");
        }
        char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = Value::kObject;
            if (take('}')) {
                return value;
            }
            do {
                skipSpace();
                int keyLine = line_;
                if (at_ >= text_.size() || text_[at_] != '"') {
                    fail("bad JSON: a quoted field name expected" + found());
                }
                std::string key = string();
                for (const auto &member : value.members) {
                    if (member.first == key) {
                        fail("the field \"" + key + "\" is given twice", keyLine);
                    }
                }
                expect(':', "':'");
                Value member = parse(depth + 1);
                member.line = member.line ? member.line : keyLine;
                value.members.emplace_back(key, std::move(member));
            } while (take(','));
            expect('}', "',' or '}'");
        } else if (c == '[') {
            ++at_;
            value.kind = Value::kArray;
            if (take(']')) {
                return value;
            }
            do {
                value.items.push_back(parse(depth + 1));
            } while (take(','));
            expect(']', "',' or ']'");
        } else if (c == '"') {
            value.kind = Value::kString;
            value.text = string();
        } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            value.kind = Value::kBool;
            value.boolean = text_[at_] == 't';
            at_ += value.boolean ? 4 : 5;
        } else if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = at_;
            if (text_[at_] == '-') {
                ++at_;
            }
            bool fraction = false;
            while (at_ < text_.size() &&
                   (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.' ||
                    text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' ||
                    text_[at_] == '-')) {
                fraction = fraction || !std::isdigit(static_cast<unsigned char>(text_[at_]));
                ++at_;
            }
            std::string number = text_.substr(start, at_ - start);
            char *end = nullptr;
            value.number = std::strtod(number.c_str(), &end);
            if (end != number.c_str() + number.size() || !std::isfinite(value.number)) {
                fail("bad JSON: '" + number + "' is not a number");
            }
            value.kind = Value::kNumber;
            value.integral = !fraction;
        } else {
            fail("bad JSON: a value expected" + found());
        }
        return value;
    }

    std::string string() {
        ++at_; // the opening quote
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\n' || static_cast<unsigned char>(c) < 0x20) {
                fail("bad JSON: a text runs past the end of its line");
            }
            if (c == '\\') {
                if (at_ >= text_.size()) {
                    break;
                }
                char e = text_[at_++];
                const char *plain = "\"\\/bfnrt";
                const char *meant = "\"\\/\b\f\n\r\t";
                const char *where = std::strchr(plain, e);
                if (e == 'u' && at_ + 4 <= text_.size()) {
                    unsigned code = static_cast<unsigned>(
                        std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
                    at_ += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                } else if (where != nullptr && e != '\0') {
                    out += meant[where - plain];
                } else {
                    fail("bad JSON: unknown escape '\\" + std::string(1, e) + "'");
                }
                continue;
            }
            out += c;
        }
        if (at_ >= text_.size()) {
            fail("bad JSON: a text is not closed");
        }
        ++at_;
        return out;
    }

    const std::string &text_;
    size_t at_ = 0;
    int line_ = 1;
};

const char *KindName(Value::Kind kind) {
    switch (kind) {
    case Value::kNull:
        return "null";
    case Value::kBool:
        return "true or false";
    case Value::kNumber:
        return "a number";
    case Value::kString:
        return "a text";
    case Value::kArray:
        return "a list";
    case Value::kObject:
        return "an object";
    }
    return "";
}

class Checker {
  public:
    explicit Checker(const Reader &reader) : reader_(reader) {}

    void kind(const Value &value, Value::Kind wanted, const std::string &field) const {
        if (value.kind != wanted) {
            reader_.fail("\"" + field + "\" must be " + KindName(wanted) + ", not " +
                             KindName(value.kind),
                         value.line);
        }
    }
    long integer(const Value &value, const std::string &field, long low, long high,
                 const std::string &what) const {
        kind(value, Value::kNumber, field);
        if (!value.integral || value.number < low || value.number > high) {
            // A whole number too large for a long long is shown as the double it was read as:
            // converting it would be undefined.
            std::string number;
            if (value.integral && std::fabs(value.number) < 9.0e18) {
                number = std::to_string(static_cast<long long>(value.number));
            } else if (value.integral) {
                char text[32];
                std::snprintf(text, sizeof text, "%.17g", value.number);
                number = text;
            } else {
                number = std::to_string(value.number);
            }
            reader_.fail(what + " of " + number + " is not possible (" + std::to_string(low) +
                             " to " + std::to_string(high) + ")",
                         value.line);
        }
        return static_cast<long>(value.number);
    }
    void fields(const Value &object, const std::set<std::string> &known,
                const std::string &where) const {
        for (const auto &member : object.members) {
            if (known.count(member.first) == 0) {
                std::string list;
                for (const std::string &name : known) {
                    list += (list.empty() ? "" : ", ") + name;
                }
                reader_.fail("unknown field \"" + member.first + "\" in " + where +
                                 " (known: " + list + ")",
                             member.second.line);
            }
        }
    }
    const Value *member(const Value &object, const std::string &name) const {
        for (const auto &m : object.members) {
            if (m.first == name) {
                return &m.second;
            }
        }
        return nullptr;
    }
    void place(const Value &value, const std::string &field, std::optional<double> &latitude,
               std::optional<double> &longitude) const {
        kind(value, Value::kArray, field);
        if (value.items.size() != 2) {
            reader_.fail("\"" + field + "\" must be [latitude, longitude]", value.line);
        }
        for (int i = 0; i < 2; ++i) {
            kind(value.items[i], Value::kNumber, field);
        }
        double lat = value.items[0].number, lon = value.items[1].number;
        if (std::fabs(lat) > 90 || std::fabs(lon) > 180) {
            reader_.fail("\"" + field +
                             "\" is not a place on the earth (latitude -90 to 90, "
                             "longitude -180 to 180)",
                         value.line);
        }
        latitude = lat;
        longitude = lon;
    }

  private:
    const Reader &reader_;
};

store::Course ReadCourse(const std::string &text) {
    Reader reader(text);
    Value document = reader.document();
    Checker check(reader);
    check.kind(document, Value::kObject, "the course");
    check.fields(document, {"course", "name", "holes"}, "the course");
    store::Course course;
    const Value *id = check.member(document, "course");
    if (id == nullptr) {
        reader.fail("the course id (\"course\") is missing", document.line);
    }
    course.courseId =
        static_cast<int32_t>(check.integer(*id, "course", 0, 2147483647L, "a course id"));
    if (const Value *name = check.member(document, "name")) {
        check.kind(*name, Value::kString, "name");
        course.name = name->text;
    }
    const Value *holes = check.member(document, "holes");
    if (holes == nullptr) {
        reader.fail("the holes (\"holes\") are missing", document.line);
    }
    check.kind(*holes, Value::kArray, "holes");
    if (holes->items.empty()) {
        reader.fail("a course needs at least one hole", holes->line);
    }
    std::set<int> seen;
    for (const Value &item : holes->items) {
        check.kind(item, Value::kObject, "holes");
        check.fields(item, {"hole", "par", "tee", "green"}, "a hole");
        store::CourseHole hole;
        const Value *number = check.member(item, "hole");
        const Value *par = check.member(item, "par");
        if (number == nullptr || par == nullptr) {
            reader.fail("a hole needs \"hole\" and \"par\"", item.line);
        }
        hole.hole = static_cast<int>(check.integer(*number, "hole", 1, 18, "a hole number"));
        if (!seen.insert(hole.hole).second) {
            reader.fail("hole " + std::to_string(hole.hole) + " is given twice", number->line);
        }
        hole.par = static_cast<int>(check.integer(*par, "par", 2, 7, "a par"));
        if (const Value *tee = check.member(item, "tee")) {
            check.place(*tee, "tee", hole.teeLatitude, hole.teeLongitude);
        }
        if (const Value *green = check.member(item, "green")) {
            check.place(*green, "green", hole.greenLatitude, hole.greenLongitude);
        }
        course.holes.push_back(hole);
    }
    return course;
}

} // namespace

std::optional<store::Course> ReadCourseFile(const std::string &text, CourseFileProblem &problem) {
    try {
        return ReadCourse(text);
    } catch (const Refusal &refusal) {
        problem = refusal.problem;
        return std::nullopt;
    }
}

} // namespace zentrav::history
