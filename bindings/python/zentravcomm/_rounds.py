"""Rounds of golf in a record file, their scorecard and GPX, course maps and the analysis
of rounds over them, from the rounds library (``ZentravRounds.h``): the module cuts and
measures nothing itself, so its rounds and figures are the library's."""

from __future__ import annotations

import ctypes
import dataclasses
import datetime
import json as _json
import os
import contextlib
import threading
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from . import _library
from ._errors import MapError, RoundsError, file_error

OK = 0
CANNOT_OPEN = 2  # ZENTRAV_ROUNDS_CANNOT_OPEN
SCORECARD_TEXT = 0
SCORECARD_JSON = 1

PathLike = Union[str, "os.PathLike[str]", bytes]
#: A zone: "UTC", "local" or a name of the system's zone database ("Europe/Berlin"); a
#: zoneinfo.ZoneInfo is taken by its key. None is UTC.
Zone = Union[str, object, None]


def _moment(present: int, seconds: int) -> Optional[datetime.datetime]:
    if not present:
        return None
    try:
        return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    except (OverflowError, OSError, ValueError):
        return None


@dataclasses.dataclass(frozen=True)
class Shot:
    """One position (a stroke) of a hole, as ``zentrav summary --json`` shows it."""

    #: Index of the entry in the file, from 0 (``record_entries`` gives its raw fields).
    entry: int
    #: The sequence number the device recorded.
    stroke: int
    #: Aware, in UTC; None where the recorded time is impossible (before 2000).
    time: Optional[datetime.datetime]
    #: Degrees, north and east positive; None where the place is not on the earth.
    latitude: Optional[float]
    longitude: Optional[float]
    #: The device's validity value; fix says whether it means the receiver had a fix.
    valid: int
    fix: bool
    #: Metres to the next position of the hole (geodesic on WGS84); None for the hole's
    #: last position and where either end has no fix or is impossible.
    length: Optional[float]

    @property
    def problem(self) -> Optional[str]:
        """"impossible time", "impossible position", "no fix", or None."""
        if self.time is None:
            return "impossible time"
        if self.latitude is None:
            return "impossible position"
        return None if self.fix else "no fix"


@dataclasses.dataclass(frozen=True)
class Hole:
    """One hole of a round; a hole played again later in the round is a hole of its own."""

    number: int
    #: The highest sequence number of its positions.
    strokes: int
    shots: Tuple[Shot, ...]
    first_time: Optional[datetime.datetime]
    last_time: Optional[datetime.datetime]


@dataclasses.dataclass(frozen=True)
class LongestShot:
    hole: int
    metres: float


@dataclasses.dataclass(frozen=True)
class Round:
    """One round: a new one starts where the course changes, where the hole number falls
    below the previous entry's (but a round begun on a later hole than the first goes on
    from hole 18 to hole 1, once round the course), or after a pause of 6 hours or
    more."""

    #: From 1, in file order.
    number: int
    #: The course id the device recorded.
    course_id: int
    #: The first and last possible times of the round, aware, in UTC (None: none).
    start: Optional[datetime.datetime]
    end: Optional[datetime.datetime]
    #: In play order.
    holes: Tuple[Hole, ...]
    total_strokes: int
    #: The longest measured stroke 1 of its holes, or None.
    longest_first_shot: Optional[LongestShot]


def _c_text(value: Union[str, bytes], what: str) -> bytes:
    # The C side would end the text at a zero byte and read another file or zone.
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError(f"{what} holds a zero byte")
    return encoded


def _zone_text(zone: Zone) -> bytes:
    if zone is None:
        return b"UTC"
    key = getattr(zone, "key", zone)  # a zoneinfo.ZoneInfo
    if not isinstance(key, str):
        raise TypeError(f"a zone is a name such as 'Europe/Berlin', not {zone!r}")
    return _c_text(key, "the zone")


def _text(data: bytes) -> str:
    # The scorecard is ASCII but for the file's name, which stays as it was given.
    return data.decode("utf-8", errors="surrogateescape")


