// Where a ball lies when it is struck.
#ifndef ZENTRAV_ROUNDS_LIE_H
#define ZENTRAV_ROUNDS_LIE_H

namespace zentrav {

enum class Lie { kUnknown, kTee, kFairway, kRough, kBunker, kWater, kGreen };

// "unknown", "tee", "fairway", "rough", "bunker", "water", "green".
inline const char *LieName(Lie lie) {
    switch (lie) {
    case Lie::kTee:
        return "tee";
    case Lie::kFairway:
        return "fairway";
    case Lie::kRough:
        return "rough";
    case Lie::kBunker:
        return "bunker";
    case Lie::kWater:
        return "water";
    case Lie::kGreen:
        return "green";
    case Lie::kUnknown:
        break;
    }
    return "unknown";
}

} // namespace zentrav

#endif
