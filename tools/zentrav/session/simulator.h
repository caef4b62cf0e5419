// zentrav-sim as a child process: the simulated device behind --port sim.
#ifndef ZENTRAV_SIMULATOR_H
#define ZENTRAV_SIMULATOR_H

#include <string>
#include <vector>

namespace zentrav {

// Where zentrav-sim is: $ZENTRAV_SIM, beside this program, in the build tree's sibling
// folder, or on PATH. Empty when none is found.
std::string FindSimulator();

class SimulatorProcess {
  public:
    // Starts the simulator with args and waits (bounded) for the pseudo-terminal path it
    // prints first. A Failure with exit status 3 when it cannot be started.
    explicit SimulatorProcess(const std::vector<std::string> &args);
    // Stops it (SIGTERM, then SIGKILL if it does not end), so a --state folder is saved.
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    const std::string &terminalPath() const { return terminalPath_; }
    // Stops it now (also called on a clean interrupt); the destructor then does nothing.
    void Stop();

  private:
    std::string terminalPath_;
    long pid_ = -1;
    int output_ = -1;
};

} // namespace zentrav

#endif
