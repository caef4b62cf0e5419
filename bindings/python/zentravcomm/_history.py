"""The history store that ``zentrav sync`` and ``zentrav import`` keep, read back.

Reads the SQLite file with Python's own sqlite3 module, read-only, and gives the same
rounds, scorecards and statistics as ``zentrav rounds --json``, ``rounds show --json``
and ``stats --json`` (times in UTC). docs/store.md describes the file.

    from zentravcomm import History

    with History() as history:              # or History("rounds.db")
        for round in history.rounds():
            print(round["id"], round["date"], round["totalStrokes"], round["toPar"])
        print(history.stats(course=1001)["averageStrokes"])
"""

from __future__ import annotations

import datetime
import os
import sqlite3
import sys
from typing import Any, Dict, List, Optional

APPLICATION_ID = 0x5A545256  # "ZTRV"
SCHEMA_VERSION = 3
EARLIEST_PLAUSIBLE_TIME = 946684800  # 2000-01-01: earlier times are the device's blanks
METRES_PER_YARD = 0.9144


class StoreError(Exception):
    """The file is not a history store this module can read (or cannot be opened)."""


def default_location() -> str:
    """$ZENTRAV_STORE, else $XDG_DATA_HOME/zentrav/rounds.db, else
    ~/.local/share/zentrav/rounds.db (%LOCALAPPDATA%\\zentrav\\rounds.db on Windows)."""
    chosen = os.environ.get("ZENTRAV_STORE")
    if chosen:
        return chosen
    if sys.platform == "win32":
        return os.path.join(os.environ.get("LOCALAPPDATA", "."), "zentrav", "rounds.db")
    base = os.environ.get("XDG_DATA_HOME", "")
    if not base.startswith("/"):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "zentrav", "rounds.db")


def _time(seconds: Optional[int]) -> Optional[str]:
    if seconds is None:
        return None
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat()


def _date(seconds: Optional[int]) -> Optional[str]:
    if seconds is None:
        return None
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).date().isoformat()


def _rounded(value: Optional[float], decimals: int) -> Optional[float]:
    # As the tool writes them: the value its text with `decimals` places reads.
    return None if value is None else float(f"{value:.{decimals}f}")


_ROUND_COLUMNS = """
    r.id, r.course_id, c.name, r.start_time, r.end_time, r.holes_played, r.strokes,
    (SELECT CASE WHEN count(ch.par) = r.holes_played THEN sum(ch.par) END FROM holes h
       LEFT JOIN course_holes ch ON ch.course_id = r.course_id AND ch.hole = h.hole
       WHERE h.round_id = r.id),
    d.serial, d.model, {player}"""