class _Handle:
    """A handle of the rounds library that several threads may use at once; close waits for
    the calls under way. Subclasses name the call that frees it."""

    _closer = ""
    _what = "handle"

    def _start(self) -> None:
        self._lib = _library.rounds_library()
        self._handle = ctypes.c_void_p()
        self._users = threading.Condition()
        self._active = 0

    @contextlib.contextmanager
    def _using(self) -> Iterator[ctypes.c_void_p]:
        with self._users:
            if not self._handle:
                raise ValueError(f"the {self._what} is closed")
            self._active += 1
        try:
            yield self._handle
        finally:
            with self._users:
                self._active -= 1
                self._users.notify_all()

    def close(self) -> None:
        """Frees the library's handle; calls under way on other threads end first."""
        with self._users:
            handle, self._handle = self._handle, ctypes.c_void_p()
            self._users.wait_for(lambda: self._active == 0)
        if handle:
            getattr(self._lib, self._closer)(handle)

    @property
    def closed(self) -> bool:
        return not self._handle

    def __enter__(self):  # type: ignore[no-untyped-def]
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) and hasattr(self, "_lib"):
            self.close()


class RecordRounds(_Handle):
    """The rounds of one record file, read whole when opened (``ZentravRoundsOpenFile``).

    A sequence of Round (``len``, index, iteration); ``entries``, ``end_marker`` and
    ``trailing_bytes`` tell how the file ended. Close it (or use ``with``) to free the
    library's handle. A file that ends without the end marker, or with a part of an entry,
    is read up to its last whole entry.

    Raises RoundsError: ZENTRAV_ROUNDS_CANNOT_OPEN for a missing file or one that is not a
    regular file, ZENTRAV_ROUNDS_READ_ERROR, ZENTRAV_ROUNDS_TOO_MANY_ENTRIES (more than
    1,000,000 entries: no record file)."""

    _closer = "ZentravRoundsClose"
    _what = "record file's rounds"

    def __init__(self, path: PathLike) -> None:
        self._start()
        self.name = os.fsdecode(path)
        result = self._lib.ZentravRoundsOpenFile(_c_text(path, "the record file's path"),
                                                 ctypes.byref(self._handle))
        if result != OK:
            detail = f"cannot read the record file {self.name!r}"
            if result == CANNOT_OPEN:
                # The library says only that it could not open it; the system says why.
                try:
                    os.stat(os.fsencode(path))
                    error = 0
                except OSError as stat_error:
                    error = stat_error.errno
                raise file_error("reading rounds", result, detail, self.name, error, rounds=True)
            raise RoundsError("reading rounds", result, detail)
        self._read_counts()

    @classmethod
    def from_bytes(cls, data: bytes, name: str = "") -> "RecordRounds":
        """The rounds of a record file's bytes in memory; ``name`` is the name the
        scorecard shows."""
        self = cls.__new__(cls)
        self._start()
        self.name = name
        data = bytes(data)
        result = self._lib.ZentravRoundsOpenMemory(data, len(data), ctypes.byref(self._handle))
        if result != OK:
            raise RoundsError("reading rounds", result, "of the bytes given")
        self._read_counts()
        return self

    def _read_counts(self) -> None:
        #: Whole entries read (the end marker not counted).
        self.entries = int(self._lib.ZentravRoundsEntries(self._handle))
        #: True when the entries ended at the end marker.
        self.end_marker = bool(self._lib.ZentravRoundsEndMarker(self._handle))
        #: Bytes of a partial entry at the end of a file without end marker.
        self.trailing_bytes = int(self._lib.ZentravRoundsTrailingBytes(self._handle))
        self._count = int(self._lib.ZentravRoundsCount(self._handle))

    def __enter__(self) -> "RecordRounds":
        return self

    def __len__(self) -> int:
        return self._count

    def __getitem__(self, index: int) -> Round:
        if not isinstance(index, int):
            raise TypeError("rounds are indexed by number, from 0")
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("round index out of range")
        with self._using() as handle:
            return self._round(handle, index)

    def __iter__(self) -> Iterator[Round]:
        for index in range(self._count):
            yield self[index]

    def _round(self, handle: ctypes.c_void_p, index: int) -> Round:
        lib = self._lib
        info = _library.ZentravRoundInfo()
        self._check(lib.ZentravRoundsGetRound(handle, index, ctypes.byref(info)))
        holes = []
        hole_info = _library.ZentravHoleInfo()
        shot_info = _library.ZentravShotInfo()
        for h in range(info.holeCount):
            self._check(lib.ZentravRoundsGetHole(handle, index, h, ctypes.byref(hole_info)))
            shots = []
            for s in range(hole_info.shotCount):
                self._check(lib.ZentravRoundsGetShot(handle, index, h, s,
                                                     ctypes.byref(shot_info)))
                shots.append(Shot(
                    entry=shot_info.entry,
                    stroke=shot_info.stroke,
                    time=_moment(shot_info.timeOk, shot_info.time),
                    latitude=shot_info.latitude if shot_info.placeOk else None,
                    longitude=shot_info.longitude if shot_info.placeOk else None,
                    valid=shot_info.valid,
                    fix=bool(shot_info.fix),
                    length=shot_info.metres if shot_info.hasLength else None))
            holes.append(Hole(hole_info.number, hole_info.strokes, tuple(shots),
                              _moment(hole_info.hasFirstTime, hole_info.firstTime),
                              _moment(hole_info.hasLastTime, hole_info.lastTime)))
        longest = (LongestShot(info.longestFirstShotHole, info.longestFirstShotMetres)
                   if info.hasLongestFirstShot else None)
        return Round(info.number, info.courseId, _moment(info.hasStart, info.start),
                     _moment(info.hasEnd, info.end), tuple(holes), info.totalStrokes, longest)

    @staticmethod
    def _check(result: int) -> None:
        if result != OK:
            raise RoundsError("reading rounds", result)

    def scorecard(self, zone: Zone = "UTC", json: bool = False,
                  name: Optional[str] = None) -> str:
        """The scorecard: the text of ``zentrav summary --tz ZONE FILE`` (its JSON
        document with ``json=True``), ``name`` (default: the path as given) showing as
        the file's name. Raises RoundsError ZENTRAV_ROUNDS_UNKNOWN_ZONE for a zone the
        system does not know."""
        shown = self.name if name is None else name
        shown_text, zone_text = _c_text(shown, "the name"), _zone_text(zone)
        text = ctypes.c_void_p()
        length = ctypes.c_size_t()
        with self._using() as handle:
            result = self._lib.ZentravRoundsScorecardAlloc(
                handle, SCORECARD_JSON if json else SCORECARD_TEXT,
                shown_text, zone_text, ctypes.byref(text), ctypes.byref(length))
        try:
            if result != OK:
                raise RoundsError("scorecard", result,
                                  f"zone {zone_text.decode()!r}, file {shown!r}")
            return _text(ctypes.string_at(text.value, length.value))
        finally:
            self._lib.ZentravRoundsFree(text)

    def analysis(self, index: int, course_map: Optional["CourseMap"] = None,
                 baseline: Optional[str] = None, zone: Zone = None) -> Dict[str, Any]:
        """The analysis of round ``index`` (from 0) over ``course_map`` (None: no map, so
        no lies and nothing that needs them), as ``ZentravRoundsAnalysisJson`` gives it:
        per shot its lie, distance to the hole, distance gained and strokes gained; per
        hole putts, greenInRegulation, fairwayHit, proximityMetres, upAndDown, sandSave
        and strokes gained by category; "totals" for the round. ``baseline`` names the
        strokes-gained baseline (None: "pga-tour"); times are in ``zone`` (None: the map's
        time zone, else UTC). Raises RoundsError: ZENTRAV_ROUNDS_BAD_ARGUMENT for an index
        out of range, ZENTRAV_ROUNDS_UNKNOWN_BASELINE, ZENTRAV_ROUNDS_UNKNOWN_ZONE."""
        if not isinstance(index, int) or index < 0:
            raise IndexError("round index out of range")
        baseline_text = None if baseline is None else _c_text(baseline, "the baseline")
        zone_text = None if zone is None else _zone_text(zone)
        text = ctypes.c_void_p()
        with contextlib.ExitStack() as stack:
            handle = stack.enter_context(self._using())
            map_handle = (stack.enter_context(course_map._using())
                          if course_map is not None else None)
            result = self._lib.ZentravRoundsAnalysisJson(
                handle, index, map_handle, baseline_text, zone_text, ctypes.byref(text), None)
        return _document(self._lib, result, text, "analysis")

    def export_gpx(self, out: PathLike, zone: Zone = "UTC") -> None:
        """Writes a GPX 1.1 document of the rounds to ``out``, as ``zentrav convert
        --gpx`` does: a waypoint per stroke, a track per round (named with its date in
        ``zone``), a segment per hole. ``out`` appears only when complete (a temporary
        file beside it, renamed over it): on a failure it is as it was. A folder, a device
        or a FIFO is refused (ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE); a symbolic link is
        replaced by the file."""
        target, zone_text = _c_text(out, "the GPX file's path"), _zone_text(zone)
        with self._using() as handle:
            result = self._lib.ZentravRoundsWriteGpx(handle, zone_text, target)
        if result != OK:
            raise RoundsError("GPX export", result,
                              f"{os.fsdecode(target)!r} is as it was")


