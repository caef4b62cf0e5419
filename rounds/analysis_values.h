// The parts of the analysis documents (analysis_json.h) as JSON values, for the history's
// documents that show a kept round with its analysis: the same fields, written once.
#ifndef ZENTRAV_ROUNDS_ANALYSIS_VALUES_H
#define ZENTRAV_ROUNDS_ANALYSIS_VALUES_H

#include <nlohmann/json.hpp>

#include "rounds/shot_analysis.h"
#include "rounds/strokes_gained.h"

namespace zentrav {

// A shot: stroke, entry, place, excluded, lie, toHoleMetres, gainedMetres, strokesTaken,
// expectedStrokes, strokesGained, category.
nlohmann::ordered_json ShotAnalysisValue(const ShotFacts &shot);
// A hole: hole, par, strokeIndex, toPar, strokes, holeReference, putts, ..., shots.
nlohmann::ordered_json HoleAnalysisValue(const HoleFacts &hole);
// A round's totals.
nlohmann::ordered_json RoundTotalsValue(const RoundFacts &facts);
// {"name", "source"}.
nlohmann::ordered_json BaselineValue(const Baseline &baseline);

} // namespace zentrav

#endif
