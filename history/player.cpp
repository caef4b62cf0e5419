#include "history/player.h"

namespace zentrav::history {

PlayerNameProblem CheckPlayerName(const std::string &name) {
    size_t characters = 0;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        bool whole = length > 0 && i + length <= name.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        }
        if (!whole || c < 0x20 || c == 0x7F) {
            return PlayerNameProblem::kNotPrintable;
        }
        i += length;
        ++characters;
    }
    if (characters > 64 || (!name.empty() && name.find_first_not_of(' ') == std::string::npos)) {
        return PlayerNameProblem::kLength;
    }
    return PlayerNameProblem::kNone;
}

} // namespace zentrav::history
