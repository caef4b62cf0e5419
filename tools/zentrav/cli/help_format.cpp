#include "cli/help_format.h"

#include "cli/commands.h"

namespace zentrav {

std::string HelpFormatter::make_subcommands(const CLI::App *app, CLI::AppFormatMode mode) const {
    std::string list = CLI::Formatter::make_subcommands(app, mode);
    std::string start = app->get_parent() == nullptr ? WhereToStart() : "";
    return start.empty() || list.empty() ? list : "\n" + start + "\n" + list;
}

std::string HelpFormatter::make_option_opts(const CLI::Option *option) const {
    if (!option->get_positional()) {
        return CLI::Formatter::make_option_opts(option);
    }
    std::string opts;
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
        opts += " ...";
    }
    if (option->get_required()) {
        opts += " " + get_label("REQUIRED");
    }
    return opts;
}

} // namespace zentrav
