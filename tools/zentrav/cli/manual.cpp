// Manual pages in roff and the completion's word lists, from the CLI11 definitions that
// --help prints.
#include "cli/manual.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace zentrav {

namespace {

// Text for roff: backslashes and hyphens escaped, a control character at a line start
// defused.
std::string Roff(const std::string &text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

std::string Upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string Trim(const std::string &text) {
    size_t begin = text.find_first_not_of(" \n");
    size_t end = text.find_last_not_of(" \n");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// --help points to a manual page as "zentrav-serve(1)"; on that page itself the place is
// "below".
std::string OnItsOwnPage(std::string text, const std::string &page) {
    const std::string self = page + "(1)";
    for (const std::string &form : {" in " + self, " of " + self, self}) {
        for (size_t at; (at = text.find(form)) != std::string::npos;) {
            text.replace(at, form.size(), form == self ? "this page" : " below");
        }
    }
    return text;
}

std::vector<std::string> Paragraphs(const std::string &text) {
    std::vector<std::string> out;
    std::string current;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            if (!current.empty()) {
                out.push_back(current);
            }
            current.clear();
            continue;
        }
        // CLI11 footers are lines; each "Exit status:" line is a paragraph of its own.
        if (!current.empty() && line.rfind("Exit status:", 0) == 0) {
            out.push_back(current);
            current.clear();
        }
        current += (current.empty() ? "" : "\n") + line;
    }
    if (!current.empty()) {
        out.push_back(current);
    }
    return out;
}

std::shared_ptr<CLI::Formatter> FormatterOf(const CLI::App &app) {
    std::shared_ptr<CLI::Formatter> formatter =
        std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
    return formatter ? formatter : std::make_shared<CLI::Formatter>();
}

// The footer without what CLI11 handed down from the tool (a subcommand without a footer
// of its own shows the tool's).
std::string OwnFooter(const CLI::App &command) {
    std::string footer = command.get_footer();
    const CLI::App *parent = command.get_parent();
    if (parent != nullptr && parent->get_footer() == footer && parent->get_parent() != nullptr) {
        return "";
    }
    return footer;
}

void OptionsSection(std::ostream &out, const CLI::App &command, const CLI::Formatter &formatter,
                    const std::string &heading, const std::string &page) {
    std::vector<std::string> groups;
    for (const CLI::Option *option : command.get_options()) {
        std::string group = option->get_positional() ? "Arguments" : option->get_group();
        if (group.empty()) {
            continue;
        }
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(group);
        }
    }
    // Arguments first, as the synopsis names them.
    std::stable_partition(groups.begin(), groups.end(),
                          [](const std::string &group) { return group == "Arguments"; });
    if (!heading.empty()) {
        out << ".SS \"" << Roff(heading) << "\"\n"
            << Roff(OnItsOwnPage(command.get_description(), page)) << ".\n";
    }
    for (const std::string &group : groups) {
        if (groups.size() > 1 || group != "Options") {
            out << ".PP\n.I " << Roff(group) << "\n";
        }
        for (const CLI::Option *option : command.get_options()) {
            std::string own = option->get_positional() ? "Arguments" : option->get_group();
            if (own != group) {
                continue;
            }
            bool positional = option->get_positional();
            out << ".TP\n\\fB" << Roff(formatter.make_option_name(option, positional)) << "\\fR";
            std::string opts = Trim(formatter.make_option_opts(option));
            if (!opts.empty()) {
                out << " " << Roff(opts);
            }
            out << "\n" << Roff(OnItsOwnPage(formatter.make_option_desc(option), page)) << "\n";
        }
    }
}

std::string SeeAlso(const CLI::App &app, const std::string &self) {
    std::string text = self.empty() ? "" : "\\fBzentrav\\fR(1), ";
    for (const CLI::App *command : app.get_subcommands({})) {
        if (command->get_name() != self) {
            text += "\\fBzentrav\\-" + Roff(command->get_name()) + "\\fR(1), ";
        }
    }
    return text + "\\fBzentrav\\-sim\\fR(1)";
}

void Entries(std::ostream &out, const char *heading, const std::vector<ManualEntry> &entries) {
    if (entries.empty()) {
        return;
    }
    out << ".SH " << heading << "\n";
    for (const ManualEntry &entry : entries) {
        out << ".TP\n.B " << Roff(entry.name) << "\n" << Roff(entry.text) << "\n";
    }
}

