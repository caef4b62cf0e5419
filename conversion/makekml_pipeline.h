// A long record file's conversion on several threads. The calling thread reads the entries
// and works out their local times (the C library's local time takes a lock of its own:
// one thread asking is faster than several); workers turn runs of entries into text, and
// each writes the runs it made, in turn, one write per buffer: the text is still in that
// core's cache, where the system's copy into the file reads it fastest. The threads wait
// for each other by looking again for a moment before they sleep: waking one up takes
// longer than making a run. The bytes are those of the conversion on one thread.
#ifndef ZENTRAV_CONVERSION_MAKEKML_PIPELINE_H
#define ZENTRAV_CONVERSION_MAKEKML_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "conversion/makekml.h"
#include "conversion/timetext.h"

namespace conversion {

enum class EntryText { kCsvLine, kKmlPlacemark, kKmlCoordinates };

class ConversionPipeline {
  public:
    // Threads for `output`, which only they touch until Finish has returned.
    // Started() is false when they could not be started: the caller converts on its own.
    explicit ConversionPipeline(FILE *output);
    ~ConversionPipeline();
    ConversionPipeline(const ConversionPipeline &) = delete;
    ConversionPipeline &operator=(const ConversionPipeline &) = delete;

    bool Started() const { return started_; }
    // Some text could not be made (no memory for it): the conversion failed. The output
    // holds what came before it.
    bool Failed() const { return failed_.load(); }
    // Text that goes out as it is, after everything handed over before.
    void Text(const char *text, size_t length);
    template <size_t N> void Text(const char (&literal)[N]) { Text(literal, N - 1); }
    // Every entry left in the reader as `kind` text, numbered from *index on; the times
    // in the clock's zone.
    void Entries(EntryReader &reader, EntryText kind, LocalClock &clock, int *index);
    // Returns once everything handed over is in the output (or has failed there: the
    // output's error indicator then says so) and the threads have ended.
    void Finish();

    struct Run; // a run of entries on its way, with its text

  private:
    Run &Free();         // the next run to fill, once written
    void Pass(Run &run); // hands a filled run on
    void Work();         // a worker's loop
    void Format(Run &run);
    // Returns once ready() holds (checked again after each change that Changed reports).
    template <typename Ready> void Await(Ready ready);
    void Changed();

    bool started_ = false;
    FILE *output_;
    std::unique_ptr<std::unique_ptr<Run>[]> runs_; // a ring: run number n in runs_[n % ring_]
    long ring_ = 0;
    std::atomic<long> filled_{0};  // runs handed on
    std::atomic<long> taken_{0};   // runs taken by a worker
    std::atomic<long> written_{0}; // runs written
    std::atomic<bool> finishing_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_; // for sleeping
    std::condition_variable changed_;
    std::unique_ptr<std::thread[]> workers_;
    int workerCount_ = 0; // started
};

} // namespace conversion

#endif