class History:
    """A history store, opened read-only. A file that is not one, or of a newer schema
    than this module knows, raises StoreError."""

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = path or default_location()
        if not os.path.isfile(self.path):
            raise StoreError(f"{self.path}: no such history store")
        try:
            self._db = sqlite3.connect(f"file:{self.path}?mode=ro", uri=True)
            application = self._db.execute("PRAGMA application_id").fetchone()[0]
            version = self._db.execute("PRAGMA user_version").fetchone()[0]
        except sqlite3.DatabaseError as error:
            raise StoreError(f"{self.path}: {error}") from error
        if application != APPLICATION_ID:
            self._db.close()
            raise StoreError(f"{self.path} is not a zentrav history store")
        # Schema 3 named the player of a round; an older store, read as it is, names none.
        self._columns = _ROUND_COLUMNS.format(player="r.player" if version >= 3 else "NULL")
        if version > SCHEMA_VERSION:
            self._db.close()
            raise StoreError(f"{self.path} has schema version {version}, newer than this "
                             f"module knows ({SCHEMA_VERSION})")

    def close(self) -> None:
        self._db.close()

    def __enter__(self) -> "History":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def _chosen(self, course: Optional[int], last: Optional[int],
                player: Optional[str] = None):
        where, parameters = [], []
        if course is not None:
            where.append("r.course_id = ?")
            parameters.append(course)
        if player is not None:
            where.append("r.player = ?")
            parameters.append(player)
        if last is not None:
            inner = "SELECT r.id FROM rounds r"
            if course is not None or player is not None:
                inner += " WHERE " + " AND ".join(where)
                parameters.extend(parameters[:])
            inner += (" ORDER BY coalesce(r.start_time, r.first_entry_time) DESC, r.id DESC"
                      " LIMIT ?")
            parameters.append(last)
            where.append(f"r.id IN ({inner})")
        return (" WHERE " + " AND ".join(where)) if where else "", parameters

    def rounds(self, course: Optional[int] = None, last: Optional[int] = None,
               player: Optional[str] = None) -> List[Dict[str, Any]]:
        """The kept rounds, oldest first, as ``zentrav rounds --json`` lists them."""
        where, parameters = self._chosen(course, last, player)
        rows = self._db.execute(
            f"SELECT {self._columns} FROM rounds r JOIN devices d ON d.id = r.device_id"
            f" LEFT JOIN courses c ON c.course_id = r.course_id{where}"
            " ORDER BY coalesce(r.start_time, r.first_entry_time), r.id", parameters)
        return [self._round(row) for row in rows]

    @staticmethod
    def _round(row) -> Dict[str, Any]:
        (identifier, course, name, start, end, holes, strokes, par, serial, model, player) = row
        return {
            "id": identifier,
            "date": _date(start),
            "start": _time(start),
            "end": _time(end),
            "courseId": course,
            "course": name,
            "holesPlayed": holes,
            "totalStrokes": strokes,
            "par": par,
            "toPar": None if par is None else strokes - par,
            "device": {"serial": serial, "model": model},
            "player": player,
        }

    def scorecard(self, identifier: int) -> Dict[str, Any]:
        """One round with its holes and shots, as ``zentrav rounds show --json`` gives it;
        KeyError when the store has no such round."""
        row = self._db.execute(
            f"SELECT {self._columns} FROM rounds r JOIN devices d ON d.id = r.device_id"
            " LEFT JOIN courses c ON c.course_id = r.course_id WHERE r.id = ?",
            (identifier,)).fetchone()
        if row is None:
            raise KeyError(identifier)
        card = self._round(row)
        holes = []
        longest = None
        for order, hole, strokes, first, last, first_shot, par in self._db.execute(
                "SELECT h.play_order, h.hole, h.strokes, h.first_time, h.last_time,"
                " h.first_shot_metres, ch.par FROM holes h JOIN rounds r ON r.id = h.round_id"
                " LEFT JOIN course_holes ch ON ch.course_id = r.course_id AND ch.hole = h.hole"
                " WHERE h.round_id = ? ORDER BY h.play_order", (identifier,)):
            shots = []
            for seq, time, latitude, longitude, valid, metres in self._db.execute(
                    "SELECT seq, time, latitude, longitude, valid, shot_metres FROM positions"
                    " WHERE round_id = ? AND play_order = ? ORDER BY entry",
                    (identifier, order)):
                time_ok = time >= EARLIEST_PLAUSIBLE_TIME
                place_ok = abs(latitude) <= 90 and abs(longitude) <= 180
                problem = ("impossible time" if not time_ok else
                           "impossible position" if not place_ok else
                           None if valid else "no fix")
                shots.append({
                    "stroke": seq,
                    "time": _time(time) if time_ok else None,
                    "latitude": _rounded(latitude, 6) if place_ok else None,
                    "longitude": _rounded(longitude, 6) if place_ok else None,
                    "valid": valid,
                    "fix": valid != 0,
                    "metres": _rounded(metres, 1),
                    "yards": None if metres is None else _rounded(metres / METRES_PER_YARD, 1),
                    "problem": problem,
                })
            if first_shot is not None and (longest is None or first_shot > longest[1]):
                longest = (hole, first_shot)
            holes.append({"hole": hole, "par": par, "strokes": strokes,
                          "firstTime": _time(first), "lastTime": _time(last), "shots": shots})
        card["longestFirstShot"] = None if longest is None else {
            "metres": _rounded(longest[1], 1),
            "yards": _rounded(longest[1] / METRES_PER_YARD, 1),
            "hole": longest[0],
        }
        card["holes"] = holes
        return card

    def stats(self, course: Optional[int] = None, last: Optional[int] = None,
              player: Optional[str] = None) -> Dict[str, Any]:
        """The statistics of ``zentrav stats --json``: rounds, best and average strokes and
        score against par, strokes per hole, per hole the average strokes and first shots,
        and the trend of the last ten rounds."""
        chosen = self.rounds(course, last, player)
        strokes = sum(r["totalStrokes"] for r in chosen)
        holes_played = sum(r["holesPlayed"] for r in chosen)
        to_par = [r["toPar"] for r in chosen if r["toPar"] is not None]
        where, parameters = self._chosen(course, last, player)
        par = ("(SELECT par FROM course_holes WHERE course_id = ? AND hole = h.hole)"
               if course is not None else "NULL")
        holes = [{
            "hole": hole,
            "par": hole_par,
            "played": played,
            "averageStrokes": _rounded(average, 2),
            "averageFirstShotMetres": _rounded(first_average, 1),
            "longestFirstShotMetres": _rounded(first_longest, 1),
        } for hole, played, average, first_average, first_longest, hole_par in self._db.execute(
            "SELECT h.hole, count(*), avg(h.strokes), avg(h.first_shot_metres),"
            f" max(h.first_shot_metres), {par} FROM holes h JOIN rounds r ON r.id = h.round_id"
            f"{where} GROUP BY h.hole ORDER BY h.hole",
            ([course] if course is not None else []) + parameters)]
        return {
            "rounds": len(chosen),
            "holesPlayed": holes_played,
            "totalStrokes": strokes,
            "bestStrokes": min((r["totalStrokes"] for r in chosen), default=None),
            "averageStrokes": _rounded(strokes / len(chosen), 2) if chosen else None,
            "roundsWithPar": len(to_par),
            "bestToPar": min(to_par, default=None),
            "averageToPar": _rounded(sum(to_par) / len(to_par), 2) if to_par else None,
            "strokesPerHole": _rounded(strokes / holes_played, 2) if holes_played else None,
            "holes": holes,
            "trend": [{"id": r["id"], "date": r["date"], "totalStrokes": r["totalStrokes"],
                       "toPar": r["toPar"]} for r in chosen[-10:]],
        }
