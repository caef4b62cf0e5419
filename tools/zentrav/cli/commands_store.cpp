// store copy: a history from one store to another (SQLite and PostgreSQL), verified.
// store check: every page of a store read and checked, nothing changed.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "history/history_text.h"
#include "os/os.h"
#include "output/text.h"
#include "store/store_copy.h"
#include "store/store_postgres.h"

namespace zentrav {

namespace {

using json = nlohmann::ordered_json;

// "1 round", "18,000 holes".
std::string Rows(const store::CopyReport &report, const char *table, const std::string &thing) {
    int64_t rows = report.rowsOf(table);
    return history::Thousands(rows) + " " + thing + (rows == 1 ? "" : "s");
}

struct StoreCopyOptions {
    std::string from, to;
    bool replace = false;
    bool asJson = false;
};

void RunStoreCopy(const StoreCopyOptions &options) {
    store::CopyReport report;
    try {
        report = store::CopyHistory(options.from, options.to, options.replace);
    } catch (const store::StoreError &error) {
        throw StoreFailure("store copy", error);
    }
    if (options.asJson) {
        json tables = json::object();
        for (const store::CopiedTable &table : report.tables) {
            tables[table.name] = {{"rows", table.rows}, {"hash", table.hash}};
        }
        json value = {
            {"from", report.from}, {"to", report.to}, {"verified", true}, {"tables", tables}};
        std::printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
        std::fflush(stdout);
        return;
    }
    std::printf("copied %s (%s, %s, %s, %s, %s) from %s to %s; every table's rows and hash "
                "read back the same\n",
                Rows(report, "rounds", "round").c_str(), Rows(report, "devices", "device").c_str(),
                Rows(report, "imports", "import").c_str(), Rows(report, "holes", "hole").c_str(),
                Rows(report, "positions", "position").c_str(),
                Rows(report, "courses", "course").c_str(), DisplayPath(report.from).c_str(),
                DisplayPath(report.to).c_str());
    std::fflush(stdout);
}

struct StoreCheckOptions {
    std::string store;
    bool asJson = false;
};

void RunStoreCheck(const StoreCheckOptions &options) {
    std::string location = StoreLocation(options.store);
    std::string shown = ShownStoreLocation(options.store);
    store::StoreCheck check;
    try {
        check = store::CheckHistoryStore(location);
    } catch (const store::StoreError &error) {
        throw StoreFailure("store check", error);
    }
    const bool sound = check.problems.empty();
    if (options.asJson) {
        json value = {{"store", shown},
                      {"sound", sound},
                      {"schemaVersion", check.schemaVersion},
                      {"rounds", check.rounds},
                      {"problems", check.problems}};
        std::printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
    } else if (sound) {
        std::printf("%s is sound: every page read and checked (schema version %d, %s %s)\n",
                    DisplayPath(shown).c_str(), check.schemaVersion,
                    history::Thousands(check.rounds).c_str(),
                    check.rounds == 1 ? "round" : "rounds");
    } else {
        for (const std::string &problem : check.problems) {
            std::printf("%s\n", DisplayPath(problem).c_str());
        }
    }
    std::fflush(stdout);
    if (!sound) {
        throw Failure(kExitFailed, "store check: " + shown + " is damaged (" +
                                       Counted(static_cast<long>(check.problems.size()),
                                               "finding") +
                                       "); nothing was changed");
    }
}

} // namespace

void AddStoreCommand(CLI::App &app, Action &action) {
    CLI::App *command = app.add_subcommand("store", "Work on history stores as a whole");
    command->require_subcommand(1);
    command->footer("store copy moves a history between a SQLite file and a PostgreSQL server "
                    "(postgresql://user@host/db), in either direction; store check reads a "
                    "whole store and says whether it is sound.\n"
                    "Exit status: 0 success, 1 the copy failed or did not verify (nothing is "
                    "kept), or the store checked is damaged; 2 usage error (also a destination "
                    "that is not empty, without replacing it).");
    auto options = std::make_shared<StoreCopyOptions>();
    CLI::App *copy = command->add_subcommand(
        "copy", "Copy a whole history into another store (SQLite file or PostgreSQL server)");
    copy->add_option("FROM", options->from, "The store to copy: a SQLite file or a URL")
        ->required();
    copy->add_option("TO", options->to, "The store to copy into (created when absent)")->required();
    copy->add_flag("--replace", options->replace,
                   "Empty a destination that holds anything first (in the same transaction)");
    copy->add_flag("--json", options->asJson, "Print JSON: each table's rows and hash");
    copy->footer(std::string("Devices, imports with their raw bytes, rounds, holes, positions and "
                             "courses are copied with their ids, in one transaction of the "
                             "destination over one consistent reading of the source. Before it "
                             "commits, every table is read back from the destination and its row "
                             "count and hash compared with the source's; any difference and "
                             "nothing is kept. A destination that is not empty is refused unless "
                             "--replace.") +
                 (store::PostgresAvailable()
                      ? std::string()
                      : std::string(" This build keeps SQLite files only: ") +
                            os::NoPostgresWords() + "; both stores are SQLite files."));
    copy->callback([&action, options] { action = [options] { RunStoreCopy(*options); }; });

    auto checking = std::make_shared<StoreCheckOptions>();
    CLI::App *check =
        command->add_subcommand("check", "Read every page of a store and check it (changes nothing)");
    AddStoreOption(*check, checking->store);
    check->add_flag("--json", checking->asJson, "Print JSON: sound, schema version, rounds, problems");
    check->footer("A SQLite file is read whole by SQLite's integrity_check (every page, every "
                  "index against its table) and foreign_key_check; a PostgreSQL database row "
                  "by row (the server checks each page it reads). The other commands leave "
                  "that to SQLite as it reads: opening reads only the roots of the tables, "
                  "and every page is checked only after a program ended without closing the "
                  "store (a crash) and before an upgrade. Exit status: 0 sound, 1 damaged or "
                  "not a store, 2 no store there.");
    check->callback([&action, checking] { action = [checking] { RunStoreCheck(*checking); }; });
}

} // namespace zentrav
