// The history under values, users and timings that must not cost a round: coordinates
// that are no number, a device whose length changes between sync and erase, passwords in
// store URLs, first syncs at once, another user's link, the store's modes, imports that
// bring nothing new. zentrav against zentrav-sim (or a proxy in front of it) on
// pseudo-terminals, into real SQLite files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/cli_runner.h"
#include "support/process.h"
#include "support/pty_peer.h"
#include "support/sim_process.h"
#include "support/sqlite_query.h"

namespace {

using json = nlohmann::json;

std::string Query(const std::string &path, const std::string &sql) {
    return zentrav_test::SqliteQuery(path, sql);
}

json Parsed(const RunResult &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return json::parse(run.out, nullptr, false);
}

// The simulator's three generated rounds as a download gives them.
std::string GeneratedRecords(const ScratchDir &folder) {
    std::string path = folder / "generated.bin";
    RunResult run = RunZentrav({"download", "--port", "sim", "-q", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFile(path);
}

void PutFloat(std::string &records, size_t entry, size_t offset, float value) {
    std::memcpy(&records[entry * 24 + offset], &value, 4);
}

// --- coordinates that are no number -------------------------------------------------------

TEST(HistoryValues, CoordinatesThatAreNoNumberKeepTheirRoundsAsPositionsWithoutAPlace) {
    ScratchDir folder;
    std::string records = GeneratedRecords(folder);
    ASSERT_EQ(records.size(), 5544u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Entries of each of the three rounds (79, 75 and 76 entries; 230 in all).
    PutFloat(records, 3, 4, nan);  // latitude
    PutFloat(records, 80, 8, inf); // longitude
    PutFloat(records, 160, 4, -inf);
    PutFloat(records, 161, 4, nan);
    PutFloat(records, 161, 8, nan);
    std::string file = folder / "odd.bin";
    ASSERT_TRUE(WriteFile(file, records));
    std::string store = folder / "rounds.db";

    RunResult sync =
        RunZentrav({"sync", "--port", "sim", "--sim-arg=--records=" + file, "--store", store});
    ASSERT_EQ(sync.exitCode, 0) << sync.err;
    EXPECT_EQ(sync.out, "3 new rounds, 0 already kept, 5,544 bytes read\n");
    RunResult imported = RunZentrav({"import", file, "--store", store});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, file + ": 0 new rounds, 3 already kept\n");
    // Into a store of its own, the file alone.
    RunResult alone = RunZentrav({"import", file, "--store", folder / "alone.db"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.out, file + ": 3 new rounds, 0 already kept\n");

    // Each such position is shown as the summary of the file shows it: no place, so no
    // length to or from it, its round whole.
    json summary = Parsed(RunZentrav({"summary", "--json", file}));
    json list = Parsed(RunZentrav({"rounds", "--json", "--store", store}));
    ASSERT_EQ(list["rounds"].size(), 3u);
    int impossible = 0;
    for (size_t r = 0; r < 3; ++r) {
        json card = Parsed(RunZentrav(
            {"rounds", "show", "--json", list["rounds"][r]["id"].dump(), "--store", store}));
        const json &want = summary["rounds"][r];
        EXPECT_EQ(card["totalStrokes"], want["totalStrokes"]);
        ASSERT_EQ(card["holes"].size(), want["holes"].size());
        for (size_t h = 0; h < want["holes"].size(); ++h) {
            ASSERT_EQ(card["holes"][h]["shots"].size(), want["holes"][h]["shots"].size());
            for (size_t k = 0; k < want["holes"][h]["shots"].size(); ++k) {
                const json &got = card["holes"][h]["shots"][k];
                for (const char *field : {"latitude", "longitude", "metres", "problem"}) {
                    EXPECT_EQ(got[field], want["holes"][h]["shots"][k][field]) << r << h << k;
                }
                impossible += got["problem"] == "impossible position";
            }
        }
    }
    EXPECT_EQ(impossible, 4);
    EXPECT_EQ(Query(store, "SELECT count(*) FROM positions WHERE abs(latitude) > 90 OR "
                           "abs(longitude) > 180"),
              "4");
    // The round keeps the bytes as recorded.
    EXPECT_EQ(Query(store, "SELECT count(*) FROM rounds WHERE instr(entries, x'0000c07f') > 0"),
              "2");
}

// --- a device whose length changes between sync and erase --------------------------------

// Stands between zentrav and a simulator on pseudo-terminals: every byte passes as it is,
// but the n-th reply of the recorded length ($PMTK182,3,8,...) says what said(n, real)
// gives, with its checksum made again.
class LengthProxy {
  public:
    LengthProxy(const std::string &devicePath, std::function<uint32_t(int, uint32_t)> said)
        : said_(std::move(said)) {
        device_ = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios raw{};
        if (device_ >= 0 && tcgetattr(device_, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(device_, TCSANOW, &raw);
        }
        thread_ = std::thread([this] { Pump(); });
    }
    ~LengthProxy() {
        stop_ = true;
        thread_.join();
        if (device_ >= 0) {
            close(device_);
        }
    }
    bool ok() const { return host_.ok() && device_ >= 0; }
    // The port zentrav opens.
    const std::string &path() const { return host_.slavePath(); }
    int replies() const { return replies_; }

  private:
    static bool WriteAll(int fd, const std::string &bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd room{fd, POLLOUT, 0};
                poll(&room, 1, 100);
            }
        }
        return true;
    }
    std::string Rewritten(const std::string &line) {
        // "$PMTK182,3,8,XXXXXXXX*CS\r\n"
        const std::string prefix = "$PMTK182,3,8,";
        size_t star = line.find('*');
        if (star != prefix.size() + 8) {
            return line;
        }
        uint32_t real =
            static_cast<uint32_t>(std::stoul(line.substr(prefix.size(), 8), nullptr, 16));
        char body[64];
        std::snprintf(body, sizeof body, "PMTK182,3,8,%08X", said_(++replies_, real));
        unsigned char sum = 0;
        for (const char *c = body; *c; ++c) {
            sum ^= static_cast<unsigned char>(*c);
        }
        char text[80];
        std::snprintf(text, sizeof text, "$%s*%02X\r\n", body, sum);
        return text;
    }
    // Sends what the device said, holding back only a line that may be a length reply
    // (and that no longer than a few milliseconds of silence: binary packets carry '$').
    void Flush(std::string &pending, bool quiet) {
        const std::string prefix = "$PMTK182,3,8,";
        std::string out;
        size_t at = 0;
        while (at < pending.size()) {
            size_t dollar = pending.find('$', at);
            if (dollar == std::string::npos) {
                out += pending.substr(at);
                at = pending.size();
                break;
            }
            out += pending.substr(at, dollar - at);
            std::string rest = pending.substr(dollar);
            size_t common = std::min(rest.size(), prefix.size());
            if (rest.compare(0, common, prefix, 0, common) != 0) {
                out += '$';
                at = dollar + 1;
                continue;
            }
            size_t end = rest.find('\n');
            if (rest.size() >= prefix.size() && end != std::string::npos) {
                out += Rewritten(rest.substr(0, end + 1));
                at = dollar + end + 1;
                continue;
            }
            if (quiet) {
                out += rest;
                at = pending.size();
            } else {
                at = dollar; // wait for the rest of it
            }
            break;
        }
        pending.erase(0, at);
        WriteAll(host_.masterFd(), out);
    }
    void Pump() {
        std::string pending;
        char buffer[4096];
        while (!stop_) {
            pollfd fds[2] = {{host_.masterFd(), POLLIN, 0}, {device_, POLLIN, 0}};
            int ready = poll(fds, 2, pending.empty() ? 50 : 5);
            if (ready == 0 && !pending.empty()) {
                Flush(pending, true);
                continue;
            }
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(host_.masterFd(), buffer, sizeof buffer);
                if (n > 0) {
                    WriteAll(device_, std::string(buffer, static_cast<size_t>(n)));
                }
            }
            if (fds[1].revents & POLLIN) {
                ssize_t n = read(device_, buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, static_cast<size_t>(n));
                    Flush(pending, false);
                }
            }
            if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR | POLLNVAL)) {
                SleepMs(5);
            }
        }
    }
    static void SleepMs(int ms) { zentrav_test::SleepMs(ms); }

    PtyPeer host_;
    int device_ = -1;
    std::function<uint32_t(int, uint32_t)> said_;
    std::atomic<int> replies_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct LengthCase {
    const char *name;
    std::function<uint32_t(int, uint32_t)> said;
    int exitCode;
    const char *rounds;  // kept afterwards
    uint32_t left;       // bytes the device still records
    const char *printed; // in what it printed
};

