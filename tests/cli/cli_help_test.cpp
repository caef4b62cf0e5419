// What --help and the manual pages show a golfer: the golfer's subcommands first with where
// to start, every option's value named by what it is, and pointers to installed manual
// pages rather than to files of the source tree.
#include <sstream>

#include <gtest/gtest.h>

#include "support/cli_runner.h"

namespace {

// Every level of subcommands, "" for the tool itself: {"", "info", "rounds", "rounds show"}.
std::vector<std::vector<std::string>> Levels() {
    std::vector<std::vector<std::string>> levels = {{}};
    for (size_t next = 0; next < levels.size(); ++next) {
        std::vector<std::string> args = {"--complete", "words"};
        args.insert(args.end(), levels[next].begin(), levels[next].end());
        std::istringstream in(RunZentrav(args).out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("command\t", 0) == 0) {
                std::vector<std::string> below = levels[next];
                below.push_back(line.substr(8, line.find('\t', 8) - 8));
                levels.push_back(below);
            }
        }
    }
    return levels;
}

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// The subcommand names a listing shows, in its order: lines "  NAME  description".
std::vector<std::string> Listed(const std::string &text, const std::vector<std::string> &names) {
    std::vector<std::string> order;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start == 0) {
            continue;
        }
        std::string word = line.substr(start, line.find(' ', start) - start);
        if (std::find(names.begin(), names.end(), word) != names.end() &&
            std::find(order.begin(), order.end(), word) == order.end()) {
            order.push_back(word);
        }
    }
    return order;
}

std::string ManualText(const std::vector<std::string> &page) {
    std::vector<std::string> args = {"--man-page"};
    if (!page.empty()) {
        args.push_back(page.front());
    }
    RunResult roff = RunZentrav(args);
    EXPECT_EQ(roff.exitCode, 0) << roff.err;
    return roff.out;
}

