// Text helpers of the tool: safe display of device texts, numbers from the command line.
#ifndef ZENTRAV_TEXT_H
#define ZENTRAV_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrav {

// The text in a fixed-width field: up to the first zero byte, at most width bytes.
std::string FieldText(const void *field, size_t width);

// Device text and file names made safe for a terminal: bytes outside printable ASCII
// (control characters that could move the cursor, say) become \xNN.
std::string Printable(const std::string &text);

// A file name or other text of the user's (a course's or a player's name): its UTF-8
// characters as they are ("Hösel"), control characters (C1 ones too) and bytes that are not
// UTF-8 as \xNN.
std::string DisplayPath(const std::string &text);

// The columns DisplayPath(text) takes on a terminal: two for a wide character (CJK, most
// emoji), none for a combining mark or a zero-width character, else one.
size_t DisplayColumns(const std::string &text);
// DisplayPath(text) in exactly `columns` columns: padded with spaces, or cut at a character
// and ending in "…" when it is wider.
std::string FittedColumns(const std::string &text, size_t columns);

// DisplayPath in single quotes, for messages: "'rounds.bin'".
std::string Quoted(const std::string &path);

// "1 hole", "3 holes".
std::string Counted(long count, const char *thing);

// A 32-bit unsigned number written in decimal or, with 0x, in hexadecimal.
std::optional<uint32_t> ParseUnsigned32(const std::string &text);

// "No such file or directory" for the current errno.
std::string SystemError();

} // namespace zentrav

#endif
