// What this test process holds and how long things take.
#ifndef ZENTRAV_TESTS_SUPPORT_PROCESS_H
#define ZENTRAV_TESTS_SUPPORT_PROCESS_H

namespace zentrav_test {

// Descriptors this process has open (entries of /proc/self/fd); -1 when unknown.
int OpenDescriptorCount();
// Resident set of this process in KiB (/proc/self/statm); -1 when unknown.
long ResidentKiB();

// A steady clock in milliseconds.
double NowMs();
void SleepMs(int milliseconds);

} // namespace zentrav_test

#endif
