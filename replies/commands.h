// Numbers of the device's sentences: the commands the series send and the replies that
// come back under the same number. One list for both sides, so that a command and the
// handler of its answer cannot drift apart.
#ifndef ZENTRAV_REPLIES_COMMANDS_H
#define ZENTRAV_REPLIES_COMMANDS_H

// $PZRV commands ($PMTK182 carries the logger replies as well).
enum DeviceCommand : int {
    kCommandLogger = 182,       // logger: status items, the recorded length, the record stream
    kCommandIdentityData = 510, // identity value and texts
    kCommandMemoryReply = 770,  // memory reads and statuses, after any number of 1 prefixes
    kCommandIdentity = 997,     // the three identity texts
    kCommandSessionStart = 998, // leave the application for the boot ROM
    kCommandValue = 999,        // a value, or the identity pair
    kCommandMemory = 1600,      // read, write and erase of device memory
};

// Sub-commands of kCommandLogger.
enum LoggerSubCommand : int {
    kLoggerQuery = 2,    // ask for a status item
    kLoggerStatus = 3,   // a status item's value
    kLoggerTransfer = 7, // stream a range of the record area
    kLoggerData = 8,     // one line of that stream
};

#endif
