#include "rounds/handicap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace zentrav {

const char *const kHandicapRules = "World Handicap System, Rules of Handicapping (2024 edition)";

double RoundToTenth(double value) {
    // The nudge keeps a value that is a tie in decimals (12.25) from falling below it in
    // binary.
    double scaled = value * 10;
    return std::round(scaled + (scaled >= 0 ? 1e-9 : -1e-9)) / 10;
}

namespace {

struct TableRow {
    int upTo;   // differentials in the record, at most
    int lowest; // how many of the lowest are averaged
    double adjustment;
};

// Rule 5.2a: fewer than 20 differentials.
constexpr TableRow kTable[] = {
    {3, 1, -2.0}, {4, 1, -1.0}, {5, 1, 0},  {6, 2, -1.0}, {8, 2, 0},  {11, 3, 0},
    {14, 4, 0},   {16, 5, 0},   {18, 6, 0}, {19, 7, 0},   {20, 8, 0},
};

constexpr size_t kRecent = 20;

// The strokes a course handicap gives on each hole played: an even share, and one more on
// the holes of the lowest stroke indexes (one fewer on the highest for a plus handicap).
// Holes without a stroke index get the share only.
std::vector<int> StrokesReceived(const std::vector<HandicapHole> &holes, int courseHandicap) {
    int n = static_cast<int>(holes.size());
    std::vector<int> received(holes.size(), 0);
    if (n == 0) {
        return received;
    }
    int magnitude = std::abs(courseHandicap);
    int share = magnitude / n, remainder = magnitude % n;
    std::vector<size_t> ranked;
    for (size_t i = 0; i < holes.size(); ++i) {
        if (holes[i].strokeIndex) {
            ranked.push_back(i);
        }
    }
    std::sort(ranked.begin(), ranked.end(),
              [&](size_t a, size_t b) { return *holes[a].strokeIndex < *holes[b].strokeIndex; });
    if (courseHandicap < 0) {
        std::reverse(ranked.begin(), ranked.end());
    }
    for (size_t i = 0; i < holes.size(); ++i) {
        received[i] = share;
    }
    for (int i = 0; i < remainder && i < static_cast<int>(ranked.size()); ++i) {
        received[ranked[static_cast<size_t>(i)]] += 1;
    }
    if (courseHandicap < 0) {
        for (int &value : received) {
            value = -value;
        }
    }
    return received;
}

std::string Tenth(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

bool Rated(const HandicapRound &round) {
    return round.courseRating && round.slopeRating && *round.slopeRating > 0;
}

} // namespace

IndexOfDifferentials IndexOf(const std::vector<double> &differentials) {
    IndexOfDifferentials result;
    size_t first = differentials.size() > kRecent ? differentials.size() - kRecent : 0;
    size_t count = differentials.size() - first;
    if (count < 3) {
        return result;
    }
    const TableRow *row = nullptr;
    for (const TableRow &candidate : kTable) {
        if (static_cast<int>(count) <= candidate.upTo) {
            row = &candidate;
            break;
        }
    }
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), first);
    // The lowest; of equal ones the most recent, which stays longest.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return differentials[a] < differentials[b] ||
               (differentials[a] == differentials[b] && a > b);
    });
    order.resize(static_cast<size_t>(row->lowest));
    double sum = 0;
    for (size_t position : order) {
        sum += differentials[position];
    }
    std::sort(order.begin(), order.end());
    result.used = order;
    result.lowestUsed = row->lowest;
    result.adjustment = row->adjustment;
    result.index = std::min(RoundToTenth(sum / row->lowest + row->adjustment), kMaxHandicapIndex);
    return result;
}

