// The tool's ground floor: the options every subcommand sees and the lines it prints
// besides its output (informational notes, --verbose details), kept off standard output
// once an output takes it.
#ifndef ZENTRAV_NOTES_H
#define ZENTRAV_NOTES_H

#include <cstdio>
#include <string>

namespace zentrav {

// Options every subcommand can see.
struct GlobalOptions {
    bool quiet = false;
    bool verbose = false;
};
const GlobalOptions &Globals();
GlobalOptions &MutableGlobals();

// True once an output writes to standard output: informational lines then go to
// standard error, so that the output stays clean.
bool StandardOutputTaken();
// An output (or a result such as --json) takes standard output for itself.
void TakeStandardOutput();
// stdout, or stderr when StandardOutputTaken.
FILE *InformationStream();

// Informational line on InformationStream, left out with --quiet.
void Note(const std::string &line);

// With --verbose: a line of detail on stderr, "zentrav: " first.
void Detail(const std::string &line);

// fflush, remembering the reason (errno) of the first failure on standard output, which
// a later flush with nothing left to write no longer tells.
void FlushOutput(FILE *stream);
// That reason, 0 when no flush of standard output has failed.
int StandardOutputErrno();

} // namespace zentrav

#endif
