// Progress of download, flash and agent load, fed by the library's progress callback.
#ifndef ZENTRAV_PROGRESS_H
#define ZENTRAV_PROGRESS_H

#include <string>

namespace zentrav {

// Shows the percentages that the library reports while it lives: a redrawn bar when
// stderr is a terminal, one line per ten percent otherwise, nothing with --quiet. The
// library has one callback pointer, so only one ProgressDisplay may exist at a time.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(std::string label);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;

    // A new label for the following reports.
    void SetLabel(const std::string &label);
    // Numbered runs: the library reports 0 to 100 once per run (flash: per child file); a
    // report after 100, or below the one before, starts run n + 1, labelled "base n/total".
    void SetRuns(const std::string &base, int total);
    // Highest percentage reported so far, -1 before the first report.
    int highest() const;
    // Number of times the percentage fell, i.e. runs after the first.
    int restarts() const;
    // Ends the current bar line; later reports start a new one.
    void Finish();
};

// Width of the bar in characters, for tests of the drawing.
constexpr int kProgressBarWidth = 30;

// Called from a signal handler: ends a half-drawn bar line (async-signal-safe).
void EndProgressLineForSignal();

} // namespace zentrav

#endif
