#include "rounds/strokes_gained.h"

#include <cmath>

#include "rounds/rounds.h"

namespace zentrav {

const char *SgCategoryName(SgCategory category) {
    switch (category) {
    case SgCategory::kOffTheTee:
        return "off the tee";
    case SgCategory::kApproach:
        return "approach";
    case SgCategory::kAroundTheGreen:
        return "around the green";
    case SgCategory::kPutting:
        return "putting";
    }
    return "approach";
}

const char *SgCategoryKey(SgCategory category) {
    switch (category) {
    case SgCategory::kOffTheTee:
        return "offTheTee";
    case SgCategory::kApproach:
        return "approach";
    case SgCategory::kAroundTheGreen:
        return "aroundTheGreen";
    case SgCategory::kPutting:
        return "putting";
    }
    return "approach";
}

namespace {

// The PGA Tour baseline of Mark Broadie, "Assessing Golfer Performance on the PGA TOUR"
// (Interfaces 42(2), 2012; from ShotLink 2003-2010): average strokes to hole out by
// distance in yards and lie, and on the green by distance in feet from his published
// putting averages ("Every Shot Counts", 2014). The 0 ft row is not his: a ball at the
// hole needs one stroke. The sand column is the bunker's, the recovery column is used
// for a ball played from water.
constexpr Baseline::Row kTee[] = {
    {100, 2.92}, {120, 2.99}, {140, 2.97}, {160, 2.99}, {180, 3.05}, {200, 3.12}, {220, 3.17},
    {240, 3.25}, {260, 3.45}, {280, 3.65}, {300, 3.71}, {320, 3.79}, {340, 3.86}, {360, 3.92},
    {380, 3.96}, {400, 3.99}, {420, 4.02}, {440, 4.08}, {460, 4.17}, {480, 4.28}, {500, 4.41},
    {520, 4.54}, {540, 4.65}, {560, 4.74}, {580, 4.79}, {600, 4.82},
};
constexpr Baseline::Row kFairway[] = {
    {10, 2.18},  {20, 2.40},  {30, 2.52},  {40, 2.60},  {50, 2.66},  {60, 2.70},  {70, 2.72},
    {80, 2.75},  {90, 2.77},  {100, 2.80}, {120, 2.85}, {140, 2.91}, {160, 2.98}, {180, 3.08},
    {200, 3.19}, {220, 3.32}, {240, 3.45}, {260, 3.58}, {280, 3.69}, {300, 3.78}, {320, 3.84},
    {340, 3.88}, {360, 3.95}, {380, 4.03}, {400, 4.11}, {420, 4.19}, {440, 4.27}, {460, 4.34},
    {480, 4.42}, {500, 4.50}, {520, 4.58}, {540, 4.66}, {560, 4.74}, {580, 4.82}, {600, 4.89},
};
constexpr Baseline::Row kRough[] = {
    {10, 2.34},  {20, 2.59},  {30, 2.70},  {40, 2.78},  {50, 2.87},  {60, 2.91},  {70, 2.93},
    {80, 2.96},  {90, 2.99},  {100, 3.02}, {120, 3.08}, {140, 3.15}, {160, 3.23}, {180, 3.31},
    {200, 3.42}, {220, 3.53}, {240, 3.64}, {260, 3.74}, {280, 3.83}, {300, 3.90}, {320, 3.95},
    {340, 4.02}, {360, 4.11}, {380, 4.21}, {400, 4.30}, {420, 4.40}, {440, 4.49}, {460, 4.58},
    {480, 4.68}, {500, 4.77}, {520, 4.87}, {540, 4.96}, {560, 5.06}, {580, 5.15}, {600, 5.25},
};
constexpr Baseline::Row kSand[] = {
    {10, 2.43},  {20, 2.53},  {30, 2.66},  {40, 2.82},  {50, 2.92},  {60, 3.15},  {70, 3.21},
    {80, 3.24},  {90, 3.24},  {100, 3.23}, {120, 3.21}, {140, 3.22}, {160, 3.28}, {180, 3.40},
    {200, 3.55}, {220, 3.70}, {240, 3.84}, {260, 3.93}, {280, 4.00}, {300, 4.04}, {320, 4.12},
    {340, 4.26}, {360, 4.41}, {380, 4.55}, {400, 4.69}, {420, 4.83}, {440, 4.97}, {460, 5.11},
    {480, 5.25}, {500, 5.40}, {520, 5.54}, {540, 5.68}, {560, 5.82}, {580, 5.96}, {600, 6.10},
};
constexpr Baseline::Row kRecovery[] = {
    {10, 3.45},  {20, 3.51},  {30, 3.57},  {40, 3.71},  {50, 3.79},  {60, 3.83},  {70, 3.84},
    {80, 3.84},  {90, 3.82},  {100, 3.80}, {120, 3.78}, {140, 3.80}, {160, 3.81}, {180, 3.82},
    {200, 3.87}, {220, 3.92}, {240, 3.97}, {260, 4.03}, {280, 4.10}, {300, 4.20}, {320, 4.31},
    {340, 4.44}, {360, 4.56}, {380, 4.66}, {400, 4.75}, {420, 4.84}, {440, 4.94}, {460, 5.03},
    {480, 5.13}, {500, 5.22}, {520, 5.32}, {540, 5.41}, {560, 5.51}, {580, 5.60}, {600, 5.70},
};
constexpr Baseline::Row kGreen[] = {
    {0, 1.00},  {3, 1.04},  {4, 1.13},  {5, 1.23},  {6, 1.34},  {7, 1.42},  {8, 1.50},  {9, 1.56},
    {10, 1.61}, {15, 1.78}, {20, 1.87}, {30, 1.98}, {40, 2.06}, {50, 2.14}, {60, 2.21}, {90, 2.40},
};

template <size_t N> constexpr int Rows(const Baseline::Row (&)[N]) {
    return static_cast<int>(N);
}

constexpr Baseline kBaselines[] = {
    {"pga-tour",
     "Mark Broadie, \"Assessing Golfer Performance on the PGA TOUR\", Interfaces 42(2), 2012 "
     "(off the green, yards); putting averages from Mark Broadie, \"Every Shot Counts\", 2014 "
     "(on the green, feet)",
     kTee, kFairway, kRough, kSand, kRecovery, kGreen, Rows(kTee), Rows(kFairway), Rows(kRough),
     Rows(kSand), Rows(kRecovery), Rows(kGreen)},
};

// Linear between rows; the first and last rows hold beyond the table's ends.
double Interpolate(const Baseline::Row *rows, int count, double distance) {
    if (distance <= rows[0].distance) {
        return rows[0].strokes;
    }
    for (int i = 1; i < count; ++i) {
        if (distance <= rows[i].distance) {
            const Baseline::Row &a = rows[i - 1], &b = rows[i];
            return a.strokes +
                   (b.strokes - a.strokes) * (distance - a.distance) / (b.distance - a.distance);
        }
    }
    return rows[count - 1].strokes;
}

} // namespace

std::optional<double> Baseline::expected(Lie lie, double metres) const {
    if (!std::isfinite(metres) || metres < 0) {
        return std::nullopt;
    }
    double yards = metres / kMetresPerYard;
    switch (lie) {
    case Lie::kTee:
        return Interpolate(tee, teeRows, yards);
    case Lie::kFairway:
        return Interpolate(fairway, fairwayRows, yards);
    case Lie::kRough:
        return Interpolate(rough, roughRows, yards);
    case Lie::kBunker:
        return Interpolate(sand, sandRows, yards);
    case Lie::kWater:
        return Interpolate(recovery, recoveryRows, yards);
    case Lie::kGreen:
        return Interpolate(green, greenRows, yards * 3);
    case Lie::kUnknown:
        break;
    }
    return std::nullopt;
}

const Baseline *FindBaseline(const std::string &name) {
    for (const Baseline &baseline : kBaselines) {
        if (name.empty() || name == baseline.name) {
            return &baseline;
        }
    }
    return nullptr;
}

std::vector<std::string> BaselineNames() {
    std::vector<std::string> names;
    for (const Baseline &baseline : kBaselines) {
        names.push_back(baseline.name);
    }
    return names;
}

SgCategory CategoryOf(Lie lie, double metres, int stroke, int par) {
    if (stroke == 1 && par >= 4) {
        return SgCategory::kOffTheTee;
    }
    if (lie == Lie::kGreen) {
        return SgCategory::kPutting;
    }
    return metres <= kAroundTheGreenMetres ? SgCategory::kAroundTheGreen : SgCategory::kApproach;
}

} // namespace zentrav
