// The serving loop: one thread polls the terminal and the signal pipe, feeds the host's
// bytes to the device model and sends its replies and NMEA output through the link.
#ifndef ZENTRAV_SIM_SERVE_H
#define ZENTRAV_SIM_SERVE_H

#include "sim_memory.h"
#include "sim_options.h"
#include "sim_prepare.h"

namespace sim {

// Serves the host until a signal, the idle time, the parent's end or the loss of the
// terminal; saves the state and writes --dump-memory. Gives the exit status.
int Serve(const Options &options, MemoryImage &memory, DeviceFile &deviceFile);

} // namespace sim

#endif
