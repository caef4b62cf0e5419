// Ctrl-C, SIGTERM and SIGHUP.
//
// Outside a long device operation a signal removes the tool's temporary files, stops a
// simulated device and ends the tool by the signal. While an InterruptibleOperation
// lives (download, read-mem, flash, load-agent) the signal is only noted; the library's
// message pump, which it calls at least every 20 ms while it waits for the device, then
// ends the operation in ordinary context: every stream is flushed (the library's own
// file too, so every complete line that arrived is on disk), the operation says what it
// kept, and the tool exits with 128 + the signal number (130, 143). Where the library
// does not pump for a while (its fixed pauses, the raw data loop of a memory read), the
// signal handler itself ends the tool after a grace time, keeping the temporary file by
// rename; a second signal does so at once.
#ifndef ZENTRAV_INTERRUPT_H
#define ZENTRAV_INTERRUPT_H

#include <functional>
#include <string>

namespace zentrav {

// Installs the handlers and the tool's message pump; main calls it first.
void InstallSignalHandling();

class InterruptibleOperation {
  public:
    // describe: the line after "zentrav: " that says what was interrupted and what was
    // kept; it runs once, in ordinary context, and may keep partial data.
    // fallbackLine, temporaryPath, partialPath: for the handler's own ending, where
    // nothing but a rename and a fixed line can be done (partialPath empty: keep nothing).
    InterruptibleOperation(std::function<std::string()> describe, const std::string &fallbackLine,
                           const std::string &temporaryPath = "",
                           const std::string &partialPath = "");
    ~InterruptibleOperation();
    InterruptibleOperation(const InterruptibleOperation &) = delete;
    InterruptibleOperation &operator=(const InterruptibleOperation &) = delete;
};

// Ends an interrupted operation now if a signal came: for the progress callback, which
// the library calls in ordinary context where it may not pump (a fast echo of every
// flash chunk returns before the pump's turn).
void ServiceInterrupt();

// Called by the tool's message pump in every turn (the simulator's output drain).
void SetPumpHook(void (*hook)());
// Called first when a signal ends the tool, to end a half-drawn line on stderr (the
// progress bar's); it must be async-signal-safe.
void SetSignalLineEnd(void (*end)());
// The simulated device: signalled on a signal, stopped in order on a clean interrupt.
void SetSimulatorStop(long pid, void (*stop)());

} // namespace zentrav

#endif
