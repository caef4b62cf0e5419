// What `info` shows a person: each field of the device information record under a
// label, with its unit (the raw field names are kept for --json).
#ifndef ZENTRAV_INFO_TEXT_H
#define ZENTRAV_INFO_TEXT_H

#include <string>
#include <utility>
#include <vector>

#include "ZentravComm.h"

namespace zentrav {

// Label and value of every field the device reported, in record order; the fields it
// left empty are named on a last line "Not reported".
std::vector<std::pair<std::string, std::string>> InfoLines(const DeviceInfoRecord &record);

} // namespace zentrav

#endif