HandicapIndex ComputeHandicapIndex(const std::vector<HandicapRound> &rounds) {
    HandicapIndex result;
    std::vector<double> differentials;
    std::vector<size_t> recordOf; // the record each differential belongs to
    std::optional<double> index;
    // The 9-hole record waiting for a second nine, before there is an index.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t waitingNine = kNone;
    for (const HandicapRound &round : rounds) {
        ScoreRecord record;
        record.label = round.label;
        record.holes = static_cast<int>(round.holes.size());
        int par = 0;
        for (const HandicapHole &hole : round.holes) {
            record.grossScore += hole.strokes;
            par += hole.par;
        }
        record.courseRating = round.courseRating;
        record.slopeRating = round.slopeRating;
        if (!Rated(round)) {
            record.note =
                round.unrated.empty() ? "no course rating and slope rating" : round.unrated;
            result.records.push_back(record);
            continue;
        }
        if (record.holes != 18 && record.holes != 9) {
            record.note = "not a round of 9 or 18 holes";
            result.records.push_back(record);
            continue;
        }
        bool nine = record.holes == 9;
        double rating = *round.courseRating, slope = *round.slopeRating;
        // Rule 3.1: net double bogey, from the course handicap of the index the player
        // has; par + 5 before there is one.
        std::vector<int> received(round.holes.size(), 0);
        if (index) {
            double handicap = (nine ? *index / 2 : *index) * slope / 113 + (rating - par);
            record.courseHandicap = static_cast<int>(std::lround(handicap));
            received = StrokesReceived(round.holes, *record.courseHandicap);
        }
        int adjusted = 0;
        for (size_t i = 0; i < round.holes.size(); ++i) {
            const HandicapHole &hole = round.holes[i];
            int most = index ? hole.par + 2 + received[i] : hole.par + 5;
            adjusted += std::min(hole.strokes, most);
        }
        record.adjustedGrossScore = adjusted;
        double differential = RoundToTenth(113 / slope * (adjusted - rating));
        if (!nine) {
            record.differential = differential;
            record.note =
                index ? "18 holes" : "18 holes, net double bogey at par + 5 (no index yet)";
        } else {
            record.nineHoleDifferential = differential;
            if (index) {
                // Rule 5.1b: with the expected 9-hole score differential of the index.
                double expected = 0.52 * *index + 1.2;
                record.differential = RoundToTenth(differential + expected);
                record.note = "9 holes, with the expected score differential " + Tenth(expected) +
                              " of the index " + Tenth(*index) + " for the other nine";
            } else if (waitingNine != kNone) {
                ScoreRecord &first = result.records[waitingNine];
                record.differential = RoundToTenth(differential + *first.nineHoleDifferential);
                record.note =
                    "9 holes, combined with the 9 holes of " + first.label + " (no index yet)";
                first.note = "9 holes, combined with " + record.label;
                waitingNine = kNone;
            } else {
                record.note = "9 holes, waiting for another 9 holes (no index yet)";
                waitingNine = result.records.size();
            }
        }
        result.records.push_back(record);
        if (record.differential) {
            differentials.push_back(*record.differential);
            recordOf.push_back(result.records.size() - 1);
            index = IndexOf(differentials).index;
        }
    }
    IndexOfDifferentials last = IndexOf(differentials);
    result.index = last.index;
    result.differentials = static_cast<int>(std::min(differentials.size(), kRecent));
    result.lowestUsed = last.lowestUsed;
    result.adjustment = last.adjustment;
    for (size_t position : last.used) {
        result.records[recordOf[position]].used = true;
    }
    if (!result.index) {
        bool anyRated = std::any_of(rounds.begin(), rounds.end(), Rated);
        result.why = anyRated ? "fewer than 54 holes on rated tees (3 score differentials)"
                              : "no round on tees with a course rating and slope rating";
    }
    return result;
}

HandicapRound HandicapRoundOf(const Round &round, const CourseMap &map, const std::string &tee,
                              const std::string &label) {
    HandicapRound made;
    made.label = label;
    std::vector<int> numbers;
    for (const Hole &hole : round.holes) {
        const CourseHole *mapped = map.hole(hole.number);
        HandicapHole played;
        played.number = hole.number;
        played.strokes = hole.strokes;
        if (mapped != nullptr) {
            played.par = mapped->par;
            played.strokeIndex = mapped->strokeIndex;
        }
        made.holes.push_back(played);
        numbers.push_back(hole.number);
    }
    std::sort(numbers.begin(), numbers.end());
    auto run = [](int from, int to) {
        std::vector<int> holes;
        for (int number = from; number <= to; ++number) {
            holes.push_back(number);
        }
        return holes;
    };
    for (const HandicapHole &hole : made.holes) {
        if (hole.par == 0) {
            made.unrated = "hole " + std::to_string(hole.number) + " is not on the map";
            return made;
        }
    }
    const TeeRating *rating = map.tee(tee);
    if (rating == nullptr) {
        made.unrated = tee.empty() ? "no tees named" : "no ratings for the tees \"" + tee + "\"";
        return made;
    }
    bool nineHoleCourse = map.holes.size() == 9;
    if (numbers == run(1, 18) && map.holes.size() == 18) {
        made.courseRating = rating->courseRating;
        made.slopeRating = rating->slopeRating;
    } else if (numbers == run(1, 9) && (nineHoleCourse || map.holes.size() == 18)) {
        if (rating->front) {
            made.courseRating = rating->front->courseRating;
            made.slopeRating = rating->front->slopeRating;
        } else {
            made.unrated = "no 9-hole rating of the front nine";
        }
    } else if (numbers == run(10, 18) && map.holes.size() == 18) {
        if (rating->back) {
            made.courseRating = rating->back->courseRating;
            made.slopeRating = rating->back->slopeRating;
        } else {
            made.unrated = "no 9-hole rating of the back nine";
        }
    } else {
        made.unrated = "not the course's 18 holes or one of its nines, each once";
    }
    return made;
}

} // namespace zentrav