class HistoryEraseSynced : public ::testing::TestWithParam<LengthCase> {};

// Five rounds recorded (9,072 bytes), of which the first three are 5,520 bytes.
TEST_P(HistoryEraseSynced, ErasesOnlyALengthTheStoreWasFoundToCover) {
    ScratchDir folder;
    std::string state = folder / "device";
    std::string store = folder / "rounds.db";
    RunResult run;
    int replies = 0;
    {
        SimProcess sim({"--rounds", "5", "--state", state});
        ASSERT_TRUE(sim.ok()) << sim.error();
        LengthProxy proxy(sim.path(), GetParam().said);
        ASSERT_TRUE(proxy.ok());
        run = RunZentrav(
            {"erase-rounds", "--synced", "--yes", "--port", proxy.path(), "--store", store});
        replies = proxy.replies();
    }
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_GE(replies, 3) << run.err;
    EXPECT_NE((run.out + run.err).find(GetParam().printed), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(Query(store, "SELECT count(*) FROM rounds"), GetParam().rounds) << run.err;
    json info = Parsed(RunZentrav({"info", "--json", "--port", "sim", "--sim-state", state}));
    EXPECT_EQ(info["logSize"], GetParam().left) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HistoryEraseSynced,
    ::testing::Values(
        // The sync is told 5,520 bytes, the erase the truth: it syncs again, then erases.
        LengthCase{"ShortAtTheSync", [](int n, uint32_t real) { return n <= 2 ? 5520u : real; }, 0,
                   "5", 0,
                   "the device now reports 9,072 bytes recorded, not the 5,520 the sync read; "
                   "syncing again\nsynced first: 2 new rounds, 3 already kept"},
        // Every sync is told 5,520 bytes, every erase the truth: nothing is erased.
        LengthCase{"ShortAtEverySync",
                   [](int n, uint32_t real) { return n % 3 != 0 ? 5520u : real; }, 1, "3", 9072,
                   "zentrav: erase-rounds refused: the device reports 9,072 bytes recorded, not "
                   "the 5,520 the sync found kept, twice; nothing was erased\n"},
        LengthCase{"TheTruth", [](int, uint32_t real) { return real; }, 0, "5", 0,
                   "erased the 9072 bytes"}),
    [](const ::testing::TestParamInfo<LengthCase> &info) { return info.param.name; });

// --- first syncs at once ------------------------------------------------------------------

TEST(HistoryConcurrency, EightFirstSyncsIntoANewStoreAllSucceedAndLeaveNoBackup) {
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        ScratchDir folder;
        std::string store = folder / "rounds.db";
        std::vector<pid_t> children;
        for (int device = 0; device < 8; ++device) {
            children.push_back(SpawnZentrav(
                {"sync", "-q", "--port", "sim",
                 "--sim-arg=--identity=M22,ZS000000" + std::to_string(device) + ",ZENTRAV",
                 "--store", store},
                {}, folder / ("err" + std::to_string(device))));
        }
        for (size_t device = 0; device < children.size(); ++device) {
            EXPECT_EQ(WaitForExit(children[device]), 0)
                << ReadFile(folder / ("err" + std::to_string(device)));
        }
        EXPECT_EQ(Query(store, "SELECT count(*) FROM rounds"), "24");
        EXPECT_EQ(Query(store, "PRAGMA user_version"), "5");
        for (const std::string &entry : FolderEntries(folder.path())) {
            EXPECT_EQ(entry.find(".bak"), std::string::npos) << entry;
        }
    }
}