int ManPage(const CLI::App &app, const std::string &name, const char *version) {
    const CLI::App *command = &app;
    if (!name.empty()) {
        command = nullptr;
        for (const CLI::App *sub : app.get_subcommands({})) {
            if (sub->get_name() == name) {
                command = sub;
            }
        }
    }
    // A subcommand without sections of its own still gets its page (the tests ask for
    // them); only an unknown name is refused.
    static const ManualSections kNone{"", {}, {}, {}};
    const ManualSections *sections = SectionsOf(name);
    if (sections == nullptr) {
        sections = &kNone;
    }
    if (command == nullptr) {
        std::fprintf(stderr, "zentrav: --man-page: no subcommand '%s'\n", name.c_str());
        return 2;
    }
    std::shared_ptr<CLI::Formatter> formatter = FormatterOf(app);
    std::string page = name.empty() ? "zentrav" : "zentrav-" + name;
    std::ostringstream out;
    out << ".TH " << Roff(Upper(page)) << " 1 \"\" \"zentrav " << version
        << "\" \"User Commands\"\n";
    // Names and command lines are not to be hyphenated.
    out << ".nh\n.ad l\n";
    std::string description = command->get_description();
    if (name.empty()) {
        const std::string prefix = "zentrav: ";
        if (description.rfind(prefix, 0) == 0) {
            description = description.substr(prefix.size());
        }
    }
    std::string summary = description;
    if (!summary.empty()) {
        summary[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(summary[0])));
    }
    if (!description.empty()) {
        description[0] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(description[0])));
    }
    out << ".SH NAME\n" << Roff(page) << " \\- " << Roff(summary) << "\n";

    std::vector<const CLI::App *> below = command->get_subcommands({});
    std::vector<const CLI::App *> levels;
    levels.reserve(below.size() + 1);
    // A subcommand that runs also without one below it ("rounds", "rounds show") has both
    // forms.
    if (name.empty() || below.empty() || command->get_require_subcommand_min() == 0) {
        levels.push_back(command);
    }
    if (!name.empty()) {
        levels.insert(levels.end(), below.begin(), below.end());
    }
    out << ".SH SYNOPSIS\n";
    for (const CLI::App *level : levels) {
        std::string path = level == &app ? "zentrav" : "zentrav " + level->get_name();
        if (level->get_parent() != nullptr && level->get_parent() != &app) {
            path = "zentrav " + level->get_parent()->get_name() + " " + level->get_name();
        }
        std::string usage = formatter->make_usage(level, path);
        size_t colon = usage.find(": ");
        usage = Trim(colon == std::string::npos ? usage : usage.substr(colon + 2));
        out << ".B " << Roff(path) << "\n" << Roff(Trim(usage.substr(path.size()))) << "\n.br\n";
    }

    out << ".SH DESCRIPTION\n" << Roff(description) << ".\n";
    std::vector<std::string> exitStatus;
    std::vector<std::string> paragraphs = Paragraphs(OwnFooter(*command));
    if (!below.empty() && !name.empty()) {
        std::vector<std::string> more = Paragraphs(OwnFooter(*below.front()));
        paragraphs.insert(paragraphs.end(), more.begin(), more.end());
    }
    std::set<std::string> seen;
    for (const std::string &paragraph : paragraphs) {
        if (!seen.insert(paragraph).second) {
            continue;
        }
        if (paragraph.rfind("Exit status:", 0) == 0) {
            exitStatus.push_back(Trim(paragraph.substr(12)));
        } else {
            out << ".PP\n" << Roff(OnItsOwnPage(paragraph, page)) << "\n";
        }
    }
    if (name.empty()) {
        // As --help lists them: where to start, then each group under its heading.
        out << ".SH COMMANDS\n";
        if (!WhereToStart().empty()) {
            out << Roff(WhereToStart()) << "\n";
        }
        std::string group;
        for (const CLI::App *sub : app.get_subcommands({})) {
            if (sub->get_group() != group) {
                group = sub->get_group();
                out << ".SS \"" << Roff(group) << "\"\n";
            }
            out << ".TP\n\\fB" << Roff(sub->get_name()) << "\\fR\n"
                << Roff(sub->get_description()) << "; see \\fBzentrav\\-" << Roff(sub->get_name())
                << "\\fR(1).\n";
        }
    }

    out << ".SH OPTIONS\n";
    for (const CLI::App *level : levels) {
        OptionsSection(out, *level, *formatter,
                       levels.size() == 1 ? std::string()
                       : level == command ? name
                                          : name + " " + level->get_name(),
                       page);
    }
    for (const ManualTopic *topic : TopicsOf(name)) {
        out << ".SH \"" << Roff(topic->heading) << "\"\n" << Roff(topic->text) << "\n";
        for (const ManualEntry &entry : topic->entries) {
            out << ".TP\n.B " << Roff(entry.name) << "\n" << Roff(entry.text) << "\n";
        }
        if (*topic->example != '\0') {
            out << ".PP\n.RS 4\n.nf\n" << Roff(topic->example) << "\n.fi\n.RE\n";
        }
    }
    if (!sections->examples.empty()) {
        out << ".SH EXAMPLES\n";
        for (const ManualExample &example : sections->examples) {
            out << ".PP\n"
                << Roff(example.what) << "\n.PP\n.RS 4\n.nf\n"
                << Roff(example.command) << "\n.fi\n.RE\n";
        }
    }
    Entries(out, "ENVIRONMENT", sections->environment);
    Entries(out, "FILES", sections->files);
    out << ".SH \"EXIT STATUS\"\n";
    for (const std::string &text : exitStatus) {
        out << Roff(text) << "\n";
    }
    out << ".SH \"SEE ALSO\"\n" << SeeAlso(app, name) << "\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
}

