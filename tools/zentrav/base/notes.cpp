#include "base/notes.h"

#include <cerrno>

namespace zentrav {

namespace {
GlobalOptions g_globals;
int g_standardOutputErrno = 0;
bool g_stdoutTaken = false;
} // namespace

const GlobalOptions &Globals() {
    return g_globals;
}
GlobalOptions &MutableGlobals() {
    return g_globals;
}

bool StandardOutputTaken() {
    return g_stdoutTaken;
}

void TakeStandardOutput() {
    g_stdoutTaken = true;
}

FILE *InformationStream() {
    return g_stdoutTaken ? stderr : stdout;
}

void Note(const std::string &line) {
    if (!g_globals.quiet) {
        std::fprintf(InformationStream(), "%s\n", line.c_str());
        FlushOutput(InformationStream());
    }
}

void Detail(const std::string &line) {
    if (g_globals.verbose) {
        std::fprintf(stderr, "zentrav: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

void FlushOutput(FILE *stream) {
    // errno is left as it is: when an earlier write took the buffer with it, the reason is
    // still the last one set, and this flush has nothing left to write.
    if ((std::fflush(stream) != 0 || std::ferror(stream)) && stream == stdout &&
        g_standardOutputErrno == 0) {
        g_standardOutputErrno = errno;
    }
}

int StandardOutputErrno() {
    return g_standardOutputErrno;
}

} // namespace zentrav
