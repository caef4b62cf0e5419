// One golfer's device, kept by the simulator in a state folder, and one history store:
// zentrav's history commands as a golfer runs them. Header-only over the CLI runner.
#ifndef ZENTRAV_TESTS_SUPPORT_GOLFER_H
#define ZENTRAV_TESTS_SUPPORT_GOLFER_H

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"

struct Golfer {
    ScratchDir folder;
    std::string state = folder / "device";
    std::string store = folder / "rounds.db";

    // zentrav with --store, the simulator's options as --sim-arg.
    RunResult Zentrav(std::vector<std::string> args, const std::vector<std::string> &simArgs = {},
                      const RunOptions &options = RunOptions()) {
        args.insert(args.end(), {"--store", store});
        for (const std::string &arg : simArgs) {
            args.push_back("--sim-arg=" + arg);
        }
        return RunZentrav(args, options);
    }
    // sync -q from the device, with more options.
    RunResult Sync(const std::vector<std::string> &extra = {},
                   const std::vector<std::string> &simArgs = {}) {
        std::vector<std::string> args = {"sync", "--port", "sim", "--sim-state", state, "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Zentrav(args, simArgs);
    }
    // What a command that succeeded printed, as JSON; or what these options of zentrav
    // print.
    nlohmann::json Json(const RunResult &run) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
    nlohmann::json Json(const std::vector<std::string> &args) { return Json(Zentrav(args)); }
    // The record area as a download gives it, in the folder under name.
    std::string Download(const std::string &name) {
        std::string path = folder / name;
        RunResult run = RunZentrav({"download", "--port", "sim", "--sim-state", state, "-q", path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return path;
    }
};

#endif
