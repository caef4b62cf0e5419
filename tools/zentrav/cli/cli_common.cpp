#include "cli/cli_common.h"

#include <CLI/CLI.hpp>

#include "output/text.h"

namespace zentrav {

void NumberIn(CLI::Option &option, long long min, long long max, const std::string &allowed,
              bool zeroAllowed) {
    option.check(CLI::Validator(
        [min, max, allowed, zeroAllowed](std::string &text) -> std::string {
            size_t digits = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
            bool whole = text.size() > digits &&
                         text.find_first_not_of("0123456789", digits) == std::string::npos;
            if (!whole) {
                return Quoted(text) + " is not a whole number; " + allowed;
            }
            // Beyond 18 digits every number is out of range (and beyond what stoll takes).
            long long value = text.size() - digits > 18 ? max : std::stoll(text);
            if (text.size() - digits > 18 || value < min || value > max ||
                (value == 0 && !zeroAllowed)) {
                return text + " is out of range; " + allowed;
            }
            return "";
        },
        ""));
}

} // namespace zentrav
