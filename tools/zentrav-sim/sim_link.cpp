#include "sim_link.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace sim {

namespace {

double MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

const char kHex[] = "0123456789ABCDEF";

void CorruptPiece(Piece &piece) {
    std::string &b = piece.bytes;
    if (b.empty())
        return;
    size_t star = b.rfind('*');
    if (piece.sentence && star != std::string::npos && star + 2 < b.size()) {
        // Two digits that are certainly wrong: the complement of what stood there.
        auto flip = [](char c) {
            int v = (c >= '0' && c <= '9') ? c - '0' : (c & 0x0F) + 9;
            return kHex[15 - (v & 0xF)];
        };
        b[star + 1] = flip(b[star + 1]);
        b[star + 2] = flip(b[star + 2]);
    } else {
        b.back() = static_cast<char>(~static_cast<uint8_t>(b.back()));
    }
}

// One hexadecimal digit of the data (the last field) made another, the checksum left as
// it was: the host can tell only by checking it.
void DamageData(Piece &piece) {
    std::string &b = piece.bytes;
    size_t star = b.rfind('*');
    size_t comma = star == std::string::npos ? std::string::npos : b.rfind(',', star);
    size_t at = comma == std::string::npos ? 1 : comma + 1;
    if (at >= b.size() || at == star)
        at = 1;
    if (at < b.size())
        b[at] = b[at] == '0' ? '1' : '0';
}

bool Holds(const std::vector<long> &numbers, long number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

} // namespace

Link::Link(LinkConfig config)
    : config_(std::move(config)), start_(MonotonicMs()), noise_(config_.seed, 12345u) {}

Link::~Link() {
    shutdown();
    if (watch_ >= 0)
        close(watch_);
}

// The terminal's own inode tells when anyone opens it; the simulator's open of its side
// came before the watch.
void Link::watchTerminal() {
    if (watch_ < 0)
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0)
        return;
    if (watchId_ >= 0)
        inotify_rm_watch(watch_, watchId_);
    watchId_ = inotify_add_watch(watch_, slavePath_.c_str(), IN_OPEN);
}

int Link::takeOpens() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = watch_ >= 0 ? read(watch_, buffer, sizeof buffer) : -1;
        if (n <= 0)
            return opens;
        for (ssize_t at = 0; at < n;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->wd == watchId_ && (event->mask & IN_OPEN))
                ++opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

double Link::now() const {
    return MonotonicMs();
}

bool Link::start(std::string &error) {
    if (!config_.tracePath.empty()) {
        trace_ = std::fopen(config_.tracePath.c_str(), "w");
        if (!trace_) {
            error = config_.tracePath + ": " + std::strerror(errno);
            return false;
        }
    }
    return openTerminal(error);
}

bool Link::openTerminal(std::string &error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            close(master);
        return false;
    }
    const char *name = ptsname(master);
    if (!name) {
        error = std::string("ptsname: ") + std::strerror(errno);
        close(master);
        return false;
    }
    // The device keeps a descriptor of its own terminal side open for its whole life:
    // without it the master would read a hang-up each time the host closes the port.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string(name) + ": " + std::strerror(errno);
        close(master);
        return false;
    }
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(slave, TCSANOW, &tio);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    watchTerminal();

    if (!config_.linkPath.empty()) {
        // Only a symbolic link is replaced: a device node or file there is someone's.
        struct stat info;
        if (lstat(config_.linkPath.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                error = config_.linkPath + ": exists and is not a symbolic link; not replaced";
                return false;
            }
            if (unlink(config_.linkPath.c_str()) != 0 && errno != ENOENT) {
                error = config_.linkPath + ": " + std::strerror(errno);
                return false;
            }
        }
        if (symlink(slavePath_.c_str(), config_.linkPath.c_str()) != 0) {
            error = config_.linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    std::printf("%s\n", slavePath_.c_str());
    std::fflush(stdout);
    note("terminal " + slavePath_);
    return true;
}

void Link::closeTerminal() {
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
    master_ = slave_ = -1;
}

void Link::shutdown() {
    if (!config_.linkPath.empty() && !slavePath_.empty()) {
        char target[4096];
        struct stat info;
        ssize_t n = lstat(config_.linkPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)
                        ? readlink(config_.linkPath.c_str(), target, sizeof target - 1)
                        : -1;
        // Only our own link: another simulator may have taken the name over since.
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == slavePath_)
            unlink(config_.linkPath.c_str());
    }
    closeTerminal();
    slavePath_.clear();
    if (trace_) {
        std::fclose(trace_);
        trace_ = nullptr;
    }
}

