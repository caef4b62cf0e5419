/* What the public headers take from <uchar.h> in C, as a Microsoft C library declares it
 * (see stdio.h beside this file). */
#ifndef ZENTRAV_MSVC_STUB_UCHAR_H
#define ZENTRAV_MSVC_STUB_UCHAR_H
#include <stdint.h>
typedef uint_least16_t char16_t;
typedef uint_least32_t char32_t;
#endif
