#include "conversion/makekml_pipeline.h"

#include <algorithm>
#include <system_error>

namespace conversion {

namespace {

// Each run's text collects in buffers of this size, written one write each: a buffer that
// stays in the processor's second-level cache goes into the file fastest.
constexpr size_t kBufferSize = 128 * 1024;

// Entries per run: about one buffer of text.
size_t EntriesPerRun(EntryText kind) {
    switch (kind) {
    case EntryText::kKmlPlacemark:
        return 512; // about 460 bytes each
    case EntryText::kCsvLine:
        return 2048; // about 60
    case EntryText::kKmlCoordinates:
        break;
    }
    return 4096; // about 25
}

} // namespace

struct ConversionPipeline::Run final : TextSink {
    bool literal = false;
    EntryText kind = EntryText::kKmlCoordinates;
    int firstIndex = 0;
    std::vector<DevRecordEntry> entries;
    // Each entry's local time: its calendar fields, whose text the worker makes, or (where
    // the text is not made of them) the text, in `times`.
    struct Time {
        CalendarFields fields;
        bool asFields;
        uint32_t start, length;
    };
    std::vector<Time> timesOfEntries;
    std::vector<char> times; // kTimeTextOverread bytes after the last text
    // The text: the first lengths.size() buffers, full to their lengths.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<size_t> lengths;

    char *Buffer(size_t i) {
        while (buffers.size() <= i)
            buffers.emplace_back(new char[kBufferSize]);
        return buffers[i].get();
    }
    char *Hand(char *, size_t length) override {
        lengths.push_back(length);
        return Buffer(lengths.size());
    }
};

ConversionPipeline::ConversionPipeline(FILE *output) : output_(output) {
    // Workers for the cores left: the reading thread has one. Two at least, so that one
    // writes while another makes the next run.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores == 1)
        return; // threads that wait for each other on one core only cost time
    int workers = std::clamp(cores - 1, 2, 3);
    for (int i = 0; i < 2 * workers + 4; ++i)
        runs_.push_back(std::make_unique<Run>());
    try {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back([this] { Work(); });
        started_ = true;
    } catch (const std::system_error &) {
        Finish();
    }
}

ConversionPipeline::~ConversionPipeline() {
    Finish();
}

namespace {

// A pause of the processor (tens of nanoseconds) between two looks, with no call into the
// system.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks with pauses between them first, then with the processor given to other threads
// (which may be the ones awaited), some hundreds of microseconds in all, before sleeping.
constexpr int kPausedLooks = 256;
constexpr int kYieldingLooks = 2000;

} // namespace

template <typename Ready> void ConversionPipeline::Await(Ready ready) {
    for (int look = 0; look < kPausedLooks + kYieldingLooks; ++look) {
        if (ready())
            return;
        if (look < kPausedLooks)
            Pause();
        else
            std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleepers_; // before looking again: Changed sees it, or this sees the change
    changed_.wait(lock, ready);
    --sleepers_;
}

void ConversionPipeline::Changed() {
    if (sleepers_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }
}

ConversionPipeline::Run &ConversionPipeline::Free() {
    long next = filled_.load();
    long ring = static_cast<long>(runs_.size());
    Await([this, next, ring] { return next - written_.load() < ring; });
    Run &run = *runs_[static_cast<size_t>(next % ring)];
    run.lengths.clear();
    return run;
}

void ConversionPipeline::Pass(Run &) {
    ++filled_;
    Changed();
}

void ConversionPipeline::Text(const char *text, size_t length) {
    Run &run = Free();
    run.literal = true;
    for (size_t done = 0; done < length;) {
        size_t piece = std::min(length - done, kBufferSize);
        std::copy(text + done, text + done + piece, run.Buffer(run.lengths.size()));
        run.lengths.push_back(piece);
        done += piece;
    }
    Pass(run);
}

void ConversionPipeline::Entries(EntryReader &reader, EntryText kind, LocalClock &clock,
                                 int *index) {
    const size_t perRun = EntriesPerRun(kind);
    const bool timed = kind != EntryText::kKmlCoordinates;
    char time[kTimeTextSize];
    bool ended = false;
    while (!ended) {
        Run &run = Free();
        run.literal = false;
        run.kind = kind;
        run.firstIndex = *index;
        run.entries.resize(perRun);
        run.timesOfEntries.resize(timed ? perRun : 0);
        run.times.clear();
        size_t count = 0;
        for (; count < perRun; ++count) {
            DevRecordEntry &entry = run.entries[count];
            // Not asked again once it said no: past an end marker lie bytes that are not
            // entries.
            if (!reader.Next(&entry)) {
                ended = true;
                break;
            }
            if (!timed)
                continue;
            Run::Time &at = run.timesOfEntries[count];
            at.asFields = clock.Fields(entry.time, at.fields);
            if (!at.asFields) {
                size_t length = kind == EntryText::kCsvLine ? CsvTimeText(clock, entry.time, time)
                                                            : KmlTimeText(clock, entry.time, time);
                at.start = static_cast<uint32_t>(run.times.size());
                at.length = static_cast<uint32_t>(length);
                run.times.insert(run.times.end(), time, time + length);
            }
        }
        run.entries.resize(count);
        if (count == 0)
            return; // the run stays free
        run.times.resize(run.times.size() + kTimeTextOverread);
        *index += static_cast<int>(run.entries.size());
        Pass(run);
    }
}

void ConversionPipeline::Format(Run &run) {
    if (run.literal)
        return; // its text is in place
    // Numbers as the calling thread writes them: the pipeline is used only where that is
    // the C locale's way (see ConvertRecordStream).
    TextOut out(run, run.Buffer(0), kBufferSize, true);
    for (size_t i = 0; i < run.entries.size(); ++i) {
        const DevRecordEntry &entry = run.entries[i];
        if (run.kind == EntryText::kKmlCoordinates) {
            WriteKmlEntryCoordinates(out, entry);
            continue;
        }
        const Run::Time &at = run.timesOfEntries[i];
        const char *time = run.times.data() + at.start;
        size_t timeLength = at.length;
        char text[kTimeTextSize];
        if (at.asFields) {
            char separator = run.kind == EntryText::kCsvLine ? ' ' : '/';
            timeLength = LocalClock::FieldsText(at.fields, separator, text);
            time = text;
        }
        if (run.kind == EntryText::kKmlPlacemark)
            WriteKmlEntryPlacemark(out, run.firstIndex + static_cast<int>(i), entry, time,
                                   timeLength);
        else
            WriteCsvLine(out, entry, time, timeLength);
    }
    out.Flush();
}

void ConversionPipeline::Work() {
    const long ring = static_cast<long>(runs_.size());
    for (;;) {
        long number = -1;
        Await([this, &number] {
            long next = taken_.load();
            if (next < filled_.load()) {
                if (taken_.compare_exchange_weak(next, next + 1))
                    number = next;
                return number >= 0;
            }
            return finishing_.load();
        });
        if (number < 0)
            return; // finishing, and every run is taken
        Run &run = *runs_[static_cast<size_t>(number % ring)];
        Format(run);
        Await([this, number] { return written_.load() == number; });
        // After a failed write the rest is dropped: the error indicator stays set.
        for (size_t i = 0; i < run.lengths.size() && !ferror(output_); ++i)
            fwrite(run.buffers[i].get(), 1, run.lengths[i], output_);
        ++written_;
        Changed();
    }
}

void ConversionPipeline::Finish() {
    finishing_ = true;
    Changed();
    for (std::thread &worker : workers_)
        worker.join();
    workers_.clear();
}

} // namespace conversion