// The kind of value an option takes, for the completion: what it offers there.
std::string ValueKind(const CLI::Option *option) {
    if (option->get_type_size() == 0 || option->get_type_name().empty()) {
        return "none";
    }
    std::string name = option->get_positional() ? option->get_name() : option->get_lnames().front();
    static const std::pair<const char *, const char *> kKinds[] = {
        {"port", "port"},     {"baud", "baud"},  {"sim-state", "dir"}, {"tz", "zone"},
        {"kind", "kind"},     {"mask", "mask"},  {"sim-arg", "text"},  {"attempts", "text"},
        {"total", "text"},    {"idle", "text"},  {"ADDRESS", "text"},  {"LENGTH", "text"},
        {"SENTENCE", "text"}, {"TEXT0", "text"}, {"TEXT1", "text"},    {"device", "text"},
    };
    for (const auto &kind : kKinds) {
        if (name == kind.first) {
            return kind.second;
        }
    }
    return "file";
}

int Words(const CLI::App &app, const std::vector<std::string> &path) {
    const CLI::App *level = &app;
    for (const std::string &word : path) {
        const CLI::App *next = nullptr;
        for (const CLI::App *sub : level->get_subcommands({})) {
            if (sub->get_name() == word) {
                next = sub;
            }
        }
        if (next == nullptr) {
            return 1;
        }
        level = next;
    }
    for (const CLI::App *sub : level->get_subcommands({})) {
        std::printf("command\t%s\t%s\t%s\n", sub->get_name().c_str(),
                    sub->get_description().c_str(), sub->get_group().c_str());
    }
    for (const CLI::Option *option : level->get_options()) {
        std::string names;
        for (const std::string &name : option->get_snames()) {
            names += (names.empty() ? "-" : ",-") + name;
        }
        for (const std::string &name : option->get_lnames()) {
            names += (names.empty() ? "--" : ",--") + name;
        }
        if (option->get_positional()) {
            names = option->get_name();
        }
        std::string description = option->get_description();
        std::replace(description.begin(), description.end(), '\t', ' ');
        std::printf("%s\t%s\t%s\t%s\n", option->get_positional() ? "argument" : "option",
                    names.c_str(), ValueKind(option).c_str(), description.c_str());
    }
    return 0;
}

// The zone names of the system's database at this moment: its zones and links.
void PrintZones() {
    std::printf("UTC\tCoordinated Universal Time\nlocal\tthe host's zone\n");
    const char *dir = std::getenv("TZDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
    std::ifstream in(folder + "/tzdata.zi");
    std::string line;
    std::vector<std::string> names;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, first, second;
        words >> tag >> first >> second;
        if (tag == "Z") {
            names.push_back(first);
        } else if (tag == "L") {
            names.push_back(second);
        }
    }
    if (names.empty()) {
        std::ifstream table(folder + "/zone1970.tab");
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string codes, place, zone;
            if (line.empty() || line[0] == '#' || !std::getline(fields, codes, '\t') ||
                !std::getline(fields, place, '\t') || !std::getline(fields, zone, '\t')) {
                continue;
            }
            names.push_back(zone);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string &name : names) {
        std::printf("%s\tzone\n", name.c_str());
    }
}

} // namespace

std::optional<int> AnswerSelfDescription(const CLI::App &app, const std::vector<std::string> &args,
                                         const char *version) {
    if (args.empty()) {
        return std::nullopt;
    }
    if (args[0] == "--man-page" && args.size() <= 2) {
        return ManPage(app, args.size() == 2 ? args[1] : "", version);
    }
    if (args[0] != "--complete" || args.size() < 2) {
        return std::nullopt;
    }
    if (args[1] == "words") {
        return Words(app, std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args[1] == "values" && args.size() == 3 && args[2] == "kind") {
        for (const KindName &kind : ReplyKinds()) {
            std::printf("0x%X\t%s\n", kind.value, kind.name);
        }
        return 0;
    }
    if (args[1] == "values" && args.size() == 3 && args[2] == "zone") {
        PrintZones();
        return 0;
    }
    return 2;
}

} // namespace zentrav
