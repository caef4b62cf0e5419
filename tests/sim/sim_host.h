// The host's end for the simulator tests: raw bytes over the simulator's terminal, with
// a framing and checksum helper of the tests' own (neither the library's nor the
// simulator's).
#ifndef ZENTRAV_TESTS_SIM_HOST_H
#define ZENTRAV_TESTS_SIM_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/scratch.h"

// "$" body "*" HH CR LF.
std::string Sentence(const std::string &body);
// True when line is "$body*HH\r\n" with the right checksum; gives the body.
bool CheckedBody(const std::string &line, std::string *body = nullptr);
// Splits received text into lines ending in LF (a trailing piece without LF is dropped).
std::vector<std::string> Lines(const std::string &text);
using zentrav_test::Bytes;
using zentrav_test::Le32;
// A binary boot-loader packet: command, address, length, data.
std::string Packet(uint8_t command, uint32_t address, uint32_t length,
                   const std::string &data = std::string());
using zentrav_test::HexText;
std::string FromHex(const std::string &hex);

class HostPort {
  public:
    explicit HostPort(const std::string &path);
    ~HostPort();
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    bool send(const std::string &bytes);
    // Until count bytes or timeoutMs.
    std::string receive(size_t count, int timeoutMs);
    // Up to and including the first LF, or what came within timeoutMs.
    std::string receiveLine(int timeoutMs);
    // Everything until the line has been quiet for quietMs (at most maxMs in all).
    std::string receiveUntilQuiet(int quietMs, int maxMs);
    // True when the other end hung up (seen by the last receive).
    bool hungUp() const { return hungUp_; }
    // One exchange: send the sentence of body, give the first line that comes back.
    std::string ask(const std::string &body, int timeoutMs = 2000);

  private:
    bool readSome(int timeoutMs);
    int fd_ = -1;
    std::string pending_;
    bool hungUp_ = false;
};

struct TraceEntry {
    double seconds;
    std::string direction; // "host>", "sim>" or "note"
    std::string bytes;     // for note: the text
};
// Reads a --trace file: one entry per read, write or note.
std::vector<TraceEntry> ReadTrace(const std::string &path);

using zentrav_test::MakeScratchDir;
using zentrav_test::NowMs;
using zentrav_test::ReadFile;
using zentrav_test::RemoveTree;
using zentrav_test::WriteFile;

#endif