// --- imports that bring nothing new ------------------------------------------------------

TEST(HistoryValues, AnImportOfWhatIsKeptKeepsItsCountsButNoBytes) {
    ScratchDir folder;
    std::string records = folder / "rounds.bin";
    ASSERT_TRUE(WriteFile(records, GeneratedRecords(folder)));
    std::string store = folder / "rounds.db";
    std::string state = folder / "device";
    ASSERT_EQ(
        RunZentrav({"sync", "--port", "sim", "--sim-state", state, "--store", store}).exitCode, 0);
    long long size = 0;
    for (int again = 0; again < 10; ++again) {
        RunResult run = RunZentrav({"import", records, "--store", store});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, records + ": 0 new rounds, 3 already kept\n");
        if (again == 0) {
            size = static_cast<long long>(ReadFile(store).size());
        }
    }
    RunResult full = RunZentrav(
        {"sync", "--full", "--port", "sim", "--sim-state", state, "--store", store, "--json"});
    EXPECT_EQ(Parsed(full)["knownRounds"], 3);
    EXPECT_EQ(Query(store, "SELECT count(*) FROM imports"), "12");
    EXPECT_EQ(Query(store, "SELECT group_concat(length(bytes) || ':' || new_rounds || ':' || "
                           "known_rounds, ' ') FROM (SELECT * FROM imports ORDER BY id LIMIT 2)"),
              "5544:3:0 0:0:3");
    EXPECT_EQ(Query(store, "SELECT sum(length(bytes)) FROM imports"), "5544");
    EXPECT_EQ(Query(store, "SELECT length(bytes) FROM imports ORDER BY id DESC LIMIT 1"), "0");
    // Ten copies of the file would be 55,440 bytes.
    EXPECT_LT(static_cast<long long>(ReadFile(store).size()), size + 5544);
    // A round played since is new: that sync keeps what it read.
    json played = Parsed(RunZentrav({"sync", "--port", "sim", "--sim-state", state,
                                     "--sim-arg=--play-rounds=1", "--store", store, "--json"}));
    EXPECT_EQ(played["newRounds"], 1);
    EXPECT_EQ(Query(store, "SELECT length(bytes) > 0 FROM imports ORDER BY id DESC LIMIT 1"), "1");
}

