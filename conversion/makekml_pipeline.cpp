#include "conversion/makekml_pipeline.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

namespace conversion {

namespace {

// Each run's text collects in buffers of this size, written one write each: a buffer that
// stays in the processor's second-level cache goes into the file fastest.
constexpr size_t kBufferSize = 128 * 1024;

// Entries per run: about one buffer of text.
constexpr size_t kMostEntriesPerRun = 4096;
size_t EntriesPerRun(EntryText kind) {
    switch (kind) {
    case EntryText::kKmlPlacemark:
        return 512; // about 460 bytes each
    case EntryText::kCsvLine:
        return 2048; // about 60
    case EntryText::kKmlCoordinates:
        break;
    }
    return kMostEntriesPerRun; // about 25
}

// One buffer of a run's text, and the next one when the text goes on. (No standard
// containers here: their code would be exported with the library's own. Memory that cannot
// be had fails the conversion; nothing is thrown.)
struct Piece {
    std::unique_ptr<char[]> text{new (std::nothrow) char[kBufferSize]};
    size_t length = 0;
    std::unique_ptr<Piece> next;
};

} // namespace

struct ConversionPipeline::Run final : TextSink {
    bool literal = false;
    EntryText kind = EntryText::kKmlCoordinates;
    int firstIndex = 0;
    size_t count = 0;
    std::unique_ptr<DevRecordEntry[]> entries{new (std::nothrow)
                                                  DevRecordEntry[kMostEntriesPerRun]};
    // Each entry's local time as its calendar fields, whose text the worker makes, or the
    // layout's text for a time without a local form.
    struct Time {
        CalendarFields fields;
        bool asFields;
    };
    std::unique_ptr<Time[]> times{new (std::nothrow) Time[kMostEntriesPerRun]};
    // The text: the first `pieces` pieces from `text` on, full to their lengths.
    Piece text;
    Piece *filling = &text;
    size_t pieces = 0;
    bool lost = false; // a buffer could not be had: the text is not whole

    bool Usable() const { return entries && times && text.text; }

    // Starts the text again; the first buffer to fill.
    char *Begin() {
        filling = &text;
        pieces = 0;
        lost = false;
        return text.text.get();
    }
    char *Hand(char *block, size_t length) override {
        if (!filling->next) {
            filling->next.reset(new (std::nothrow) Piece);
            if (filling->next && !filling->next->text)
                filling->next.reset();
        }
        if (!filling->next) {
            lost = true;
            return block; // filled again, and the run is not written
        }
        filling->length = length;
        ++pieces;
        filling = filling->next.get();
        return filling->text.get();
    }
};

ConversionPipeline::ConversionPipeline(FILE *output) : output_(output) {
    // Workers for the cores left: the reading thread has one. Two at least, so that one
    // writes while another makes the next run.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores == 1)
        return; // threads that wait for each other on one core only cost time
    int workers = std::clamp(cores - 1, 2, 3);
    ring_ = static_cast<long>(2 * workers + 4);
    runs_.reset(new (std::nothrow) std::unique_ptr<Run>[static_cast<size_t>(ring_)]);
    workers_.reset(new (std::nothrow) std::thread[static_cast<size_t>(workers)]);
    if (!runs_ || !workers_)
        return;
    for (long i = 0; i < ring_; ++i) {
        runs_[i].reset(new (std::nothrow) Run);
        if (!runs_[i] || !runs_[i]->Usable())
            return;
    }
    try {
        for (; workerCount_ < workers; ++workerCount_)
            workers_[workerCount_] = std::thread([this] { Work(); });
        started_ = true;
    } catch (const std::exception &) {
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
    Await([this, next] { return next - written_.load() < ring_; });
    return *runs_[next % ring_];
}

void ConversionPipeline::Pass(Run &) {
    ++filled_;
    Changed();
}

void ConversionPipeline::Text(const char *text, size_t length) {
    Run &run = Free();
    run.literal = true;
    char *into = run.Begin();
    for (size_t done = 0; done < length;) {
        size_t piece = std::min(length - done, kBufferSize);
        std::memcpy(into, text + done, piece);
        into = run.Hand(into, piece);
        done += piece;
    }
    Pass(run);
}

void ConversionPipeline::Entries(EntryReader &reader, EntryText kind, LocalClock &clock,
                                 int *index) {
    const size_t perRun = EntriesPerRun(kind);
    const bool timed = kind != EntryText::kKmlCoordinates;
    bool ended = false;
    while (!ended) {
        Run &run = Free();
        run.literal = false;
        run.kind = kind;
        run.firstIndex = *index;
        size_t count = 0;
        for (; count < perRun; ++count) {
            DevRecordEntry &entry = run.entries[count];
            // Not asked again once it said no: past an end marker lie bytes that are not
            // entries.
            if (!reader.Next(&entry)) {
                ended = true;
                break;
            }
            if (timed)
                run.times[count].asFields = clock.Fields(entry.time, run.times[count].fields);
        }
        if (count == 0)
            return; // the run stays free
        run.count = count;
        *index += static_cast<int>(count);
        Pass(run);
    }
}

void ConversionPipeline::Format(Run &run) {
    if (run.literal)
        return; // its text is in place
    // Numbers as the calling thread writes them: the pipeline is used only where that is
    // the C locale's way (see ConvertRecordStream).
    TextOut out(run, run.Begin(), kBufferSize, true);
    const bool csv = run.kind == EntryText::kCsvLine;
    // A time without a local form: the layout's text, in a buffer that may be read past it.
    char fallback[kTimeTextSize] = {};
    size_t fallbackLength = std::strlen(csv ? kCsvNoTimeText : kKmlNoTimeText);
    std::memcpy(fallback, csv ? kCsvNoTimeText : kKmlNoTimeText, fallbackLength);
    char text[kTimeTextSize];
    for (size_t i = 0; i < run.count; ++i) {
        const DevRecordEntry &entry = run.entries[i];
        if (run.kind == EntryText::kKmlCoordinates) {
            WriteKmlEntryCoordinates(out, entry);
            continue;
        }
        const Run::Time &at = run.times[i];
        const char *time = fallback;
        size_t timeLength = fallbackLength;
        if (at.asFields) {
            timeLength = LocalClock::FieldsText(at.fields, csv ? ' ' : '/', text);
            time = text;
        }
        if (csv)
            WriteCsvLine(out, entry, time, timeLength);
        else
            WriteKmlEntryPlacemark(out, run.firstIndex + static_cast<int>(i), entry, time,
                                   timeLength);
    }
    out.Flush();
}

void ConversionPipeline::Work() {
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
        Run &run = *runs_[number % ring_];
        Format(run);
        Await([this, number] { return written_.load() == number; });
        // After a failed write the rest is dropped: the error indicator stays set.
        failed_ = failed_.load() || run.lost;
        const Piece *piece = &run.text;
        for (size_t i = 0; i < run.pieces && !failed_.load() && !ferror(output_);
             ++i, piece = piece->next.get())
            fwrite(piece->text.get(), 1, piece->length, output_);
        ++written_;
        Changed();
    }
}

void ConversionPipeline::Finish() {
    finishing_ = true;
    Changed();
    for (int i = 0; i < workerCount_; ++i)
        workers_[i].join();
    workerCount_ = 0;
}

} // namespace conversion
