// Shared pieces of the zentrav subcommands: the ground floor (failures, exit statuses,
// informational lines) and the checks of their options.
#ifndef ZENTRAV_CLI_COMMON_H
#define ZENTRAV_CLI_COMMON_H

#include <string>

#include "base/failure.h"
#include "base/notes.h"

namespace CLI {
class Option;
}

namespace zentrav {

// Makes a number option refuse, before it is converted, what is not a whole number from
// min to max (nor 0, unless zeroAllowed), with the option's name, the value and `allowed`:
// "--baud: 'abc' is not a whole number; give the line rate in baud, 1 to 4000000".
void NumberIn(CLI::Option &option, long long min, long long max, const std::string &allowed,
              bool zeroAllowed = true);

} // namespace zentrav

#endif
