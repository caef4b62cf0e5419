/* What the public headers take from <stdio.h>, as a Microsoft C library declares it: the
 * check of the headers in MSVC mode runs on a machine without one. */
#ifndef ZENTRAV_MSVC_STUB_STDIO_H
#define ZENTRAV_MSVC_STUB_STDIO_H
typedef struct _iobuf {
    void *_Placeholder;
} FILE;
#endif
