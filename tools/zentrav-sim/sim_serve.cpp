// The serving loop of the simulator.
#include "sim_serve.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "sim_device.h"
#include "sim_link.h"
#include "sim_nmea.h"
#include "sim_records.h"

namespace sim {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    int saved = errno;
    char c = 1;
    (void)!write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// SIGINT, SIGTERM and SIGHUP become input of the poll loop through a pipe.
bool InstallSignalPipe(std::string &error) {
    if (pipe(g_signalPipe) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    for (int fd : g_signalPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return true;
}

class Server {
  public:
    Server(const Options &options, MemoryImage &memory, DeviceFile &deviceFile, Link &link,
           Device &device)
        : options_(options), memory_(memory), deviceFile_(deviceFile), link_(link),
          device_(device) {
        const double started = link_.now();
        lastHostByte_ = started;
        nextParentCheck_ = started + 500;
        nextFix_ = started + 1000;
    }

    // Runs until the loop ends; gives the exit status so far.
    int Run() {
        for (;;) {
            device_.tick(link_.now());
            link_.pump();

            pollfd fds[3] = {{link_.masterFd(), POLLIN, 0},
                             {g_signalPipe[0], POLLIN, 0},
                             {link_.openWatchFd(), POLLIN, 0}};
            if (link_.wantsWrite())
                fds[0].events |= POLLOUT;
            int n = poll(fds, 3, PollTimeout());
            if (n < 0 && errno != EINTR)
                return 0;
            if (fds[1].revents & POLLIN)
                return 0;
            double now = link_.now();
            if ((fds[2].revents & POLLIN) && link_.takeOpens() > 0)
                device_.hostOpened();
            if (fds[0].revents & POLLIN) {
                size_t got = link_.readInput(buffer_, sizeof buffer_);
                if (got > 0) {
                    lastHostByte_ = now;
                    device_.feed(buffer_, got, now);
                    FollowRecordErases();
                }
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                link_.hangUp("terminal closed");
            }
            if (link_.masterFd() < 0)
                return 3;
            if (link_.takeHangup())
                device_.powerOn();

            if (options_.exitAfterIdle > 0 &&
                now - lastHostByte_ >= options_.exitAfterIdle * 1000) {
                link_.note("idle, exiting");
                return 0;
            }
            if (now >= nextParentCheck_) {
                nextParentCheck_ = now + 500;
                if (options_.exitWithParent && getppid() != parent_)
                    return 0;
            }
            if (options_.nmea && now >= nextFix_)
                EmitFix(now);
            std::string error;
            if (!options_.stateDir.empty() && memory_.dirty() && now - lastHostByte_ >= 200 &&
                !memory_.save(options_.stateDir, error))
                Report(error);
        }
    }

  private:
    // Until the next thing to do: the link's and the device's timers, the parent check,
    // the next fix, the idle exit and the saving of changed memory; at most 500 ms.
    int PollTimeout() const {
        double wake = std::min(link_.nextWake(), device_.nextTimer());
        wake = std::min(wake, nextParentCheck_);
        if (options_.nmea)
            wake = std::min(wake, nextFix_);
        if (options_.exitAfterIdle > 0)
            wake = std::min(wake, lastHostByte_ + options_.exitAfterIdle * 1000);
        if (!options_.stateDir.empty() && memory_.dirty())
            wake = std::min(wake, lastHostByte_ + 200);
        double now = link_.now();
        return wake <= now ? 0 : static_cast<int>(std::ceil(std::min(wake - now, 500.0)));
    }

    // An erase in the record area ends the records there, as on the device.
    void FollowRecordErases() {
        for (uint32_t sector : memory_.takeErased()) {
            uint32_t length =
                RecordedLengthAfterErase(device_.recordLength(), kRecordAreaAddress, sector);
            if (length == device_.recordLength())
                continue;
            device_.setRecordLength(length);
            deviceFile_.recordLength = length;
            link_.note("recorded length now " + std::to_string(length));
            std::string error;
            if (!options_.stateDir.empty() &&
                !SaveDeviceFile(options_.stateDir, deviceFile_, error))
                Report(error);
        }
    }

    // One position report a second, quiet while the host talks to the device, so that
    // replies and streams are not broken up by it.
    void EmitFix(double now) {
        nextFix_ += 1000;
        if (nextFix_ < now)
            nextFix_ = now + 1000;
        ++fixNumber_;
        if (device_.mode() != Device::Mode::Application || !link_.outputIdle() ||
            now - lastHostByte_ < options_.nmeaQuietMs)
            return;
        double t = fixNumber_ * 0.0001;
        Reply r;
        r.tags = {"nmea"};
        for (std::string &s :
             NmeaFix(std::time(nullptr), fixNumber_, 36.5686 + 0.002 * std::sin(t),
                     -121.9496 + 0.002 * std::cos(t), options_.nmeaValid, device_.nmeaRates())) {
            Piece p;
            p.bytes = std::move(s);
            p.sentence = true;
            r.pieces.push_back(std::move(p));
        }
        if (!r.pieces.empty())
            link_.submit(std::move(r));
    }

    const Options &options_;
    MemoryImage &memory_;
    DeviceFile &deviceFile_;
    Link &link_;
    Device &device_;
    const pid_t parent_ = getppid();
    double lastHostByte_ = 0;
    double nextParentCheck_ = 0;
    double nextFix_ = 0;
    unsigned fixNumber_ = 0;
    uint8_t buffer_[4096];
};

} // namespace

int Serve(const Options &options, MemoryImage &memory, DeviceFile &deviceFile) {
    std::string error;
    if (!InstallSignalPipe(error))
        return StartFailure(error);
    LinkConfig linkConfig = options.link;
    linkConfig.changeRecords = [&memory, &deviceFile] {
        ChangeRecords(memory, deviceFile.recordLength);
    };
    Link link(linkConfig);
    if (!link.start(error))
        return StartFailure(error);
    Device device(options.device, memory, link);
    device.setRecordLength(deviceFile.recordLength);
    memory.takeErased(); // the placing of the records

    int status = Server(options, memory, deviceFile, link, device).Run();

    if (!options.stateDir.empty() && !memory.save(options.stateDir, error)) {
        Report(error);
        status = 2;
    }
    if (options.dump) {
        std::vector<uint8_t> bytes(options.dumpLength);
        memory.read(options.dumpAddress, bytes.data(), bytes.size());
        if (!WriteFile(options.dumpPath, bytes, error)) {
            Report(error);
            status = 2;
        }
    }
    link.shutdown();
    return status;
}

} // namespace sim
