// zentrav-sim: a simulated M22-series GPS golf device on a pseudo-terminal.
//
// One thread and one poll loop: bytes from the host go to the device model, whose
// replies go out through the link (pacing, faults, trace). See docs/zentrav-sim.md.
// The options are read in sim_options.cpp, the memory prepared in sim_prepare.cpp, and
// the host served in sim_serve.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_course_map.h"
#include "sim_logger_log.h"
#include "sim_memory.h"
#include "sim_options.h"
#include "sim_prepare.h"
#include "sim_serve.h"

int main(int argc, char **argv) {
    sim::Options options;
    if (std::optional<int> done = sim::ParseOptions(argc, argv, options))
        return *done;
    std::string error;
    if (!options.loggerLogPath.empty()) {
        if (!sim::WriteFile(options.loggerLogPath, sim::GenerateLoggerLog(), error))
            return sim::StartFailure(error);
        return 0;
    }
    if (!options.courseMapPath.empty()) {
        std::string map = sim::CourseMapXml(options.seed);
        if (!sim::WriteFile(options.courseMapPath, std::vector<uint8_t>(map.begin(), map.end()),
                            error))
            return sim::StartFailure(error);
        return 0;
    }
    sim::MemoryImage memory;
    sim::DeviceFile deviceFile;
    if (!sim::PrepareMemory(options, memory, deviceFile, error))
        return sim::StartFailure(error);
    return sim::Serve(options, memory, deviceFile);
}
