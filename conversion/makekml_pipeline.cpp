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
    enum State { kFree, kWaiting, kFormatting, kDone };
    State state = kFree;
    long sequence = 0;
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
    // The writer, and workers for the cores left: the reading thread has one.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    int workers = std::clamp(cores - 2, 1, 3);
    for (int i = 0; i < 2 * workers + 4; ++i)
        runs_.push_back(std::make_unique<Run>());
    try {
        writer_ = std::thread([this] { WriteInOrder(); });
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

ConversionPipeline::Run &ConversionPipeline::Free() {
    std::unique_lock<std::mutex> lock(mutex_);
    Run &run = *runs_[static_cast<size_t>(filled_) % runs_.size()];
    freed_.wait(lock, [&run] { return run.state == Run::kFree; });
    run.lengths.clear();
    return run;
}

void ConversionPipeline::Pass(Run &run) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run.sequence = filled_++;
        run.state = run.literal ? Run::kDone : Run::kWaiting;
    }
    if (run.literal)
        formatted_.notify_one();
    else
        queued_.notify_one();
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
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Run *next = nullptr;
        queued_.wait(lock, [this, &next] {
            for (auto &run : runs_) {
                if (run->state == Run::kWaiting &&
                    (next == nullptr || run->sequence < next->sequence))
                    next = run.get();
            }
            return next != nullptr || finishing_;
        });
        if (next == nullptr)
            return;
        next->state = Run::kFormatting;
        lock.unlock();
        Format(*next);
        lock.lock();
        next->state = Run::kDone;
        // Only the writer waits for a run to be done: for the oldest.
        formatted_.notify_one();
    }
}

void ConversionPipeline::WriteInOrder() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Run *next = nullptr;
        formatted_.wait(lock, [this, &next] {
            Run &oldest = *runs_[static_cast<size_t>(written_) % runs_.size()];
            if (written_ < filled_ && oldest.state == Run::kDone && oldest.sequence == written_)
                next = &oldest;
            return next != nullptr || (finishing_ && written_ == filled_);
        });
        if (next == nullptr)
            return;
        lock.unlock();
        // After a failed write the rest is dropped: the error indicator stays set.
        for (size_t i = 0; i < next->lengths.size() && !ferror(output_); ++i)
            fwrite(next->buffers[i].get(), 1, next->lengths[i], output_);
        lock.lock();
        next->state = Run::kFree;
        ++written_;
        freed_.notify_one(); // the reading thread, the only one that waits for a free run
    }
}

void ConversionPipeline::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_all();
    formatted_.notify_all();
    for (std::thread &worker : workers_)
        worker.join();
    workers_.clear();
    if (writer_.joinable())
        writer_.join();
}

} // namespace conversion
