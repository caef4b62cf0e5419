// The statistics page's own pieces: plots of the rounds over time (score to par, strokes,
// putts, greens in regulation, strokes gained by category) with a line per length of
// round, so that 9 and 18 holes never share one; the bars of the first shots; and the
// filter form. Plain HTML and SVG without script. A plot's dates and numbers are text of
// a fixed size, whatever the width the page gets: the plot stretches, its text does not.
#ifndef ZENTRAV_HISTORY_WEB_STATS_H
#define ZENTRAV_HISTORY_WEB_STATS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/web_request.h"
#include "rounds/report.h"
#include "rounds/timezone.h"
#include "store/history_store.h"

namespace zentrav::history {

// What the plots show of one round; what its analysis lacks is unknown.
struct RoundFigures {
    int64_t id = 0;
    std::optional<int64_t> start;
    int holes = 0;
    int strokes = 0;
    std::optional<int> toPar;
    std::optional<int> putts;  // over every hole of the round
    std::optional<int> greens; // greens hit in regulation, where every hole's is known
    // Strokes gained by category (SgCategory's order), where every shot is measured.
    std::optional<std::array<double, 4>> strokesGained;
};

// The figures a round's row gives (strokes and par); the rest are unknown.
RoundFigures FiguresOf(const store::RoundRow &row);

// The plots of the rounds (oldest first or not: they are sorted by time), each a <figure>.
std::string RoundPlotsHtml(const std::vector<RoundFigures> &rounds, const TimeZone &zone);

// The average first-shot length of each hole, as bars.
std::string FirstShotPlotHtml(const store::Statistics &stats, LengthUnit unit);

// The courses (id, name) and players a filter form offers.
struct FilterChoices {
    std::vector<std::pair<int32_t, std::string>> courses;
    std::vector<std::string> players;
};
FilterChoices ChoicesOf(const std::vector<store::RoundRow> &rounds,
                        const std::vector<store::Course> &courses);

// A form that asks again for the page at `action` with course, player, last N and dates.
std::string FilterFormHtml(const std::string &action, const ListFilter &filter,
                           const FilterChoices &choices);

} // namespace zentrav::history

#endif