// --- the store's modes and another user's link -------------------------------------------

mode_t ModeOf(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(HistoryFiles, ANewStoreIsTheUsersAloneInFoldersOfItsOwn) {
    ScratchDir folder;
    std::string records = folder / "rounds.bin";
    ASSERT_TRUE(WriteFile(records, GeneratedRecords(folder)));
    // The default location, below a data folder that does not exist yet.
    RunOptions options;
    options.environment = {"XDG_DATA_HOME=" + folder / "home/data", "ZENTRAV_STORE="};
    RunResult run = RunZentrav({"import", records}, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string store = folder / "home/data/zentrav/rounds.db";
    ASSERT_TRUE(FileExists(store)) << run.out;
    EXPECT_EQ(ModeOf(folder / "home"), 0700u);
    EXPECT_EQ(ModeOf(folder / "home/data"), 0700u);
    EXPECT_EQ(ModeOf(folder / "home/data/zentrav"), 0700u);
    EXPECT_EQ(ModeOf(store), 0600u);
    // A store named with --store, in a folder of the user's: the file too.
    std::string named = folder / "named.db";
    ASSERT_EQ(RunZentrav({"import", records, "--store", named}).exitCode, 0);
    EXPECT_EQ(ModeOf(named), 0600u);
    // What SQLite makes beside it while the store is open takes its mode.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM rounds", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(ModeOf(store + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(store + "-shm"), 0600u);
    sqlite3_close(db);
    // A folder that was there keeps its mode.
    ASSERT_EQ(chmod((folder / "home/data/zentrav").c_str(), 0750), 0);
    ASSERT_EQ(RunZentrav({"import", records}, options).exitCode, 0);
    EXPECT_EQ(ModeOf(folder / "home/data/zentrav"), 0750u);
}

// A link of nobody's in a sticky shared folder, to a file of root's: the store follows it
// no more than any other output does.
TEST(HistoryFiles, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (!RunningAsRoot()) {
        GTEST_SKIP() << "needs root, to plant a link owned by nobody";
    }
    struct passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "no user nobody";
    }
    ScratchDir folder;
    std::string records = folder / "rounds.bin";
    ASSERT_TRUE(WriteFile(records, GeneratedRecords(folder)));
    std::string shared = folder / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (const std::string &target : {std::string("empty"), std::string("kept.db")}) {
        SCOPED_TRACE(target);
        std::string file = folder / target;
        if (target == "kept.db") {
            ASSERT_EQ(RunZentrav({"import", records, "--store", file}).exitCode, 0);
        } else {
            ASSERT_TRUE(WriteFile(file, ""));
        }
        std::string before = ReadFile(file);
        std::string link = shared + "/" + target;
        ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)), 0);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"import", records, "--store", link},
              std::vector<std::string>{"rounds", "--store", link},
              std::vector<std::string>{"sync", "--port", "sim", "--store", link}}) {
            RunResult run = RunZentrav(args);
            EXPECT_EQ(run.exitCode, 1) << args[0];
            EXPECT_EQ(run.err, "zentrav: " + args[0] + " failed: " + link +
                                   ": it is a symbolic link of another user (uid " +
                                   std::to_string(nobody->pw_uid) + ") in the shared folder '" +
                                   shared + "', which is not followed; it was left as it was\n");
        }
        EXPECT_TRUE(ReadFile(file) == before) << "the file was changed";
        EXPECT_FALSE(FileExists(file + "-wal"));
    }
}

