#include "sql_columns.h"

#include <cmath>
#include <limits>
#include <optional>

namespace zentrav::store {

namespace {

// A coordinate as the positions table keeps it. A device's NaN is no place, like any value
// outside the earth's range; SQLite would take it for NULL, so it is kept as infinity
// (the round's entries keep the recorded bytes).
double StoredCoordinate(double degrees) {
    return std::isnan(degrees) ? std::numeric_limits<double>::infinity() : degrees;
}

void BindText(SqlStatement &statement, int index, const std::string &text) {
    if (text.empty()) {
        statement.bindNull(index);
    } else {
        statement.bind(index, text);
    }
}

// A derived figure that is not a number is not known.
void BindFigure(SqlStatement &statement, int index, const std::optional<double> &value) {
    if (value && std::isfinite(*value)) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

void BindFlag(SqlStatement &statement, int index, const std::optional<bool> &value) {
    if (value) {
        statement.bind(index, *value ? 1 : 0);
    } else {
        statement.bindNull(index);
    }
}

std::optional<int> ReadOptionalInt(SqlStatement &statement, int column) {
    return statement.isNull(column)
               ? std::nullopt
               : std::optional<int>(static_cast<int>(statement.integer(column)));
}

std::optional<bool> ReadFlag(SqlStatement &statement, int column) {
    return statement.isNull(column) ? std::nullopt
                                    : std::optional<bool>(statement.integer(column) != 0);
}

} // namespace

// Columns of one field each, by the field's kind.
#define ZS_INT(Row, name, field)                                                                   \
    Column<Row> {                                                                                  \
        name,                                                                                      \
            [](SqlStatement &s, int i, const Row &r) {                                             \
                s.bind(i, static_cast<int64_t>(r.field));                                          \
            },                                                                                     \
            [](SqlStatement &s, int c, Row &r) {                                                   \
                r.field = static_cast<decltype(r.field)>(s.integer(c));                            \
            }                                                                                      \
    }
#define ZS_OPTIONAL_INT(Row, name, field)                                                          \
    Column<Row> {                                                                                  \
        name, [](SqlStatement &s, int i, const Row &r) { s.bind(i, r.field); },                    \
            [](SqlStatement &s, int c, Row &r) { r.field = ReadOptionalInt(s, c); }                \
    }
#define ZS_FIGURE(Row, name, field)                                                                \
    Column<Row> {                                                                                  \
        name, [](SqlStatement &s, int i, const Row &r) { BindFigure(s, i, r.field); },             \
            [](SqlStatement &s, int c, Row &r) { r.field = s.optionalReal(c); }                    \
    }
#define ZS_FLAG(Row, name, field)                                                                  \
    Column<Row> {                                                                                  \
        name, [](SqlStatement &s, int i, const Row &r) { BindFlag(s, i, r.field); },               \
            [](SqlStatement &s, int c, Row &r) { r.field = ReadFlag(s, c); }                       \
    }
#define ZS_TEXT(Row, name, field)                                                                  \
    Column<Row> {                                                                                  \
        name, [](SqlStatement &s, int i, const Row &r) { BindText(s, i, r.field); },               \
            [](SqlStatement &s, int c, Row &r) { r.field = s.text(c); }                            \
    }

const Columns<PositionRow> &PositionColumns() {
    static const Columns<PositionRow> columns = {
        ZS_INT(PositionRow, "time", time),
        {"latitude",
         [](SqlStatement &s, int i, const PositionRow &p) {
             s.bind(i, StoredCoordinate(p.latitude));
         },
         [](SqlStatement &s, int c, PositionRow &p) { p.latitude = s.real(c); }},
        {"longitude",
         [](SqlStatement &s, int i, const PositionRow &p) {
             s.bind(i, StoredCoordinate(p.longitude));
         },
         [](SqlStatement &s, int c, PositionRow &p) { p.longitude = s.real(c); }},
        ZS_INT(PositionRow, "valid", valid),
        ZS_INT(PositionRow, "hole", hole),
        ZS_INT(PositionRow, "seq", seq),
        ZS_INT(PositionRow, "strokes", strokes),
        {"shot_metres",
         [](SqlStatement &s, int i, const PositionRow &p) { s.bind(i, p.shotMetres); },
         [](SqlStatement &s, int c, PositionRow &p) { p.shotMetres = s.optionalReal(c); }},
        ZS_TEXT(PositionRow, "lie", lie),
        ZS_TEXT(PositionRow, "excluded", excluded),
        ZS_FIGURE(PositionRow, "to_hole_metres", toHoleMetres),
        ZS_FIGURE(PositionRow, "gained_metres", gainedMetres),
        ZS_OPTIONAL_INT(PositionRow, "strokes_taken", strokesTaken),
        ZS_FIGURE(PositionRow, "expected_strokes", expectedStrokes),
        ZS_FIGURE(PositionRow, "strokes_gained", strokesGained),
        ZS_TEXT(PositionRow, "category", category),
    };
    return columns;
}

const Columns<HoleFigures> &HoleFigureColumns() {
    static const Columns<HoleFigures> columns = {
        ZS_TEXT(HoleFigures, "hole_reference", holeReference),
        ZS_OPTIONAL_INT(HoleFigures, "putts", putts),
        ZS_FLAG(HoleFigures, "green_in_regulation", greenInRegulation),
        ZS_FLAG(HoleFigures, "fairway_hit", fairwayHit),
        ZS_FIGURE(HoleFigures, "proximity_metres", proximityMetres),
        ZS_FLAG(HoleFigures, "up_and_down", upAndDown),
        ZS_FLAG(HoleFigures, "sand_save", sandSave),
        ZS_FIGURE(HoleFigures, "sg_off_the_tee", gained.offTheTee),
        ZS_FIGURE(HoleFigures, "sg_approach", gained.approach),
        ZS_FIGURE(HoleFigures, "sg_around_the_green", gained.aroundTheGreen),
        ZS_FIGURE(HoleFigures, "sg_putting", gained.putting),
        ZS_INT(HoleFigures, "sg_measured", gained.measured),
        ZS_INT(HoleFigures, "sg_unmeasured", gained.unmeasured),
        ZS_INT(HoleFigures, "excluded_positions", excludedPositions),
    };
    return columns;
}

const Columns<RoundFigures> &RoundFigureColumns() {
    static const Columns<RoundFigures> columns = {
        ZS_INT(RoundFigures, "derivation", derivation),
        {"map_hash", [](SqlStatement &s, int i, const RoundFigures &r) { s.bind(i, r.mapHash); },
         [](SqlStatement &s, int c, RoundFigures &r) { r.mapHash = s.optionalInteger(c); }},
        ZS_INT(RoundFigures, "holes_with_par", holesWithPar),
        ZS_INT(RoundFigures, "par_of_holes", parOfThoseHoles),
        ZS_INT(RoundFigures, "strokes_on_holes", strokesOnThoseHoles),
        ZS_INT(RoundFigures, "eagles_or_better", eaglesOrBetter),
        ZS_INT(RoundFigures, "birdies", birdies),
        ZS_INT(RoundFigures, "pars", pars),
        ZS_INT(RoundFigures, "bogeys", bogeys),
        ZS_INT(RoundFigures, "double_bogeys_or_worse", doubleBogeysOrWorse),
        ZS_OPTIONAL_INT(RoundFigures, "front_strokes", frontStrokes),
        ZS_OPTIONAL_INT(RoundFigures, "front_par", frontPar),
        ZS_OPTIONAL_INT(RoundFigures, "back_strokes", backStrokes),
        ZS_OPTIONAL_INT(RoundFigures, "back_par", backPar),
        ZS_INT(RoundFigures, "par3_holes", par3Holes),
        ZS_INT(RoundFigures, "par3_strokes", par3Strokes),
        ZS_INT(RoundFigures, "par4_holes", par4Holes),
        ZS_INT(RoundFigures, "par4_strokes", par4Strokes),
        ZS_INT(RoundFigures, "par5_holes", par5Holes),
        ZS_INT(RoundFigures, "par5_strokes", par5Strokes),
        ZS_INT(RoundFigures, "mapped_holes", mappedHoles),
        ZS_INT(RoundFigures, "putts", putts),
        ZS_INT(RoundFigures, "putt_holes", puttHoles),
        ZS_INT(RoundFigures, "putts_on_greens_hit", puttsOnGreensHit),
        ZS_INT(RoundFigures, "greens_hit", greensHit),
        ZS_INT(RoundFigures, "greens_of", greensOf),
        ZS_INT(RoundFigures, "fairways_hit", fairwaysHit),
        ZS_INT(RoundFigures, "fairways_of", fairwaysOf),
        ZS_INT(RoundFigures, "up_and_downs_made", upAndDownsMade),
        ZS_INT(RoundFigures, "up_and_downs_of", upAndDownsOf),
        ZS_INT(RoundFigures, "sand_saves_made", sandSavesMade),
        ZS_INT(RoundFigures, "sand_saves_of", sandSavesOf),
        ZS_FIGURE(RoundFigures, "proximity_metres", proximityMetres),
        ZS_INT(RoundFigures, "proximity_holes", proximityHoles),
        ZS_FIGURE(RoundFigures, "sg_off_the_tee", gained.offTheTee),
        ZS_FIGURE(RoundFigures, "sg_approach", gained.approach),
        ZS_FIGURE(RoundFigures, "sg_around_the_green", gained.aroundTheGreen),
        ZS_FIGURE(RoundFigures, "sg_putting", gained.putting),
        ZS_INT(RoundFigures, "sg_measured", gained.measured),
        ZS_INT(RoundFigures, "sg_unmeasured", gained.unmeasured),
        ZS_INT(RoundFigures, "excluded_positions", excludedPositions),
    };
    return columns;
}

#undef ZS_INT
#undef ZS_OPTIONAL_INT
#undef ZS_FIGURE
#undef ZS_FLAG
#undef ZS_TEXT

} // namespace zentrav::store
