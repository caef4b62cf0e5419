// --help as the tool writes it (and so its manual pages, made from the same formatter):
// where to start before the tool's subcommands, and an argument shown by its name alone,
// which says what it is ("FILE", "ADDRESS"), where CLI11 adds the name of its C++ type.
#ifndef ZENTRAV_HELP_FORMAT_H
#define ZENTRAV_HELP_FORMAT_H

#include <string>

#include <CLI/CLI.hpp>

namespace zentrav {

class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_subcommands(const CLI::App *app, CLI::AppFormatMode mode) const override;
    std::string make_option_opts(const CLI::Option *option) const override;
};

} // namespace zentrav

#endif