// --- passwords in store URLs -------------------------------------------------------------

// Every command that takes a store, with a server that is not there: what it prints holds
// no piece of the password, however the URL writes it.
TEST(HistoryPasswords, NoCommandPrintsAnyPartOfAPassword) {
    ScratchDir folder;
    std::string records = folder / "rounds.bin";
    ASSERT_TRUE(WriteFile(records, GeneratedRecords(folder)));
    struct Url {
        std::string location;
        std::string shown;
        std::vector<std::string> pieces;
    };
    const std::vector<Url> urls = {
        {"postgresql://kiosk:S3cretPw9@127.0.0.1:1/golf",
         "postgresql://kiosk:***@127.0.0.1:1/golf",
         {"S3cretPw9", "S3cret", "Pw9"}},
        // An '@' and a '/' in the password, not encoded.
        {"postgresql://k2:Qx7@Zr9:Wv4/Yt6@127.0.0.1:1/golf",
         "postgresql://k2:***@127.0.0.1:1/golf",
         {"Qx7", "Zr9", "Wv4", "Yt6"}},
        {"postgres://k3@127.0.0.1:1/golf?password=Jm5%40Kp8&connect_timeout=2",
         "postgres://k3@127.0.0.1:1/golf?password=***&connect_timeout=2",
         {"Jm5", "Kp8"}},
    };
    for (const Url &url : urls) {
        const std::vector<std::vector<std::string>> commands = {
            {"rounds"},
            {"rounds", "--json"},
            {"rounds", "show", "1"},
            {"stats", "--json"},
            {"courses"},
            {"import", records},
            {"sync", "--port", "sim"},
            {"erase-rounds", "--synced", "--yes", "--port", "sim"},
            {"report", "--html", folder / "r.html"},
        };
        for (std::vector<std::string> command : commands) {
            command.insert(command.end(), {"--store", url.location});
            RunResult run = RunZentrav(command);
            SCOPED_TRACE(url.location + " " + command[0]);
            EXPECT_NE(run.exitCode, 0);
            for (const std::string &piece : url.pieces) {
                EXPECT_EQ((run.out + run.err).find(piece), std::string::npos) << run.out << run.err;
            }
        }
        for (const std::vector<std::string> &copy :
             {std::vector<std::string>{"store", "copy", url.location, folder / "copy.db"},
              std::vector<std::string>{"store", "copy", "--json", folder / "none.db",
                                       url.location}}) {
            RunResult run = RunZentrav(copy);
            EXPECT_NE(run.exitCode, 0);
            for (const std::string &piece : url.pieces) {
                EXPECT_EQ((run.out + run.err).find(piece), std::string::npos) << run.out << run.err;
            }
        }
        // serve names its store in its first line.
        RunOptions stop;
        stop.signal = SIGTERM;
        stop.signalWhen = "Ctrl-C stops";
        stop.timeoutMs = 30000;
        RunResult serve =
            RunZentrav({"serve", "--listen", "127.0.0.1:0", "--store", url.location}, stop);
        if (serve.err.find("serve") != std::string::npos && serve.exitCode == 2) {
            continue; // this zentrav has no serve
        }
        EXPECT_NE(serve.out.find("(the store '" + url.shown + "', times in UTC)"),
                  std::string::npos)
            << serve.out;
        for (const std::string &piece : url.pieces) {
            EXPECT_EQ((serve.out + serve.err).find(piece), std::string::npos) << serve.out;
        }
    }
}

} // namespace