def rounds(path: PathLike) -> List[Round]:
    """The rounds of the record file ``path``, cut by the rounds library as ``zentrav
    summary`` cuts them. Raises RoundsError (see RecordRounds)."""
    with RecordRounds(path) as record:
        return list(record)


def scorecard(path: PathLike, zone: Zone = "UTC", json: bool = False,
              name: Optional[str] = None) -> str:
    """The text of ``zentrav summary --tz ZONE PATH`` (``json=True``: of ``--json``)."""
    with RecordRounds(path) as record:
        return record.scorecard(zone, json, name)


def export_gpx(path: PathLike, out: PathLike, zone: Zone = "UTC") -> None:
    """Writes what ``zentrav convert --gpx --tz ZONE PATH OUT`` writes."""
    with RecordRounds(path) as record:
        record.export_gpx(out, zone)


def _document(lib: ctypes.CDLL, result: int, text: ctypes.c_void_p,
              operation: str) -> Dict[str, Any]:
    try:
        if result != OK:
            raise RoundsError(operation, result)
        return _json.loads(ctypes.string_at(text.value).decode("utf-8"))
    finally:
        lib.ZentravRoundsFree(text)


class CourseMap(_Handle):
    """The map of one course, read from an OpenStreetMap file (XML ``.osm`` or
    ``.osm.pbf``) by ``ZentravCourseMapOpenFile``: per hole its par, stroke index, tees,
    green, fairways, rough, bunkers, water and pin where mapped. ``course`` names the
    course of a file that holds several (ASCII case ignored).

    A map is refused whole, never half read (MapError says what and where): no holes, a
    hole without a green or par, a hole number twice, an area not closed or crossing
    itself, coordinates out of range, a file that is not OSM, damaged, cut short or larger
    than 128 MiB. Close it (or use ``with``) to free the library's handle."""

    _closer = "ZentravCourseMapClose"
    _what = "course map"

    def __init__(self, path: PathLike, course: Optional[str] = None) -> None:
        self._start()
        path_text = _c_text(path, "the map's path")
        course_text = None if course is None else _c_text(course, "the course's name")
        problem = ctypes.c_void_p()
        result = self._lib.ZentravCourseMapOpenFile(path_text, course_text,
                                                    ctypes.byref(self._handle),
                                                    ctypes.byref(problem))
        if result == CANNOT_OPEN:
            # A missing or unreadable file, as every call of the module says it: the
            # system says why.
            self._lib.ZentravRoundsFree(problem)
            try:
                os.stat(path_text)
                error = 0
            except OSError as stat_error:
                error = stat_error.errno
            name = os.fsdecode(path)
            raise file_error("reading the course map", result, f"cannot read the map {name!r}",
                             name, error, rounds=True)
        self._check_open(result, problem)

    @classmethod
    def from_bytes(cls, data: bytes, course: Optional[str] = None) -> "CourseMap":
        """The map of an OpenStreetMap file's bytes in memory."""
        self = cls.__new__(cls)
        self._start()
        data = bytes(data)
        course_text = None if course is None else _c_text(course, "the course's name")
        problem = ctypes.c_void_p()
        result = self._lib.ZentravCourseMapOpenMemory(data, len(data), course_text,
                                                      ctypes.byref(self._handle),
                                                      ctypes.byref(problem))
        self._check_open(result, problem)
        return self

    def _check_open(self, result: int, problem: ctypes.c_void_p) -> None:
        if result == OK:
            return
        refusal: Dict[str, Any] = {}
        if problem.value:
            try:
                refusal = _json.loads(ctypes.string_at(problem.value).decode("utf-8"))
            finally:
                self._lib.ZentravRoundsFree(problem)
        raise MapError(result, refusal.get("status", ""), refusal.get("what", ""),
                       refusal.get("where"), refusal.get("courses"))

    def info(self) -> Dict[str, Any]:
        """The map as read (``ZentravCourseMapJson``): name, source, timeZone, par, holes
        (hole, par, strokeIndex, source, lengthMetres, pin and how many areas of each
        kind), features and tees."""
        text = ctypes.c_void_p()
        with self._using() as handle:
            result = self._lib.ZentravCourseMapJson(handle, ctypes.byref(text), None)
        return _document(self._lib, result, text, "course map")

    def set_tees(self, name: str, course_rating: float, slope_rating: float,
                 front: Optional[Tuple[float, float]] = None,
                 back: Optional[Tuple[float, float]] = None) -> None:
        """Adds (or replaces) the ratings of the tees ``name``: the 18-hole course rating
        and slope rating, and (course rating, slope rating) of each nine where rated.
        Raises RoundsError ZENTRAV_ROUNDS_BAD_ARGUMENT for a rating out of range."""
        ratings = _library.ZentravTeeRatings()
        ratings.name = _c_text(name, "the tees' name")
        ratings.courseRating = course_rating
        ratings.slopeRating = slope_rating
        if front is not None:
            ratings.hasFront = 1
            ratings.frontCourseRating, ratings.frontSlopeRating = front
        if back is not None:
            ratings.hasBack = 1
            ratings.backCourseRating, ratings.backSlopeRating = back
        with self._using() as handle:
            result = self._lib.ZentravCourseMapSetTees(handle, ctypes.byref(ratings))
        if result != OK:
            raise RoundsError("tee ratings", result, f"tees {name!r}")

    def set_time_zone(self, zone: Zone) -> None:
        """The course's zone, the default of the analysis of its rounds (None: none)."""
        zone_text = None if zone is None else _zone_text(zone)
        with self._using() as handle:
            result = self._lib.ZentravCourseMapSetTimeZone(handle, zone_text)
        if result != OK:
            raise RoundsError("course time zone", result, f"{zone!r}")

    def __enter__(self) -> "CourseMap":
        return self


def handicap_index(
        played: Iterable[Tuple[RecordRounds, int, CourseMap, str]]) -> Dict[str, Any]:
    """The handicap index by the World Handicap System (its Rules of Handicapping, 2024
    edition) after the rounds ``played``, each (record, round index, course map, tees),
    in the order they were played, as ``ZentravRoundsHandicapJson`` gives it: rules,
    handicapIndex (None when there is none, "why" says why), differentials, lowestUsed,
    adjustment and per round its scores, ratings, differential and whether it was used."""
    entries = list(played)
    array = (_library.ZentravHandicapRound * max(len(entries), 1))()
    names = []
    with contextlib.ExitStack() as stack:
        for slot, (record, index, course_map, tees) in zip(array, entries):
            if not isinstance(index, int) or not 0 <= index < len(record):
                raise IndexError("round index out of range")
            names.append(_c_text(tees, "the tees' name"))
            slot.rounds = stack.enter_context(record._using())
            slot.round = index
            slot.map = stack.enter_context(course_map._using())
            slot.tees = names[-1]
        lib = _library.rounds_library()
        text = ctypes.c_void_p()
        result = lib.ZentravRoundsHandicapJson(array, len(entries), ctypes.byref(text), None)
    return _document(lib, result, text, "handicap index")