size_t Link::readInput(uint8_t *buffer, size_t capacity) {
    if (master_ < 0)
        return 0;
    ssize_t n = read(master_, buffer, capacity);
    if (n > 0) {
        trace("host>", buffer, static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        hangUp(std::string("read: ") + std::strerror(errno));
    return 0;
}

bool Link::takeHangup() {
    bool h = hungUp_;
    hungUp_ = false;
    return h;
}

void Link::hangUp(const std::string &why) {
    hangupPending_ = false;
    note("hang-up (" + why + ")");
    closeTerminal();
    for (const Active &a : replies_)
        changeRecordsAfter(a);
    replies_.clear();
    background_.clear();
    haveItem_ = false;
    blocked_ = false;
    lineFree_ = 0;
    hungUp_ = true;
    std::string error;
    if (!openTerminal(error)) {
        note("cannot reopen: " + error);
        std::fprintf(stderr, "zentrav-sim: %s\n", error.c_str());
    }
}

void Link::submit(Reply reply) {
    // A host that sends and never reads must not make the device hoard replies: like a
    // full transmit buffer, the excess is lost (the mode changes still happen).
    if (replies_.size() >= kMaxQueuedReplies) {
        note("output queue full: reply lost");
        if (reply.onDone)
            reply.onDone();
        return;
    }
    Active a;
    a.reply = std::move(reply);
    for (Fault &f : config_.faults) {
        if (!FaultSelects(f, a.reply.tags))
            continue;
        switch (f.kind) {
        case FaultKind::Drop:
            a.drop = true;
            break;
        case FaultKind::Corrupt:
            a.corrupt = true;
            break;
        case FaultKind::Split:
            a.split = f.value;
            a.splitGapMs = f.gapMs;
            break;
        case FaultKind::Noise:
            a.noise = f.value;
            a.eol = f.eol;
            a.noiseRaw = f.raw;
            break;
        case FaultKind::Stall:
            a.stallAt = f.value;
            a.stallForMs = f.forMs;
            break;
        case FaultKind::Hangup:
            a.hangupAt = f.value;
            break;
        case FaultKind::Late:
            a.lateMs += static_cast<double>(f.value);
            break;
        case FaultKind::Damage:
            a.damageAt.push_back(f.value);
            break;
        case FaultKind::Lose:
            a.loseAt.push_back(f.value);
            break;
        case FaultKind::Change:
            a.changeAfter = true;
            break;
        }
        note("fault " + f.text + " on " + (a.reply.tags.empty() ? "?" : a.reply.tags[0]));
    }
    replies_.push_back(std::move(a));
}

void Link::changeRecordsAfter(const Active &a) {
    if (!a.changeAfter || !config_.changeRecords)
        return;
    config_.changeRecords();
    note("recorded bytes changed");
}

void Link::cancelStreams() {
    bool frontCancelled = !replies_.empty() && replies_.front().reply.stream;
    for (const Active &a : replies_)
        if (a.reply.stream)
            changeRecordsAfter(a);
    replies_.erase(std::remove_if(replies_.begin(), replies_.end(),
                                  [](const Active &a) { return a.reply.stream; }),
                   replies_.end());
    if (frontCancelled) {
        note("transfer abandoned");
        // A line already half out finishes; one still waiting for its turn is not sent.
        if (haveItem_ && itemOffset_ == 0) {
            haveItem_ = false;
            lineFree_ = now();
        }
    }
}

void Link::submitBackground(Reply reply) {
    background_.clear();
    Active a;
    a.reply = std::move(reply);
    background_.push_back(std::move(a));
}

void Link::cancelBackground() {
    if (!background_.empty())
        note("background output ended");
    background_.clear();
}

bool Link::fetchPiece(Active &a, Piece &piece) {
    if (a.fixedIndex < a.reply.pieces.size()) {
        piece = std::move(a.reply.pieces[a.fixedIndex++]);
        return true;
    }
    return a.reply.more && a.reply.more->next(piece);
}

bool Link::nextItem(Active &a, Item &item) {
    for (;;) {
        if (!a.ready.empty()) {
            item = std::move(a.ready.front());
            a.ready.pop_front();
            return true;
        }
        if (a.finished)
            return false;
        if (a.drop) {
            a.finished = true;
            note("reply dropped");
            return false;
        }
        Piece piece;
        if (a.haveCarry) {
            piece = std::move(a.carry);
            a.haveCarry = false;
        } else {
            if (!fetchPiece(a, piece)) {
                a.finished = true;
                return false;
            }
            if (a.first) {
                piece.gapMs += a.lateMs;
                a.first = false;
            }
            if (piece.sentence) {
                ++a.sentences;
                if (Holds(a.loseAt, a.sentences)) {
                    note("sentence " + std::to_string(a.sentences) + " left out");
                    continue;
                }
                if (Holds(a.damageAt, a.sentences)) {
                    DamageData(piece);
                    note("sentence " + std::to_string(a.sentences) + " damaged");
                }
            }
            if (a.corrupt)
                CorruptPiece(piece);
            if (a.noise > 0 && (piece.sentence || a.noiseRaw)) {
                Item noise;
                noise.bytes = noiseBytes(static_cast<size_t>(a.noise));
                if (a.eol)
                    noise.bytes += "\r\n";
                noise.gapMs = piece.gapMs;
                a.ready.push_back(std::move(noise));
                // Apart from the reply, so that the host reads the noise on its own.
                piece.gapMs = 2;
            }
        }
        expand(a, std::move(piece));
    }
}

void Link::expand(Active &a, Piece piece) {
    const size_t length = piece.bytes.size();
    size_t cut = length;
    enum { None, Stall, Hangup } why = None;
    if (a.hangupAt >= 0 && a.emitted + length >= static_cast<size_t>(a.hangupAt)) {
        cut = static_cast<size_t>(a.hangupAt) - a.emitted;
        why = Hangup;
    }
    if (a.stallAt >= 0 && a.emitted + length > static_cast<size_t>(a.stallAt) &&
        static_cast<size_t>(a.stallAt) - a.emitted < cut) {
        cut = static_cast<size_t>(a.stallAt) - a.emitted;
        why = Stall;
    }
    const size_t step = a.split > 0 ? static_cast<size_t>(a.split) : std::max<size_t>(cut, 1);
    bool firstItem = true;
    for (size_t at = 0; at < cut; at += step) {
        Item item;
        item.bytes = piece.bytes.substr(at, std::min(step, cut - at));
        item.gapMs = firstItem ? piece.gapMs : a.splitGapMs;
        firstItem = false;
        a.ready.push_back(std::move(item));
    }
    a.emitted += cut;
    if (why == Hangup) {
        if (a.ready.empty()) {
            Item item;
            item.gapMs = piece.gapMs;
            a.ready.push_back(std::move(item));
        }
        a.ready.back().hangupAfter = true;
        a.finished = true;
    } else if (why == Stall) {
        note("reply stalls after " + std::to_string(a.stallAt) + " bytes");
        a.stallAt = -1;
        if (a.stallForMs < 0) {
            a.finished = true;
        } else {
            a.carry.bytes = piece.bytes.substr(cut);
            a.carry.sentence = piece.sentence;
            a.carry.gapMs = a.stallForMs;
            a.haveCarry = true;
        }
    }
}

void Link::pump() {
    blocked_ = false;
    if (hangupPending_) {
        drainThenHangUp();
        return;
    }
    bool continuous = false;
    for (;;) {
        if (master_ < 0)
            return;
        const double t = now();
        if (!haveItem_) {
            // Background output goes out between replies, a piece at a time.
            std::deque<Active> &queue = replies_.empty() ? background_ : replies_;
            if (queue.empty())
                return;
            Active &a = queue.front();
            Item item;
            if (!nextItem(a, item)) {
                auto done = std::move(a.reply.onDone);
                changeRecordsAfter(a);
                queue.pop_front();
                if (done)
                    done();
                continue;
            }
            item_ = std::move(item);
            haveItem_ = true;
            itemOffset_ = 0;
            // Ten bit times a byte: the host sees a write complete when its last byte
            // would have crossed the line.
            double transmitMs =
                config_.baud > 0 ? item_.bytes.size() * 10 * 1000.0 / config_.baud : 0;
            // Back to back with the previous item the line never went idle: start from
            // when that one was due, not from when this loop woke, or late wake-ups
            // would add up over a long stream.
            double base = continuous ? lineFree_ : std::max(t, lineFree_);
            itemDue_ = base + item_.gapMs + transmitMs;
            lineFree_ = itemDue_;
        }
        if (t < itemDue_)
            return;
        while (itemOffset_ < item_.bytes.size()) {
            ssize_t n =
                write(master_, item_.bytes.data() + itemOffset_, item_.bytes.size() - itemOffset_);
            if (n > 0) {
                itemOffset_ += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The host is not reading (or has the port closed): wait until it is.
                blocked_ = true;
                return;
            }
            hangUp(std::string("write: ") + std::strerror(errno));
            return;
        }
        trace("sim> ", reinterpret_cast<const uint8_t *>(item_.bytes.data()), item_.bytes.size());
        haveItem_ = false;
        continuous = true;
        if (item_.hangupAfter) {
            hangupSince_ = t;
            hangupPending_ = true;
        }
        if (hangupPending_) {
            drainThenHangUp();
            return;
        }
    }
}

// Closing the master throws away what the host has not read yet, so the hang-up waits
// until the host has taken the bytes sent before it (or gives up waiting after 2 s).
void Link::drainThenHangUp() {
    const double t = now();
    int queued = 0;
    if (slave_ >= 0 && ioctl(slave_, FIONREAD, &queued) != 0)
        queued = 0;
    // The pseudo-terminal hands bytes on a little later than the write returns.
    if ((queued == 0 && t - hangupSince_ >= 20) || t - hangupSince_ >= 2000) {
        hangupPending_ = false;
        hangUp("fault");
    }
}

double Link::nextWake() const {
    if (hangupPending_)
        return now() + 5;
    if (haveItem_)
        return blocked_ ? std::numeric_limits<double>::infinity() : itemDue_;
    return replies_.empty() && background_.empty() ? std::numeric_limits<double>::infinity()
                                                   : now();
}

void Link::note(const std::string &text) {
    if (!trace_)
        return;
    std::fprintf(trace_, "%12.6f note  %s\n", (now() - start_) / 1000.0, text.c_str());
    std::fflush(trace_);
}

void Link::trace(const char *direction, const uint8_t *bytes, size_t count) {
    if (!trace_)
        return;
    const double seconds = (now() - start_) / 1000.0;
    for (size_t row = 0; row < count || row == 0; row += 16) {
        char hex[16 * 3 + 1] = {};
        char text[17] = {};
        size_t n = std::min<size_t>(16, count - row);
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = bytes[row + i];
            hex[i * 3] = kHex[b >> 4];
            hex[i * 3 + 1] = kHex[b & 0xF];
            hex[i * 3 + 2] = ' ';
            text[i] = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
        }
        for (size_t i = n * 3; i < 48; ++i)
            hex[i] = ' ';
        // The time stands on the first row of each read or write only, so a reader of
        // the trace can tell one write of 40 bytes from two of 20.
        if (row == 0)
            std::fprintf(trace_, "%12.6f %s %s |%s|\n", seconds, direction, hex, text);
        else
            std::fprintf(trace_, "%12s %s %s |%s|\n", "", direction, hex, text);
        if (count == 0)
            break;
    }
    std::fflush(trace_);
}

std::string Link::noiseBytes(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        char c = static_cast<char>(1 + noise_.next() % 255);
        // Never a sentence start or a line end: noise, not a message.
        if (c == '$' || c == '\r' || c == '\n')
            c = '#';
        out += c;
    }
    return out;
}

} // namespace sim
