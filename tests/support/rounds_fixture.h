// A small record file of four rounds, for the scorecard and GPX tests.
#ifndef ZENTRAV_TESTS_SUPPORT_ROUNDS_FIXTURE_H
#define ZENTRAV_TESTS_SUPPORT_ROUNDS_FIXTURE_H

#include <vector>

#include "support/record_entries.h"

// Four rounds: a morning round on course 1001 (hole 1 begun without a fix; on hole 2 an
// impossible position and an impossible time); the hole number falls back to 1 in the
// afternoon; the next day on the same course after a pause; then another course.
inline const std::vector<TestEntry> kRounds = {
    {kMorning, 36.5686f, -121.9496f, 0, 1001, 1, 1, 1},
    {kMorning + 150, 36.5706f, -121.9496f, 1, 1001, 1, 2, 2},
    {kMorning + 330, 36.5716f, -121.9490f, 1, 1001, 1, 3, 3},
    {kMorning + 420, 36.57162f, -121.94902f, 1, 1001, 1, 4, 4},
    {kMorning + 900, 36.5720f, -121.9480f, 1, 1001, 2, 1, 5},
    {kMorning + 1080, 36.5742f, -121.9470f, 1, 1001, 2, 2, 6},
    {kMorning + 1200, 95.0f, -121.9470f, 1, 1001, 2, 3, 7},
    {0, 36.5750f, -121.9466f, 1, 1001, 2, 4, 8},
    {kMorning + 1500, 36.5751f, -121.9466f, 1, 1001, 2, 5, 9},
    {kMorning + 10800, 36.5686f, -121.9496f, 1, 1001, 1, 1, 1},
    {kMorning + 10980, 36.5708f, -121.9494f, 1, 1001, 1, 2, 2},
    {kMorning + 11500, 36.5720f, -121.9480f, 1, 1001, 3, 1, 3},
    {kMorning + 11650, 36.5730f, -121.9470f, 1, 1001, 3, 2, 4},
    {kMorning + 86400, 36.5740f, -121.9460f, 1, 1001, 4, 1, 1},
    {kMorning + 86580, 36.5760f, -121.9450f, 1, 1001, 4, 2, 2},
    {kMorning + 87800, -33.8915f, 151.2767f, 1, 2042, 4, 1, 1},
    {kMorning + 87900, -33.8935f, 151.2767f, 1, 2042, 4, 2, 2},
};

#endif
