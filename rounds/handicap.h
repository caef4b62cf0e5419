// A player's handicap index by the World Handicap System, from rounds played on rated
// tees: each round's score differential, 113 / slope rating x (adjusted gross score -
// course rating), the adjusted gross score holding each hole at net double bogey; the
// index the average of the lowest 8 of the most recent 20 differentials, with the rules'
// table for fewer. docs/rounds.md says which parts of the rules this follows.
#ifndef ZENTRAV_ROUNDS_HANDICAP_H
#define ZENTRAV_ROUNDS_HANDICAP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rounds/course_map.h"
#include "rounds/rounds.h"

namespace zentrav {

// The edition followed, as the output names it.
extern const char *const kHandicapRules;

constexpr double kMaxHandicapIndex = 54.0;

struct HandicapHole {
    int number = 0;
    int par = 0;
    std::optional<int> strokeIndex;
    int strokes = 0;
};

// One round as the rules see it: its holes and the ratings of the tees played for the
// holes played (the 18-hole ratings, or those of the nine).
struct HandicapRound {
    std::string label; // how the output names it: "round 3 (2024-05-04)"
    std::vector<HandicapHole> holes;
    std::optional<double> courseRating, slopeRating;
    std::string unrated; // why there are no ratings, for the output
};

// What became of one round.
struct ScoreRecord {
    std::string label;
    int holes = 0;
    int grossScore = 0;
    std::optional<int> adjustedGrossScore;
    std::optional<double> courseRating, slopeRating;
    std::optional<int> courseHandicap; // the net double bogeys' (none before an index)
    std::optional<double> nineHoleDifferential;
    std::optional<double> differential; // the 18-hole score differential
    std::string note;                   // how it was made, or why there is none
    bool used = false;                  // among the differentials of the index
};

struct HandicapIndex {
    std::optional<double> index;
    std::string why;                  // when there is none
    int differentials = 0;            // counted: the most recent, up to 20
    int lowestUsed = 0;               // how many of the lowest were averaged
    double adjustment = 0;            // the table's, for fewer than 6 differentials
    std::vector<ScoreRecord> records; // one per round, in play order
};

// The index after the rounds, taken in the order given (play order).
HandicapIndex ComputeHandicapIndex(const std::vector<HandicapRound> &rounds);

// The index of differentials alone, oldest first: the most recent 20 counted.
struct IndexOfDifferentials {
    std::optional<double> index;
    int lowestUsed = 0;
    double adjustment = 0;
    std::vector<size_t> used; // positions (in the given list) of the differentials averaged
};
IndexOfDifferentials IndexOf(const std::vector<double> &differentials);

// The round's holes and the ratings of `tee` on `map` for what was played: all 18 holes
// of an 18-hole course, or one of its nines (1 to 9, 10 to 18) each once, or all holes of
// a 9-hole course. The label names the round.
HandicapRound HandicapRoundOf(const Round &round, const CourseMap &map, const std::string &tee,
                              const std::string &label);

// Rounding to the nearest tenth (half away from zero), as the rules round differentials
// and indexes.
double RoundToTenth(double value);

} // namespace zentrav

#endif
