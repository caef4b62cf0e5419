// A fixture with a scripted device on a pty and the library's port opened on it.
#ifndef ZENTRAV_TESTS_SERIES_FIXTURE_H
#define ZENTRAV_TESTS_SERIES_FIXTURE_H

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "device_peer.h"

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        handle = OpenHostPort(peer);
        ASSERT_NE(handle, ZENTRAV_INVALID_HANDLE);
        progress().clear();
        RegisterCallback(RecordProgress);
    }
    void TearDown() override {
        UnregisterCallback();
        peer.requestStop();
        peer.join();
        if (handle != ZENTRAV_INVALID_HANDLE)
            ComportWrapDisconnect(handle);
    }

    static std::vector<int> &progress() {
        static std::vector<int> values;
        return values;
    }
    static std::vector<int> takeProgress() {
        std::lock_guard<std::mutex> lock(progressMutex());
        std::vector<int> values = progress();
        progress().clear();
        return values;
    }

    static constexpr int kSlot = 5;
    PtyPeer peer;
    ZentravPortHandle handle = ZENTRAV_INVALID_HANDLE;

  private:
    static std::mutex &progressMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static void RecordProgress(int percent) {
        std::lock_guard<std::mutex> lock(progressMutex());
        progress().push_back(percent);
    }
};

// Percentages of a transfer of `total` bytes reported after each piece of `sizes`.
inline std::vector<int> ExpectedProgress(const std::vector<uint32_t> &sizes, uint32_t total) {
    std::vector<int> values;
    uint64_t done = 0;
    for (uint32_t size : sizes) {
        done += size;
        values.push_back(static_cast<int>(done * 100 / total));
    }
    return values;
}

#endif
