// The device information for people. The logger values are the status items of the GPS
// chip's logger ($PMTK182,3,item), named and scaled as MediaTek's logger gives them.
#include "output/info_text.h"

#include <cstdio>

#include "output/text.h"

namespace zentrav {

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Bytes(uint32_t value) {
    char text[64];
    if (value < 1024) {
        std::snprintf(text, sizeof text, "%u bytes", value);
    } else if (value < 1024u * 1024u) {
        std::snprintf(text, sizeof text, "%u bytes (%.1f KiB)", value, value / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%u bytes (%.1f MiB)", value, value / 1048576.0);
    }
    return text;
}

// A value the device gives in tenths of the unit.
std::string Tenths(int32_t value, const char *unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value / 10.0, unit);
    return text;
}

std::string RecordingMethod(uint32_t value) {
    switch (value) {
    case 1:
        return "overwrite the oldest when full";
    case 2:
        return "stop when full";
    default:
        return std::to_string(value);
    }
}

std::string NmeaRates(const int32_t (&rates)[8]) {
    static const char *const kNames[8] = {"GLL", "RMC", "VTG", "GGA", "GSA", "GSV", "ZDA", "MCHN"};
    std::string text;
    for (int i = 0; i < 8; ++i) {
        text += (i == 0 ? "" : ", ") + std::string(kNames[i]) + " " + std::to_string(rates[i]);
    }
    return text;
}

bool AnyRate(const int32_t (&rates)[8]) {
    for (int32_t rate : rates) {
        if (rate != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::pair<std::string, std::string>> InfoLines(const DeviceInfoRecord &record) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> missing;
    // A field shown when the device reported it; otherwise its group is named among the
    // missing ones.
    auto add = [&](const std::string &label, bool reported, const std::string &value,
                   const std::string &group = "") {
        std::string name = group.empty() ? label : group;
        if (reported) {
            lines.emplace_back(label, value);
        } else if (missing.empty() || missing.back() != name) {
            missing.push_back(name);
        }
    };
    auto text = [&](const std::string &label, const char *field, size_t width,
                    const std::string &group = "") {
        std::string value = FieldText(field, width);
        add(label, !value.empty(), Printable(value), group);
    };
    text("Device", record.infoText, sizeof record.infoText);
    text("Model", record.identityText1, sizeof record.identityText1);
    text("Serial number", record.identityText2, sizeof record.identityText2);
    add("Identity value", record.identityValue != 0, Hex(record.identityValue), "identity value");
    text("Maker", record.identityText3, sizeof record.identityText3);
    // The recorded length is always asked for: 0 is an answer.
    add("Recorded data", true, Bytes(record.logSize));
    add("Record sectors", true, std::to_string(record.logSectors) + " of 64 KiB");
    add("Memory reply address", record.replyAddress != 0, Hex(record.replyAddress));
    add("Logger points", record.logValue10 != 0, std::to_string(record.logValue10),
        "logger settings");
    add("Logger time interval", record.logValue3 != 0, Tenths(record.logValue3, "s"),
        "logger settings");
    add("Logger distance interval", record.logValue4 != 0, Tenths(record.logValue4, "m"),
        "logger settings");
    add("Logger speed threshold", record.logValue5 != 0, Tenths(record.logValue5, "km/h"),
        "logger settings");
    add("Logger format (fields recorded)", record.logValue2 != 0, Hex(record.logValue2),
        "logger settings");
    add("Logger recording method", record.logValue6 != 0, RecordingMethod(record.logValue6),
        "logger settings");
    add("Logger status item 1", record.logValue1 != 0, Hex(record.logValue1), "logger settings");
    add("Logger flash id", record.logValue9 != 0, Hex(record.logValue9), "logger settings");
    add("NMEA output (every N fixes)", AnyRate(record.nmeaRates), NmeaRates(record.nmeaRates),
        "NMEA output rates");
    text("Firmware release 1", record.releaseText1, sizeof record.releaseText1, "firmware release");
    text("Firmware release 2", record.releaseText2, sizeof record.releaseText2, "firmware release");
    text("Firmware release 3", record.releaseText3, sizeof record.releaseText3, "firmware release");
    text("Firmware release 4", record.releaseText4, sizeof record.releaseText4, "firmware release");
    bool replied = record.replyCommand != 0;
    add("Last reply", replied,
        std::to_string(record.replyCommand) + ", sub-command " +
            std::to_string(record.replySubCommand) + ", status " +
            std::to_string(record.replyStatus));
    if (!missing.empty()) {
        std::string names;
        for (const std::string &name : missing) {
            names += (names.empty() ? "" : ", ") + name;
        }
        lines.emplace_back("Not reported", names);
    }
    return lines;
}

} // namespace zentrav
