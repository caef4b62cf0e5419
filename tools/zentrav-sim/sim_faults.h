// Faults the simulated line can show, chosen with --fault NAME[=VALUE][,key=value...].
#ifndef ZENTRAV_SIM_FAULTS_H
#define ZENTRAV_SIM_FAULTS_H

#include <string>
#include <vector>

namespace sim {

enum class FaultKind {
    Drop,    // the reply is not sent (the command still takes effect)
    Corrupt, // sentences get a wrong checksum, packet echoes a wrong last byte
    Split,   // every piece goes out in writes of VALUE bytes, gap=MS apart
    Noise,   // VALUE bytes of garbage (and CR LF unless eol=0) before every sentence
             // (with raw=1 before every binary write too)
    Stall,   // the reply stops after VALUE bytes; with for=MS it goes on after MS
    Hangup,  // after VALUE bytes of the reply the pseudo-terminal is closed
    Late,    // the reply starts VALUE ms late
    Damage,  // the VALUE-th sentence of the reply gets a wrong data digit, its checksum kept
    Lose,    // the VALUE-th sentence of the reply is left out
    Change,  // once the reply has gone out, the recorded bytes change
};

struct Fault {
    FaultKind kind = FaultKind::Drop;
    long value = 0;
    // Reply tags this fault applies to (any one of them); empty: every reply except the
    // periodic NMEA output.
    std::vector<std::string> on;
    // Which of the matching replies, counted from 1: first..last.
    long first = 1;
    long last = -1; // -1: no end
    double gapMs = 1;
    double forMs = -1;
    bool eol = true;
    // Noise also before echoes, complement bytes and read data.
    bool raw = false;
    // Matching replies seen so far.
    long seen = 0;
    std::string text; // as given, for the trace
};

bool ParseFault(const std::string &text, Fault &fault, std::string &error);

// Counts the reply against the fault; true when the fault acts on this reply.
bool FaultSelects(Fault &fault, const std::vector<std::string> &tags);

} // namespace sim

#endif