TEST(CliHelp, TheGolfersCommandsComeFirstWithWhereToStart) {
    std::vector<std::string> names;
    for (const std::vector<std::string> &level : Levels()) {
        if (level.size() == 1) {
            names.push_back(level[0]);
        }
    }
    RunResult help = RunZentrav({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::string> order = Listed(help.out, names);
    EXPECT_EQ(order, names) << "--help and the completion's words list them alike";
    std::vector<std::string> device = {"ports", "info", "settings", "download", "erase-rounds"};
    std::vector<std::string> flash = {"flash", "load-agent", "read-mem", "erase", "send"};
#if defined(ZENTRAV_HAVE_STORE)
    std::vector<std::string> golfer = {"sync", "rounds", "stats", "report"};
#if defined(ZENTRAV_HAVE_SERVE)
    golfer.push_back("serve");
#endif
    golfer.push_back("courses");
    ASSERT_GE(order.size(), golfer.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + golfer.size()), golfer);
    size_t start = help.out.find("Start here: ");
    ASSERT_NE(start, std::string::npos) << help.out;
    EXPECT_LT(start, help.out.find("  sync "));
    EXPECT_NE(help.out.find("'zentrav sync'", start), std::string::npos);
    EXPECT_NE(help.out.find("Rounds and history:\n  sync "), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("Start here: "), std::string::npos) << help.out;
#endif
    // The device's commands, then those of flash and memory, each under its heading.
    auto at = [&order](const std::string &name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    for (const std::string &name : device) {
        EXPECT_LT(at(name), at("flash")) << name;
    }
    for (const std::string &name : flash) {
        EXPECT_GT(at(name), at("download")) << name;
    }
    EXPECT_NE(help.out.find("The device:\n  ports "), std::string::npos);
    EXPECT_NE(help.out.find("Flash, memory and raw commands:\n  flash "), std::string::npos);

    // The manual page lists them in the same order under the same headings, after the
    // same sentence on where to start.
    std::string page = ManualText({});
    std::string commands = page.substr(page.find(".SH COMMANDS"));
    commands = commands.substr(0, commands.find(".SH OPTIONS"));
    std::vector<std::string> paged;
    for (size_t at = commands.find("\\fB"); at != std::string::npos;
         at = commands.find("\\fB", at + 1)) {
        std::string name = commands.substr(at + 3, commands.find("\\fR", at) - at - 3);
        std::string plain;
        for (size_t i = 0; i < name.size(); ++i) {
            if (name.compare(i, 2, "\\-") == 0) {
                continue; // a roff hyphen: the next character is the '-'
            }
            plain += name[i];
        }
        if (std::find(names.begin(), names.end(), plain) != names.end() &&
            std::find(paged.begin(), paged.end(), plain) == paged.end()) {
            paged.push_back(plain);
        }
    }
    EXPECT_EQ(paged, order);
    EXPECT_NE(commands.find(".SS \"The device\""), std::string::npos);
    EXPECT_NE(commands.find("Start here: "), std::string::npos);
}

TEST(CliHelp, EraseRoundsNamesSynced) {
    RunResult help = RunZentrav({"erase-rounds", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::string first = help.out.substr(0, help.out.find('\n'));
#if defined(ZENTRAV_HAVE_STORE)
    EXPECT_NE(first.find("--synced"), std::string::npos) << first;
    EXPECT_NE(help.out.find("  --synced "), std::string::npos);
    RunResult listed = RunZentrav({"--help"});
    size_t line = listed.out.find("  erase-rounds ");
    EXPECT_NE(listed.out.substr(line, listed.out.find('\n', line) - line).find("--synced"),
              std::string::npos);
#else
    EXPECT_NE(first.find("download them first"), std::string::npos) << first;
#endif
}

// No value is named by its C++ type or check ("TEXT", "INT", "N:POSITIVE"): every option of
// every subcommand says what it takes, in --help and on its manual page alike.
TEST(CliHelp, EveryValueSaysWhatItIs) {
    const char *const kTypeNames[] = {"TEXT", "INT", "UINT", "FLOAT", "NUMBER", "BOOLEAN"};
    size_t checked = 0;
    auto refuse = [&](const std::string &text, const std::string &where) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // An option's line: "  --csv FILE   description", on a page "\fB--csv\fR FILE".
            bool listed = line.size() > 2 && line.compare(0, 2, "  ") == 0 &&
                          (line[2] == '-' || (line[2] >= 'A' && line[2] <= 'Z'));
            if (!listed && line.rfind("\\fB", 0) != 0) {
                continue;
            }
            std::string option = line.substr(0, line.find("  ", 2));
            std::string plain;
            for (size_t i = 0; i < option.size(); ++i) {
                if (option.compare(i, 2, "\\-") != 0) {
                    plain += option[i];
                }
            }
            ++checked;
            std::istringstream words(plain);
            std::string word;
            while (words >> word) {
                for (const char *name : kTypeNames) {
                    EXPECT_NE(word.substr(0, word.find_first_of("=:")), name)
                        << where << ": " << line;
                }
                size_t colon = word.find(':');
                if (colon != std::string::npos && colon + 1 < word.size() &&
                    word.rfind("(Env:", 0) != 0) {
                    // A check's name after the value's ("N:POSITIVE"); ADDRESS:PORT is one.
                    EXPECT_TRUE(word.rfind("ADDRESS:PORT", 0) == 0) << where << ": " << line;
                }
            }
        }
    };
    size_t pages = 0;
    for (const std::vector<std::string> &level : Levels()) {
        std::vector<std::string> args = level;
        args.push_back("--help");
        RunResult help = RunZentrav(args);
        ASSERT_EQ(help.exitCode, 0) << Joined(level);
        refuse(help.out, "zentrav " + Joined(level) + " --help");
        if (level.size() <= 1) {
            std::string page = ManualText(level);
            // The option lines of the page: ".TP" then the names and the value.
            for (size_t at = page.find(".TP\n"); at != std::string::npos;
                 at = page.find(".TP\n", at + 1)) {
                size_t end = page.find('\n', at + 4);
                refuse(page.substr(at + 4, end - at - 4), "zentrav(1) " + Joined(level));
            }
            ++pages;
        }
    }
    EXPECT_GT(pages, 15u);
    EXPECT_GT(checked, 300u);
    // What the options are named, by what they take.
    struct Named {
        std::vector<std::string> command;
        const char *shown;
    };
    const Named named[] = {
        {{"info"}, "  -p,--port PORT "},
        {{"info"}, "  --baud RATE=115200 "},
        {{"info"}, "  --sim-state DIR "},
        {{"download"}, "  FILE REQUIRED "},
        {{"download"}, "  --csv FILE "},
        {{"summary"}, "  --tz ZONE=UTC "},
        {{"send"}, "  --total MS=1500 "},
        {{"read-mem"}, "  --agent FILE "},
        {{"logger"}, "  --mask SENTENCES="},
#if defined(ZENTRAV_HAVE_STORE)
        {{"rounds"}, "  --last N "},
        {{"rounds"}, "  --from DATE "},
        {{"stats"}, "  --last N "},
        {{"rounds", "export"}, "  --kml FILE "},
#endif
    };
    for (const Named &n : named) {
        std::vector<std::string> args = n.command;
        args.push_back("--help");
        std::string help = RunZentrav(args).out;
        EXPECT_NE(help.find(n.shown), std::string::npos) << Joined(n.command) << "\n" << help;
    }
}

// Help points to what is installed: a manual page, never a file of the source tree.
TEST(CliHelp, HelpPointsToManualPagesNotToTheSourceTree) {
    for (const std::vector<std::string> &level : Levels()) {
        std::vector<std::string> args = level;
        args.push_back("--help");
        std::string help = RunZentrav(args).out;
        for (const char *tree : {"docs/", ".md", "see docs", "README"}) {
            EXPECT_EQ(help.find(tree), std::string::npos) << Joined(level) << ": " << help;
        }
    }
    RunResult sim = RunProgram(SimulatorPath(), {"--help"});
    EXPECT_EQ(sim.out.find("docs/"), std::string::npos) << sim.out;
    EXPECT_NE(sim.out.find("zentrav-sim(1)"), std::string::npos) << sim.out;
#if defined(ZENTRAV_HAVE_SERVE)
    std::string serve = RunZentrav({"serve", "--help"}).out;
    EXPECT_NE(serve.find("PAGES AND ANSWERS in zentrav-serve(1)"), std::string::npos) << serve;
    // The page it points to has that section, and says "below" of itself.
    std::string page = ManualText({"serve"});
    EXPECT_NE(page.find(".SH \"PAGES AND ANSWERS\""), std::string::npos);
    EXPECT_NE(page.find("PAGES AND ANSWERS below"), std::string::npos);
    EXPECT_NE(page.find("/api/rounds?course=ID&from=DATE&to=DATE"), std::string::npos);
    EXPECT_EQ(page.find("zentrav\\-serve(1)"), std::string::npos);
#endif
#if defined(ZENTRAV_HAVE_STORE)
    std::string courses = ManualText({"courses"});
    EXPECT_NE(courses.find(".SH \"COURSE FILES\""), std::string::npos);
    // Both forms, with the options of each.
    EXPECT_NE(courses.find(".B zentrav courses\n"), std::string::npos) << courses;
    EXPECT_NE(courses.find(".B zentrav courses import\n"), std::string::npos) << courses;
#endif
}

} // namespace
