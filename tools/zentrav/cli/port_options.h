// The port options of the subcommands that talk to a device, and their place on the
// command line.
#ifndef ZENTRAV_PORT_OPTIONS_H
#define ZENTRAV_PORT_OPTIONS_H

#include <string>
#include <vector>

#include "session/device.h"

namespace CLI {
class App;
}

namespace zentrav {

// Adds --port, --device, --baud, --sim-state and --sim-arg to a subcommand. They may also be given
// before the subcommand (see MoveGlobalPortOptions).
void AddPortOptions(CLI::App &command, PortOptions &options);

// "zentrav --port sim info" means "zentrav info --port sim": port options given before
// the subcommand are moved behind its name. A usage Failure when the subcommand talks to
// no device.
std::vector<std::string> MoveGlobalPortOptions(const std::vector<std::string> &args,
                                               const CLI::App &app);

} // namespace zentrav

#endif
