// Runs zentrav-sim, the simulated M22 device, as a child process for the length of a test.
//
//   SimProcess sim({"--records", file, "--fault", "drop,nth=1"});
//   ASSERT_TRUE(sim.ok()) << sim.error();
//   ... open sim.path() as the serial port ...
//
// The simulator prints the path of its pseudo-terminal as its first output line; the
// constructor waits a bounded time for it. The child is started with --exit-with-parent,
// so a test process that dies does not leave simulators behind. The destructor sends
// SIGTERM and waits (bounded; SIGKILL after that).
//
// After a hang-up fault the simulator opens a new pseudo-terminal and prints its path
// as a further line: currentPath() / waitForNewPath() follow it.
#ifndef ZENTRAV_TESTS_SIM_PROCESS_H
#define ZENTRAV_TESTS_SIM_PROCESS_H

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class SimProcess {
  public:
    // Starts the simulator with these arguments (program name not included).
    explicit SimProcess(std::vector<std::string> args = {});
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // True when the child runs and reported its pseudo-terminal.
    bool ok() const { return pid_ > 0 && !path_.empty(); }
    // What went wrong when ok() is false.
    const std::string &error() const { return error_; }
    // The slave path from the simulator's first output line (empty on failure).
    const std::string &path() const { return path_; }
    pid_t pid() const { return pid_; }

    // True while the child has not exited.
    bool running();
    // SIGTERM, then a bounded wait; SIGKILL if it does not end. Safe to call twice.
    void stop();
    // Waits up to timeoutMs for the child to exit by itself. True when it did; the
    // status is then that of waitpid (use WIFEXITED/WEXITSTATUS).
    bool waitForExit(int timeoutMs, int *status = nullptr);
    // The exit status collected by stop() or waitForExit(), -1 while unknown.
    int exitStatus() const { return status_; }

    // The most recent path the simulator printed (reads pending output, never blocks).
    std::string currentPath();
    // Waits up to timeoutMs for a path line after the last one this object handed out
    // (path() at first, then what currentPath() or waitForNewPath() gave); returns it,
    // or an empty string. A path printed before the call counts.
    std::string waitForNewPath(int timeoutMs);

  private:
    bool readLines(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string path_;
    std::string latest_;
    std::string given_;
    // Path lines printed, and how many of them had been seen when a path was handed out:
    // a new terminal can get the number of the one just closed, so its path may repeat.
    int pathLines_ = 0;
    int givenLines_ = 0;
    std::string pending_;
    std::string error_;
};

// The bytes of the simulator's memory image kept in a --state folder: length bytes from
// address, 0xFF where nothing was ever written (erased flash). Read after the simulator
// has stopped, or after it has been quiet for a moment (it saves within 200 ms of quiet).
std::vector<uint8_t> ReadSimMemory(const std::string &stateDir, uint32_t address, size_t length);

#endif
