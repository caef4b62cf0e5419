// Progress of download, flash, agent load and memory read, fed by the library's progress
// callback (and, where the library reports none, by the growing output file).
#ifndef ZENTRAV_PROGRESS_H
#define ZENTRAV_PROGRESS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zentrav {

// Shows the percentages that the library reports while it lives, as a bar redrawn in
// place on standard error, with the bytes done of the bytes expected, the rate and the
// time left; only when standard error is a terminal, never with --quiet. The library has
// one callback pointer, so only one ProgressDisplay may exist at a time.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(std::string label);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;

    // True when the bar is drawn (a terminal, no --quiet): then it is worth finding out
    // how many bytes to expect.
    static bool Shown();

    // A new label for the following reports.
    void SetLabel(const std::string &label);
    // The bytes that 100 % stands for (0: not known, no byte counts shown).
    void SetExpectedBytes(uint64_t bytes);
    // Numbered runs: the library reports 0 to 100 once per run (flash: per child file); a
    // report after 100, or below the one before, starts run n + 1, labelled "base n/total".
    // runBytes, when given, holds the bytes of each run.
    void SetRuns(const std::string &base, int total, std::vector<uint64_t> runBytes = {});
    // From now on also draws the size of the file at path against `expected` bytes, about
    // five times a second, while the library reports nothing (a memory read); until
    // StopWatching or the end.
    void WatchFile(const std::string &label, const std::string &path, uint64_t expected);
    void StopWatching();
    // Highest percentage reported so far, -1 before the first report.
    int highest() const;
    // Number of times the percentage fell, i.e. runs after the first.
    int restarts() const;
    // Ends the current bar line; later reports start a new one.
    void Finish();
};

// Width of the bar in characters, for tests of the drawing.
constexpr int kProgressBarWidth = 30;

// "5.2 KiB", "1.3 MiB", "812 B": a byte count for people.
std::string ByteCountText(uint64_t bytes);

// Called from a signal handler: ends a half-drawn bar line (async-signal-safe).
void EndProgressLineForSignal();

} // namespace zentrav

#endif
