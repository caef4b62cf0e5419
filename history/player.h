// Who played a round, as a sync or an import names it (a club lends its devices): the
// rule of a name, for every program that takes one.
#ifndef ZENTRAV_HISTORY_PLAYER_H
#define ZENTRAV_HISTORY_PLAYER_H

#include <string>

namespace zentrav::history {

enum class PlayerNameProblem {
    kNone,
    kNotPrintable, // not UTF-8, or a control character in it
    kLength,       // more than 64 characters, or spaces only
};

// A name is up to 64 characters of UTF-8 without control characters, not only spaces;
// the empty name stands for nobody.
PlayerNameProblem CheckPlayerName(const std::string &name);

} // namespace zentrav::history

#endif
