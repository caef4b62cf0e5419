// A long record file's conversion on several threads. The calling thread reads the entries
// and works out their local times (the C library's local time takes a lock of its own:
// one thread asking is faster than several); workers turn runs of entries into text; a
// writer puts the runs' texts into the output in order, one write per buffer, while the
// next runs are being made. The bytes are those of the conversion on one thread.
#ifndef ZENTRAV_CONVERSION_MAKEKML_PIPELINE_H
#define ZENTRAV_CONVERSION_MAKEKML_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/makekml.h"
#include "conversion/timetext.h"

namespace conversion {

enum class EntryText { kCsvLine, kKmlPlacemark, kKmlCoordinates };

class ConversionPipeline {
  public:
    // Threads for `output`, which only the writer touches until Finish has returned.
    // Started() is false when they could not be started: the caller converts on its own.
    explicit ConversionPipeline(FILE *output);
    ~ConversionPipeline();
    ConversionPipeline(const ConversionPipeline &) = delete;
    ConversionPipeline &operator=(const ConversionPipeline &) = delete;

    bool Started() const { return started_; }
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
    void WriteInOrder(); // the writer's loop
    void Format(Run &run);

    bool started_ = false;
    bool numbersAsInC_ = true;
    FILE *output_;
    std::vector<std::unique_ptr<Run>> runs_; // a ring, in order of `sequence`
    long filled_ = 0;                        // runs handed on
    long written_ = 0;                       // runs written
    bool finishing_ = false;
    std::mutex mutex_;
    // Each waited on by one kind of thread: the reader (a run written and free again), the
    // workers (a run to make), the writer (a run made).
    std::condition_variable freed_, queued_, formatted_;
    std::vector<std::thread> workers_;
    std::thread writer_;
};

} // namespace conversion

#endif
