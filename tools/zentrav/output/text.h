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

// A file name or other text of the user's: as Printable, but bytes from 0x80 on (UTF-8
// and other code pages) are kept.
std::string DisplayPath(const std::string &text);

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
