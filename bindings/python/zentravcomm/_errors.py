"""The exception that every failed library call raises."""

from __future__ import annotations

from typing import List, Optional

from ._library import message_name, rounds_result_name


class ZentravError(Exception):
    """A library call did not succeed.

    Attributes:
        code: the result code the call returned (see ``ZentravComm.h``).
        name: its name in the library's message table, e.g. ``"FILE_NOT_EXIST"``; empty
            for a number without a name (a status number the device sent).
        operation: what was being done, e.g. ``"download"``.
    """

    def __init__(self, operation: str, code: int, detail: str = "",
                 name: Optional[str] = None) -> None:
        self.operation = operation
        self.code = code
        self.name = message_name(code) if name is None else name
        text = f"{operation} failed: {self.name or 'result'} ({code})"
        if detail:
            text += f": {detail}"
        super().__init__(text)


class RoundsError(ZentravError):
    """A call of the rounds library did not succeed; ``code`` is one of its
    ZENTRAV_ROUNDS_* result codes (see ``ZentravRounds.h``), ``name`` its name, e.g.
    ``"ZENTRAV_ROUNDS_UNKNOWN_ZONE"``."""

    def __init__(self, operation: str, code: int, detail: str = "") -> None:
        super().__init__(operation, code, detail, rounds_result_name(code))


class MapError(RoundsError):
    """A course map was refused, whole: ``code`` one of ZENTRAV_ROUNDS_*, and what the
    library said of it. Attributes: ``status`` ("invalid", "damaged", "not OSM", ...),
    ``what`` ("hole 7 has no green: ..."), ``where`` ("way 12 at 36.568600,-121.949600",
    "line 12, column 4", or None) and ``courses`` (the names of the file's courses)."""

    def __init__(self, code: int, status: str = "", what: str = "",
                 where: Optional[str] = None, courses: Optional[List[str]] = None) -> None:
        self.status = status
        self.what = what
        self.where = where
        self.courses = list(courses or [])
        detail = what + (f" ({where})" if where else "")
        super().__init__("reading the course map", code, detail)
