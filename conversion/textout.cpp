// When the fast number formatting may stand in for printf.
#include "conversion/textout.h"

#include <cfenv>
#include <clocale>
#include <cstring>

namespace conversion {

bool NumbersAsInCLocale() {
    const std::lconv *numbers = std::localeconv();
    return std::fegetround() == FE_TONEAREST && numbers != nullptr &&
           numbers->decimal_point != nullptr && std::strcmp(numbers->decimal_point, ".") == 0;
}

} // namespace conversion
