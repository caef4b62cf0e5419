#include "cli/usage.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "output/text.h"

namespace zentrav {

namespace {

size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The nearest of names to word, when it is near enough to be a slip of the keyboard.
std::string Nearest(const std::string &word, const std::vector<std::string> &names) {
    std::string best;
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string &name : names) {
        size_t distance = EditDistance(word, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

void AddOptionNames(const CLI::App &command, std::vector<std::string> &names) {
    for (const CLI::Option *option : command.get_options()) {
        for (const std::string &name : option->get_lnames()) {
            names.push_back("--" + name);
        }
    }
}

// Option names of the top level and of every subcommand named on the command line.
std::vector<std::string> OptionNamesFor(const CLI::App &app, const std::vector<std::string> &args) {
    std::vector<std::string> names;
    AddOptionNames(app, names);
    const CLI::App *level = &app;
    for (const std::string &word : args) {
        for (const CLI::App *command : level->get_subcommands({})) {
            if (command->get_name() == word) {
                AddOptionNames(*command, names);
                level = command;
            }
        }
    }
    return names;
}

std::vector<std::string> SubcommandNames(const CLI::App &app) {
    std::vector<std::string> names;
    for (const CLI::App *command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

// The first words of a CLI11 message that are unknown options: "... not expected: --bogs".
std::string SuggestionFor(const std::string &message, const std::vector<std::string> &names) {
    size_t colon = message.rfind(": ");
    if (colon == std::string::npos) {
        return "";
    }
    std::string rest = message.substr(colon + 2);
    std::string word = rest.substr(0, rest.find(' '));
    word = word.substr(0, word.find('='));
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
        return "";
    }
    std::string near = Nearest(word, names);
    // A name that is there already was rightly written: its value is what was wrong.
    return near.empty() || near == word ? "" : " (did you mean '" + near + "'?)";
}

// The deepest subcommand the words name: "settings" for "settings --port sim".
const CLI::App &NamedLevel(const CLI::App &app, const std::vector<std::string> &args) {
    const CLI::App *level = &app;
    for (const std::string &word : args) {
        for (const CLI::App *command : level->get_subcommands({})) {
            if (command->get_name() == word) {
                level = command;
            }
        }
    }
    return *level;
}

// CLI11's texts that would not read as the tool's own.
std::string InOwnWords(const CLI::App &app, const std::vector<std::string> &args,
                       const CLI::Error &error) {
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        // CLI11 took the words last to first, and lists them in that order.
        std::vector<std::string> words;
        std::string listed = message.substr(message.rfind(": ") + 2);
        for (size_t at = 0; at <= listed.size();) {
            size_t end = std::min(listed.find(' ', at), listed.size());
            words.insert(words.begin(), listed.substr(at, end - at));
            at = end + 1;
        }
        std::string text = words.size() == 1 ? "unexpected argument" : "unexpected arguments";
        for (const std::string &word : words) {
            text += " " + Quoted(word);
        }
        return text;
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr &&
        message.rfind("A subcommand is required", 0) == 0) {
        const CLI::App &level = NamedLevel(app, args);
        std::string names;
        for (const std::string &below : SubcommandNames(level)) {
            names += (names.empty() ? "" : ", ") + below;
        }
        return (&level != &app ? level.get_name() + ": " : std::string()) +
               "give a subcommand: " + names;
    }
    const std::string convert = "Could not convert: ";
    if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr &&
        message.rfind(convert, 0) == 0) {
        std::string rest = message.substr(convert.size());
        size_t equals = rest.find(" = ");
        if (equals != std::string::npos) {
            return rest.substr(0, equals) + ": " + Quoted(rest.substr(equals + 3)) +
                   " is not a value it takes";
        }
    }
    return message;
}

std::string Suggested(const std::string &near) {
    return near.empty() ? "" : " (did you mean '" + near + "'?)";
}

} // namespace

std::string RefusalLine(const CLI::App &app, const std::vector<std::string> &args,
                        const CLI::App &failed, const CLI::Error &error) {
    std::string message = InOwnWords(app, args, error);
    std::string suggestion = SuggestionFor(error.what(), OptionNamesFor(failed, args));
    std::string help = "zentrav";
    for (const CLI::App *level = &NamedLevel(app, args); level != &app;
         level = level->get_parent()) {
        help.insert(7, " " + level->get_name());
    }
    return "zentrav: " + message + suggestion + " (see " + help + " --help)\n";
}

std::string UnplacedWordLine(const CLI::App &app, const std::vector<std::string> &args) {
    std::vector<std::string> unplaced = app.remaining(true);
    // CLI11 would only say that a subcommand is required.
    if (app.get_subcommands().empty()) {
        for (const std::string &word : unplaced) {
            if (word == "--") {
                break;
            }
            if (!word.empty() && word[0] != '-') {
                return "zentrav: unknown subcommand " + Quoted(word) +
                       Suggested(Nearest(word, SubcommandNames(app))) + "; see zentrav --help\n";
            }
        }
    }
    // An unknown option is named before whatever CLI11 found missing. A name the tool
    // knows at another level is misplaced, not unknown: CLI11's reason says so.
    std::vector<std::string> known = OptionNamesFor(app, args);
    known.insert(known.end(), {"--port", "--baud", "--sim-state", "--sim-arg"});
    for (const std::string &word : unplaced) {
        if (word == "--") {
            break;
        }
        std::string name = word.substr(0, word.find('='));
        if (name.size() > 2 && name.compare(0, 2, "--") == 0 &&
            std::find(known.begin(), known.end(), name) == known.end()) {
            return "zentrav: unknown option " + Quoted(name) + Suggested(Nearest(name, known)) +
                   "; see zentrav --help\n";
        }
    }
    return "";
}

} // namespace zentrav
