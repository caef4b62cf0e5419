/* What the C11 hosts of the rounds tests share: the check that counts failures, and their
 * files. */
#ifndef ZENTRAV_TESTS_ROUNDS_C_HOST_SUPPORT_H
#define ZENTRAV_TESTS_ROUNDS_C_HOST_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>

static int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                        \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* Writes text (NULL: nothing) to folder/name. */
static void Save(const char *folder, const char *name, const char *text) {
    char path[4096];
    FILE *file;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    file = fopen(path, "wb");
    CHECK(file != NULL);
    if (file != NULL) {
        fputs(text != NULL ? text : "", file);
        fclose(file);
    }
}

/* The first MiB of a file, in memory the caller frees; NULL if it cannot be read. */
static char *Slurp(const char *path, size_t *size) {
    FILE *file = fopen(path, "rb");
    char *bytes = NULL;
    *size = 0;
    if (file == NULL)
        return NULL;
    bytes = malloc(1 << 20);
    if (bytes != NULL)
        *size = fread(bytes, 1, 1 << 20, file);
    fclose(file);
    return bytes;
}

#endif
