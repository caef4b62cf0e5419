"""The exceptions that failed library calls raise."""

from __future__ import annotations

import errno as _errno
import os
import sys
from typing import List, Optional

from ._library import message_name, rounds_result_name


def _errno_of_windows_error(winerror: int) -> Optional[int]:
    # Python's own mapping of the system's codes, as OSError(..., winerror) makes it.
    if sys.platform != "win32":
        return None
    return OSError(None, "", None, winerror).errno


class ZentravError(OSError):
    """A library call did not succeed.

    An OSError: ``errno`` (and ``strerror``, and on Windows ``winerror``) is the system's
    error behind the failure where the system gave one (``EACCES`` for a port the user may
    not open, ``ENOENT`` for a missing file, ``EIO`` for a device that went away), else
    None; ``filename`` is the file or port concerned where there is one.

    Attributes:
        code: the result code the call returned (see ``ZentravComm.h``).
        name: its name in the library's message table, e.g. ``"FILE_NOT_EXIST"``; empty
            for a number without a name (a status number the device sent).
        operation: what was being done, e.g. ``"download"``.
        reason: where the call said only 0, what the library knows of why
            (``GetLastPortError``: 33 no reply in time, 34 a damaged reply, ...); else
            ``code``.
    """

    def __init__(self, operation: str, code: int, detail: str = "",
                 name: Optional[str] = None, *, errno: Optional[int] = None,
                 winerror: Optional[int] = None, filename: Optional[str] = None,
                 reason: Optional[int] = None) -> None:
        self.operation = operation
        self.code = code
        self.name = message_name(code) if name is None else name
        self.reason = code if reason is None else reason
        if errno is None and winerror:
            errno = _errno_of_windows_error(winerror)
        strerror = os.strerror(errno) if errno else None
        text = f"{operation} failed: {self.name or 'result'} ({code})"
        if detail:
            text += f": {detail}"
        if strerror and strerror.lower() not in text.lower():
            text += f": {strerror.lower()}"
            if errno == _errno.EACCES and operation.startswith("opening"):
                text += (" (on Linux join the dialout group: sudo usermod -aG dialout $USER,"
                         " then log in again)")
        self._text = text
        super().__init__(errno, strerror or text)
        self.filename = filename
        if winerror:
            self.winerror = winerror

    def __str__(self) -> str:
        return self._text


class ZentravFileNotFoundError(ZentravError, FileNotFoundError):
    """A file the call needed does not exist: a record file for ``convert``,
    ``record_entries``, ``log_points``, ``rounds``, ``scorecard`` and ``export_gpx`` alike.
    Both a ZentravError and a FileNotFoundError (``errno`` ``ENOENT``)."""


class ZentravTimeoutError(ZentravError, TimeoutError):
    """An operation was not done within the ``timeout=`` it was given, and was cancelled
    (``code`` 224, OPERATION_CANCELLED). Both a ZentravError and a TimeoutError."""


class RoundsError(ZentravError):
    """A call of the rounds library did not succeed; ``code`` is one of its
    ZENTRAV_ROUNDS_* result codes (see ``ZentravRounds.h``), ``name`` its name, e.g.
    ``"ZENTRAV_ROUNDS_UNKNOWN_ZONE"``."""

    def __init__(self, operation: str, code: int, detail: str = "", *,
                 errno: Optional[int] = None, filename: Optional[str] = None) -> None:
        super().__init__(operation, code, detail, rounds_result_name(code), errno=errno,
                         filename=filename)


class _RoundsFileNotFoundError(RoundsError, ZentravFileNotFoundError):
    """A record file of the rounds library that does not exist."""


def missing_file(operation: str, code: int, detail: str, path: str,
                 rounds: bool = False) -> ZentravError:
    """The one exception of a missing file, whatever call met it."""
    if rounds:
        return _RoundsFileNotFoundError(operation, code, detail, errno=_errno.ENOENT,
                                        filename=path)
    return ZentravFileNotFoundError(operation, code, detail, errno=_errno.ENOENT,
                                    filename=path)


def file_error(operation: str, code: int, detail: str, path: str, error: int,
               rounds: bool = False) -> ZentravError:
    """The exception of a file that cannot be read, with the system's error."""
    if error == _errno.ENOENT:
        return missing_file(operation, code, detail, path, rounds)
    if rounds:
        return RoundsError(operation, code, detail, errno=error or None, filename=path)
    return ZentravError(operation, code, detail, errno=error or None, filename=path)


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
