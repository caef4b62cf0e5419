// How the tool words a command line it refuses: CLI11's messages in the tool's own words,
// the nearest name for a slip of the keyboard, and the words the parser could not place.
#ifndef ZENTRAV_USAGE_H
#define ZENTRAV_USAGE_H

#include <string>
#include <vector>

namespace CLI {
class App;
class Error;
} // namespace CLI

namespace zentrav {

// The line CLI11's failure shows: "zentrav: MESSAGE (see zentrav info --help)\n", with the
// nearest option name when an option was mistyped. `args` are the words after the
// program's name; `failed` is the level that refused them.
std::string RefusalLine(const CLI::App &app, const std::vector<std::string> &args,
                        const CLI::App &failed, const CLI::Error &error);

// After the parser refused the command line: the line naming the first word it could not
// place, when that is an unknown subcommand or an unknown option ("zentrav: unknown option
// '--prot' (did you mean '--port'?); see zentrav --help\n"); "" otherwise, and CLI11's
// own reason stands.
std::string UnplacedWordLine(const CLI::App &app, const std::vector<std::string> &args);

} // namespace zentrav

#endif
