// The checksum of an NMEA sentence: the XOR of the bytes between "$" and "*", written as
// two hexadecimal digits after the "*". Shared by the command builder, the exchange
// engine and the NMEA writer.
#ifndef ZENTRAV_NMEACHECKSUM_H
#define ZENTRAV_NMEACHECKSUM_H

// NMEA checksum of text[0..length): XOR of the bytes between "$" and the first "*";
// -1 when the text does not start with "$" or has no "*".
int CalcNMEAChecksum(const char *text, int length);
// True when the two digits after the "*" of line[0..length) give its checksum.
bool CheckNMEAChecksum(const char *line, int length);

#endif
