// The manual pages and the shell completion's word lists, made from the same option
// definitions as --help (so that they never drift), with the examples, environment and
// files of each subcommand (manual_sections.cpp).
#ifndef ZENTRAV_MANUAL_H
#define ZENTRAV_MANUAL_H

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zentrav {

struct ManualExample {
    const char *what;    // one sentence
    const char *command; // one line, run as it stands (the tests run it against the simulator)
};
struct ManualEntry {
    const char *name; // an environment variable or a file
    const char *text;
};
struct ManualSections {
    const char *command; // "" for the top-level page zentrav(1)
    std::vector<ManualExample> examples;
    std::vector<ManualEntry> environment;
    std::vector<ManualEntry> files;
};

// The sections of `command` (a subcommand's name, "" for the tool), or null.
const ManualSections *SectionsOf(const std::string &command);

// A section of a page that --help points to for what it has no room for ("PAGES AND
// ANSWERS in zentrav-serve(1)"), after OPTIONS: a paragraph, entries, an example.
struct ManualTopic {
    const char *command;
    const char *heading;
    const char *text;
    std::vector<ManualEntry> entries;
    const char *example; // lines shown as they are; "" for none
};
std::vector<const ManualTopic *> TopicsOf(const std::string &command);

// The kinds of `send --kind`: the header's reply kinds, value and name.
struct KindName {
    unsigned value;
    const char *name;
};
const std::vector<KindName> &ReplyKinds();

// Hidden requests that the build and the completion make:
//   zentrav --man-page [SUBCOMMAND]        the roff source of zentrav(1) or zentrav-SUBCOMMAND(1)
//   zentrav --complete words [SUBCOMMAND [SUBCOMMAND]]
//                                          "command NAME DESCRIPTION GROUP" (in --help's order)
//                                          and "option NAMES VALUE DESCRIPTION" lines,
//                                          tab-separated
//   zentrav --complete values kind|zone    "VALUE DESCRIPTION" lines
// The exit status when args is one of them; nothing otherwise.
std::optional<int> AnswerSelfDescription(const CLI::App &app, const std::vector<std::string> &args,
                                         const char *version);

} // namespace zentrav

#endif
