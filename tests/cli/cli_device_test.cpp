// Subcommands that talk to the device application, against zentrav-sim: info, settings,
// download, send; and devices that fail.
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/pty_peer.h"
#include "support/record_entries.h"
#include "support/sim_process.h"

namespace {

using nlohmann::json;

// The simulated device paces its output at the rate given; a fast one keeps the tests
// short without changing what the library sees.
const std::vector<std::string> kSim = {"--port", "sim", "--baud", "921600"};

std::vector<std::string> With(std::vector<std::string> args,
                              const std::vector<std::string> &more = kSim) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliInfo, ShowsTheRecordUnderLabels) {
    RunResult run = RunZentrav(With({"info"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char *label : {"Device", "Model", "Serial number", "Maker", "Recorded data",
                              "Record sectors", "Not reported"}) {
        EXPECT_NE(run.out.find(std::string(label) + " "), std::string::npos) << label;
    }
    EXPECT_NE(run.out.find("ZENTRAV"), std::string::npos) << run.out;
}

TEST(CliInfo, PortByNumberAndByPath) {
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RunOptions options;
    options.environment = {"ZENTRAV_COM7=" + sim.path()};
    RunResult byNumber = RunZentrav({"info", "--port", "7", "--json"}, options);
    ASSERT_EQ(byNumber.exitCode, 0) << byNumber.err;
    EXPECT_EQ(json::parse(byNumber.out)["identityText1"], "M22");
    RunResult listed = RunZentrav({"ports", "--json"}, options);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    json ports = json::parse(listed.out)["ports"];
    EXPECT_NE(std::find(ports.begin(), ports.end(), 7), ports.end()) << listed.out;
    // The simulator serves one host after another.
    RunResult byPath = RunZentrav({"settings", "get", "--port", sim.path()});
    ASSERT_EQ(byPath.exitCode, 0) << byPath.err;
    EXPECT_EQ(byPath.out, "text0  ZENTRAV-SIM-PLAYER01\ntext1  ZENTRAV-SIM-COURSE-SET-A01\n");
}

TEST(CliInfo, Json) {
    RunResult run = RunZentrav(With({"info", "--json"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_FALSE(info["infoText"].get<std::string>().empty()) << run.out;
    EXPECT_EQ(info["identityText1"], "M22");
    uint32_t logSize = info["logSize"];
    EXPECT_GT(logSize, 24u);
    EXPECT_EQ(logSize % 24, 0u);
    EXPECT_EQ(info["logSectors"], (logSize + 65535) / 65536);
    EXPECT_EQ(info["nmeaRates"].size(), 8u);
}

TEST(CliSettings, WrittenTextsReadBack) {
    ScratchDir folder;
    std::vector<std::string> sim = With({"--sim-state", folder / "state"});
    const std::string text0 = "ABCDEFGHIJKLMNOPQRST";       // 20, the full width
    const std::string text1 = "abcdefghijklmnopqrstuvwxyz"; // 26
    RunResult set = RunZentrav(With({"settings", "set", text0, text1}, sim));
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "settings written\n");

    RunResult get = RunZentrav(With({"settings", "get", "--json"}, sim));
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(json::parse(get.out), json({{"text0", text0}, {"text1", text1}}));
    RunResult text = RunZentrav(With({"settings", "get"}, sim));
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "text0  " + text0 + "\ntext1  " + text1 + "\n");
}

// The bytes the host sent, from the hex columns of the simulator's trace.
std::string HostBytes(const std::string &trace) {
    std::string bytes;
    size_t at = 0;
    while ((at = trace.find("host> ", at)) != std::string::npos) {
        at += 6;
        // Sixteen columns of "XX ", blank after the last byte of a short row.
        for (size_t i = 0; i < 16 && at + 3 * i + 2 <= trace.size() && trace[at + 3 * i] != ' ';
             ++i) {
            bytes += static_cast<char>(std::stoi(trace.substr(at + 3 * i, 2), nullptr, 16));
        }
    }
    return bytes;
}

TEST(CliSettings, ShortTextsArePaddedWithSpacesAndReadBackWithout) {
    ScratchDir folder;
    std::vector<std::string> sim = With({"--sim-state", folder / "state"});
    RunResult set = RunZentrav(With(
        {"settings", "set", "PLAYER ONE", "SET B", "--sim-arg=--trace=" + folder / "trace"}, sim));
    ASSERT_EQ(set.exitCode, 0) << set.err;
    std::string sent = HostBytes(ReadFile(folder / "trace"));
    EXPECT_NE(sent.find(",PLAYER ONE          000000000000*"), std::string::npos) << sent;
    EXPECT_NE(sent.find(",SET B                     000000*"), std::string::npos) << sent;

    RunResult get = RunZentrav(With({"settings", "get"}, sim));
    ASSERT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, "text0  PLAYER ONE\ntext1  SET B\n");
    RunResult json = RunZentrav(With({"settings", "get", "--json"}, sim));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json::parse(json.out), json::parse(R"({"text0": "PLAYER ONE", "text1": "SET B"})"));
}

TEST(CliSettings, TextsThatWouldBreakTheSentenceAreRefused) {
    struct Case {
        std::string text0, text1;
        const char *expected;
    };
    const Case cases[] = {
        {"A,B", "x", "TEXT0 may hold printable ASCII only"},
        {"A", "x*00\r\n$PZRV1600,0,0003F000", "TEXT1 may hold"},
        {"$", "x", "TEXT0 may hold"},
        {std::string(21, 'a'), "x", "TEXT0 is longer than 20 characters"},
        {"a", std::string(27, 'b'), "TEXT1 is longer than 26 characters"},
    };
    for (const Case &c : cases) {
        // No device behind the port: the texts are refused before anything is opened.
        RunResult run = RunZentrav(
            {"settings", "set", "--port", "/dev/zentrav-no-such-port", c.text0, c.text1});
        EXPECT_EQ(run.exitCode, 2) << c.expected;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    }
}

TEST(CliDownload, RecordFileAndConversionsInOneRun) {
    ScratchDir folder;
    RunResult info = RunZentrav(With({"info", "--json"}));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    uint32_t logSize = json::parse(info.out)["logSize"];

    RunResult run = RunZentrav(With({"download", folder / "rounds.bin", "--csv",
                                     folder / "rounds.csv", "--kml", folder / "rounds.kml"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string records = ReadFile(folder / "rounds.bin");
    EXPECT_EQ(records.size(), logSize);
    EXPECT_EQ(records.substr(records.size() - 4), std::string(4, '\xFF')) << "end marker";
    EXPECT_EQ(run.out, "downloaded " + std::to_string(logSize) + " bytes to " +
                           folder / "rounds.bin" + "\nwrote CSV " + folder / "rounds.csv" +
                           "\nwrote KML " + folder / "rounds.kml" + "\n");
    std::string csv = ReadFile(folder / "rounds.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(logSize / 24));
    EXPECT_NE(ReadFile(folder / "rounds.kml").find("</kml>"), std::string::npos);
    EXPECT_EQ(FolderEntries(folder.path()),
              (std::vector<std::string>{"rounds.bin", "rounds.csv", "rounds.kml"}));

    RunResult summary = RunZentrav({"summary", folder / "rounds.bin", "--json"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    json parsed = json::parse(summary.out);
    EXPECT_EQ(parsed["entries"], logSize / 24 - 1);
    EXPECT_EQ(parsed["endMarker"], true);
    EXPECT_EQ(parsed["rounds"].size(), 3u) << "the simulator's three rounds";
}

TEST(CliDownload, RecordsOfTheDevice) {
    ScratchDir folder;
    std::string records = RecordFileBytes({{1714550400, 35.5f, 139.25f, 1, 77, 3, 1, 2},
                                           {1714550460, 35.6f, 139.35f, 1, 77, 3, 2, 4}});
    WriteFile(folder / "device.bin", records);
    RunResult run = RunZentrav(With({"download", folder / "got.bin", "--sim-arg=--records",
                                     "--sim-arg=" + folder / "device.bin"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "got.bin"), records);
}

TEST(CliDownload, DeviceWithoutRecordsKeepsAnOlderFile) {
    ScratchDir folder;
    WriteFile(folder / "empty.bin", "");
    WriteFile(folder / "rounds.bin", "older download");
    RunResult run =
        RunZentrav(With({"download", folder / "rounds.bin", "--csv", folder / "rounds.csv",
                         "--sim-arg=--records", "--sim-arg=" + folder / "empty.bin"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "zentrav: download failed: FILE_NOT_EXIST (32): the device has no recorded data\n");
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), "older download");
    EXPECT_FALSE(FileExists(folder / "rounds.csv"));
}

TEST(CliDownload, DeviceThatDoesNotAnswer) {
    PtyPeer silent;
    ASSERT_TRUE(silent.ok());
    ScratchDir folder;
    RunResult run = RunZentrav({"download", "--port", silent.slavePath(), folder / "rounds.bin"});
    EXPECT_EQ(run.exitCode, 1);
    // A real port cannot tell silence from a reply that failed its checksum.
    EXPECT_EQ(run.err, "zentrav: download failed: API_FAIL (0): no valid answer to the length "
                       "query from " +
                           silent.slavePath() + "\n");
    EXPECT_TRUE(FolderEntries(folder.path()).empty());

    WriteFile(folder / "update.bin", std::string(1184, '\0'));
    RunResult flash = RunZentrav({"flash", "--port", silent.slavePath(), folder / "update.bin"});
    EXPECT_EQ(flash.exitCode, 1);
    EXPECT_EQ(flash.err, "zentrav: flash failed: API_FAIL (0): " + silent.slavePath() +
                             " did not enter its boot loader\n");

    RunResult info = RunZentrav({"info", "--port", silent.slavePath()});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.err, "zentrav: info failed: API_FAIL (0): no valid answer from " +
                            silent.slavePath() + "\n");
    EXPECT_EQ(info.out, "");
}

TEST(CliDownload, StreamThatStopsKeepsWhatArrived) {
    ScratchDir folder;
    struct Case {
        std::vector<std::string> simArgs;
        std::string expected; // before the count of kept bytes
    };
    const Case cases[] = {
        // Every stream falls silent in its second line: the first and the three repairs
        // bring one line each.
        {{"--fault", "stall=700,on=stream"},
         "download failed: FILE_NOT_EXIST (32): the transfer did not complete; the "},
        // The device hangs up after 4000 bytes of the stream: it went away.
        {{"--fault", "hangup=4000,on=stream"},
         "download failed: ConnectComPort_ERROR (16): the device went away (port closed); the "},
    };
    for (const Case &c : cases) {
        // A good earlier download stays as it was; what arrived is kept beside it.
        WriteFile(folder / "rounds.bin", "earlier download");
        std::remove((folder / "rounds.bin.partial").c_str());
        std::vector<std::string> args = {"download", folder / "rounds.bin", "--csv",
                                         folder / "rounds.csv"};
        for (const std::string &arg : c.simArgs) {
            args.push_back("--sim-arg=" + arg);
        }
        RunResult run = RunZentrav(With(args));
        EXPECT_EQ(run.exitCode, 1) << c.expected;
        EXPECT_EQ(ReadFile(folder / "rounds.bin"), "earlier download");
        std::string kept = ReadFile(folder / "rounds.bin.partial");
        EXPECT_GT(kept.size(), 0u) << c.expected;
        EXPECT_NE(run.err.find(c.expected + std::to_string(kept.size()) +
                               " bytes that arrived are kept in '" + folder / "rounds.bin.partial" +
                               "'; '" + folder / "rounds.bin" +
                               "' is unchanged (download --resume continues it)\n"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(FileExists(folder / "rounds.csv")) << "no conversion of a partial download";
        EXPECT_EQ(FolderEntries(folder.path()),
                  (std::vector<std::string>{"rounds.bin", "rounds.bin.partial",
                                            "rounds.bin.partial.sha256"}))
            << "no temporary file left";
    }
}

// A device that falls silent after a complete line: the rest is asked for again.
TEST(CliDownload, StreamThatStopsAfterALineIsCompleted) {
    ScratchDir folder;
    const std::string two = RecordFileBytes({{1714550400, 35.5f, 139.25f, 1, 77, 3, 1, 2},
                                             {1714550460, 35.6f, 139.35f, 1, 77, 3, 2, 4}},
                                            false);
    WriteFile(folder / "two.bin", two);
    // One entry a line of 73 bytes; the stream stops after its first line.
    RunResult run = RunZentrav(
        With({"download", folder / "rounds.bin", "--sim-arg=--records",
              "--sim-arg=" + folder / "two.bin", "--sim-arg=--bytes-per-line", "--sim-arg=24",
              "--sim-arg=--fault", "--sim-arg=stall=73,on=stream,nth=1"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(folder / "rounds.bin"), two);
}

TEST(CliDownload, DestinationThatCannotBeCreated) {
    ScratchDir folder;
    RunResult run = RunZentrav(With({"download", folder / "no-folder/rounds.bin"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("download failed: cannot create"), std::string::npos) << run.err;
}

TEST(CliSend, ShowsTheExchange) {
    RunResult run = RunZentrav(With({"send", "$PZRV997*"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // $PZRV997: the XOR of "PZRV997" is 0x39.
    EXPECT_EQ(run.out.rfind("sent    $PZRV997*39\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("reply   $PZRV997,0,M22,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("result  API_SUCCESS (1)\n"), std::string::npos) << run.out;

    // The checksum and the "$" may be left out or given.
    for (const char *form : {"PZRV997", "$PZRV997*39", "$PZRV997"}) {
        RunResult same = RunZentrav(With({"send", form}));
        EXPECT_EQ(same.exitCode, 0) << form << same.err;
        EXPECT_EQ(same.out.rfind("sent    $PZRV997*39\n", 0), 0u) << form << same.out;
    }
}

TEST(CliSend, ResultsOtherThanSuccess) {
    // A command the device ignores: no answer within the idle time.
    RunResult run = RunZentrav(With({"send", "$PZRV123,9*", "--idle", "300", "--total", "300"}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("result  API_FAIL (0)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "zentrav: send failed: API_FAIL (0)\n");

    // Printf conversions in the text are sent as text, not interpreted.
    RunResult format = RunZentrav(With({"send", "$PZRV%n%s%s%s*", "--idle", "300"}));
    EXPECT_EQ(format.signal, 0);
    EXPECT_NE(format.out.find("sent    $PZRV%n%s%s%s*"), std::string::npos) << format.out;

    // The purge-and-succeed kind always succeeds.
    RunResult purge = RunZentrav(With({"send", "$PZRV123,9*", "--kind", "0x102", "--idle", "200"}));
    EXPECT_EQ(purge.exitCode, 0) << purge.err;
}

TEST(CliSend, SentencesThatAreRefused) {
    for (const char *sentence : {"$PZRV997*\r\n$PZRV1600,0,0003F000*", "$PZRV997*XYZ"}) {
        RunResult run = RunZentrav({"send", "--port", "/dev/zentrav-no-such-port", sentence});
        EXPECT_EQ(run.exitCode, 2) << sentence;
    }
    RunResult kind = RunZentrav({"send", "--port", "sim", "--kind", "many", "$PZRV997*"});
    EXPECT_EQ(kind.exitCode, 2);
    RunResult tooLong =
        RunZentrav({"send", "--port", "sim", "$PZRV" + std::string(1100, '1') + "*"});
    EXPECT_EQ(tooLong.exitCode, 2);
    RunResult oneTooMany =
        RunZentrav({"send", "--port", "sim", "$PZRV" + std::string(1014, '1') + "*"});
    EXPECT_EQ(oneTooMany.exitCode, 2);
    EXPECT_NE(oneTooMany.err.find("longer than 1019 characters"), std::string::npos)
        << oneTooMany.err;
}

TEST(CliSend, TheLongestSentenceGoesOutWhole) {
    // 1019 characters with "$" and "*": the most the library sends with a valid
    // checksum: "PZRV" XORs to 0x0E, an odd count of "1" adds 0x31.
    const std::string sentence = "$PZRV" + std::string(1013, '1') + "*";
    ASSERT_EQ(sentence.size(), 1019u);
    RunResult run =
        RunZentrav(With({"send", sentence, "--kind", "0x102", "--idle", "200", "--total", "200"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("sent    " + sentence + "3F\n", 0), 0u) << run.out;
}

} // namespace
