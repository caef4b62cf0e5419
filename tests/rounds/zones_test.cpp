// Zones are values: names are checked, and two threads show two zones at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "rounds/timezone.h"

using namespace zentrav;

TEST(Zones, NamesTheDatabaseKnowsAndNothingElse) {
    for (const char *name : {"UTC", "utc", "local", "Europe/Berlin", "America/Los_Angeles",
                             "Asia/Tokyo", "Etc/GMT+5"}) {
        EXPECT_TRUE(FindTimeZone(name)) << name;
    }
    for (const char *name :
         {"", "Mars/Olympus_Mons", "Europe/Berln", "../../etc/passwd", "Europe/../Europe/Berlin",
          "/usr/share/zoneinfo/UTC", "EST5EDT,M3.2.0,M11.1.0", "JST-9", "Europe", "Europe//Berlin",
          "Europe/Berlin/", "Europe/Berlin\n"}) {
        EXPECT_FALSE(FindTimeZone(name)) << name;
    }
}

TEST(Zones, TextsOfAMoment) {
    // 2024-05-01 16:00:00 UTC, in summer time in Berlin and Los Angeles.
    const int64_t moment = 1714579200;
    struct Case {
        const char *zone, *iso, *table;
    } cases[] = {
        {"UTC", "2024-05-01T16:00:00+00:00", "2024/05/01 16:00:00"},
        {"Europe/Berlin", "2024-05-01T18:00:00+02:00", "2024/05/01 18:00:00"},
        {"America/Los_Angeles", "2024-05-01T09:00:00-07:00", "2024/05/01 09:00:00"},
        {"Asia/Kolkata", "2024-05-01T21:30:00+05:30", "2024/05/01 21:30:00"},
        {"Asia/Tokyo", "2024-05-02T01:00:00+09:00", "2024/05/02 01:00:00"},
    };
    for (const Case &c : cases) {
        TimeZone zone = *FindTimeZone(c.zone);
        EXPECT_EQ(IsoTime(zone, moment), c.iso) << c.zone;
        EXPECT_EQ(TableTime(zone, moment), c.table) << c.zone;
        EXPECT_EQ(ZoneName(zone), c.zone);
    }
    // Winter in Berlin, and times before 1970 and far out.
    TimeZone berlin = *FindTimeZone("Europe/Berlin");
    EXPECT_EQ(IsoTime(berlin, 1704067200), "2024-01-01T01:00:00+01:00");
    EXPECT_EQ(IsoTime(TimeZone{}, -86400), "1969-12-31T00:00:00+00:00");
    EXPECT_EQ(IsoTime(TimeZone{}, 253402300800), "-");
}

TEST(Zones, TwoThreadsTwoZonesAtOnce) {
    // Each thread converts the same moments in its own zone, many times, while the other
    // does the same: neither ever sees the other's zone.
    const int64_t moment = 1714579200; // 2024-05-01 16:00:00 UTC
    struct Worker {
        const char *zone;
        const char *expected;
        std::atomic<int> wrong{0};
    };
    Worker workers[] = {{"Europe/Berlin", "2024-05-01T18:00:00+02:00"},
                        {"Asia/Tokyo", "2024-05-02T01:00:00+09:00"},
                        {"America/Los_Angeles", "2024-05-01T09:00:00-07:00"},
                        {"UTC", "2024-05-01T16:00:00+00:00"}};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (Worker &worker : workers) {
        threads.emplace_back([&worker, &go, moment] {
            TimeZone zone = *FindTimeZone(worker.zone);
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 20000; ++i) {
                if (IsoTime(zone, moment) != worker.expected) {
                    ++worker.wrong;
                }
            }
        });
    }
    go = true;
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (Worker &worker : workers) {
        EXPECT_EQ(worker.wrong, 0) << worker.zone;
    }
}
