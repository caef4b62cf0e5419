#include "history/rows.h"

#include <utility>

#include "history/analysis.h"
#include "rounds/strokes_gained.h"

namespace zentrav::history {

namespace {

store::PositionRow PositionRowOf(const Position &position) {
    store::PositionRow row;
    row.time = static_cast<int32_t>(position.time);
    row.latitude = position.latitude;
    row.longitude = position.longitude;
    row.valid = position.valid;
    row.hole = position.hole;
    row.seq = position.seq;
    row.strokes = position.strokes;
    row.shotMetres = position.shotMetres;
    return row;
}

store::RoundRow RowOf(const Round &round, const std::string &bytes, int64_t areaOffset) {
    store::RoundRow row;
    row.courseId = round.courseId;
    row.startTime = round.startTime;
    row.endTime = round.endTime;
    row.strokes = round.totalStrokes;
    row.holesPlayed = static_cast<int>(round.holes.size());
    long first = -1, last = -1;
    for (const Hole &hole : round.holes) {
        store::HoleRow h;
        h.hole = hole.number;
        h.strokes = hole.strokes;
        h.firstTime = hole.firstTime;
        h.lastTime = hole.lastTime;
        h.firstShotMetres = FirstShotMetres(hole);
        for (const Position &position : hole.positions) {
            if (first < 0) {
                first = position.entry;
                row.firstEntryTime = static_cast<int32_t>(position.time);
            }
            last = position.entry;
            h.positions.push_back(PositionRowOf(position));
        }
        row.holes.push_back(std::move(h));
    }
    row.entries = bytes.substr(static_cast<size_t>(first) * kRecordEntrySize,
                               static_cast<size_t>(last - first + 1) * kRecordEntrySize);
    row.areaOffset =
        areaOffset < 0 ? -1 : areaOffset + first * static_cast<int64_t>(kRecordEntrySize);
    return row;
}

} // namespace

std::optional<double> FirstShotMetres(const Hole &hole) {
    for (const Position &position : hole.positions) {
        if (position.seq == 1 && position.shotMetres) {
            return position.shotMetres;
        }
    }
    return std::nullopt;
}

CutRecords CutRows(const std::string &bytes, int64_t areaOffset) {
    std::vector<store::RoundRow> rows;
    CutRecords result =
        CutRows(bytes, areaOffset, [&rows](const store::RoundRow &row) { rows.push_back(row); });
    if (result.status == ReadStatus::kOk) {
        result.rounds = std::move(rows);
    }
    return result;
}

CutRecords CutRows(const std::string &bytes, int64_t areaOffset,
                   const std::function<void(const store::RoundRow &)> &take) {
    RecordRounds counts;
    CutRecords result;
    result.status = ReadRounds(
        bytes.data(), bytes.size(),
        [&](const Round &round) { take(RowOf(round, bytes, areaOffset)); }, counts);
    result.entries = counts.entries;
    result.endMarker = counts.endMarker;
    result.trailingBytes = counts.trailingBytes;
    return result;
}

KeptRound KeptRoundOf(store::RoundRow row) {
    KeptRound kept;
    ReportRound &report = kept.round;
    report.round = RoundOfEntries(row.entries);
    report.round.number = static_cast<int>(row.id);
    report.round.courseId = row.courseId;
    report.context.id = row.id;
    report.context.courseName = row.courseName;
    for (const store::HoleRow &hole : row.holes) {
        if (hole.par) {
            report.context.pars[hole.hole] = *hole.par;
        }
    }
    report.context.analysis = AnalyseKept(
        report.round, row.course ? MapOfCourse(*row.course) : nullptr, *FindBaseline(""));
    // Every view draws the round over the map its figures were derived on.
    report.map = report.context.analysis->map;
    kept.row = std::move(row);
    return kept;
}

std::map<int, HolePlaces> CoursePlaces(const store::Course &course) {
    std::map<int, HolePlaces> places;
    for (const store::CourseHole &hole : course.holes) {
        HolePlaces place;
        if (hole.teeLatitude && hole.teeLongitude) {
            place.tee = GeoPoint{*hole.teeLatitude, *hole.teeLongitude};
        }
        if (hole.greenLatitude && hole.greenLongitude) {
            place.green = GeoPoint{*hole.greenLatitude, *hole.greenLongitude};
        }
        if (place.tee || place.green) {
            places[hole.hole] = place;
        }
    }
    return places;
}

void AddCoursePlaces(KeptRound &kept, const std::vector<store::Course> &courses) {
    for (const store::Course &course : courses) {
        if (course.courseId == kept.row.courseId) {
            kept.round.context.places = CoursePlaces(course);
        }
    }
}

} // namespace zentrav::history
