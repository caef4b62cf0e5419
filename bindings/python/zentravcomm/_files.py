"""Record files and logger logs: conversions and readers. No device is involved."""

from __future__ import annotations

import ctypes
import datetime
import enum
import os
import shutil
import stat
import tempfile
from typing import Iterator, NamedTuple, Optional, Union

from . import _library
from ._errors import ZentravError, file_error
from ._library import crt, lib

API_SUCCESS = 1
FILE_NOT_EXIST = 32
FAMILY = 0
ENTRY_SIZE = ctypes.sizeof(_library.DevRecordEntry)
# What ParseLogData returns (ZentravComm.h), and the marker type of a format change.
LOG_DATA_RECORD = 0
LOG_MARKER_RECORD = 1
LOG_MARKER_FORMAT_CHANGE = 2

PathLike = Union[str, "os.PathLike[str]", bytes]


class Kind(enum.IntEnum):
    """What ConvertBinFile makes of a record file."""

    CSV = 0
    KML = 1


def convert(path: PathLike, out: PathLike, kind: Union[Kind, str, int] = Kind.CSV) -> None:
    """Converts the record file ``path`` into ``out`` as ``kind``: ``"csv"`` or ``"kml"``
    (or Kind.CSV, Kind.KML). Local times follow the process's time zone.

    ``out`` appears only when complete: the conversion goes to a temporary file beside it,
    renamed into place on success (an existing file keeps its permissions), so a failure
    leaves an existing ``out`` as it was. A character device or a FIFO (``/dev/stdout``)
    is written, never replaced; a folder or another kind of file is refused.

    Raises ZentravError: code 32 (FILE_NOT_EXIST) when the record file is missing
    (ZentravFileNotFoundError, as for every call that misses its file) or not a regular
    file, or ``out`` cannot be written there (the message names the path, ``errno`` tells
    why), 96 (ConvertBinFile_FAIL) when the record file could not be read or the output
    not written whole. Blocks until the file is converted."""
    if isinstance(kind, str):
        try:
            kind = Kind[kind.upper()]
        except KeyError:
            raise ValueError(f"unknown conversion kind {kind!r} (csv or kml)") from None
    kind = Kind(kind)
    operation = f"conversion to {kind.name}"
    source, target = os.fsencode(path), os.fsencode(out)
    try:
        source_mode = os.stat(source).st_mode
    except OSError as error:
        raise file_error(operation, FILE_NOT_EXIST,
                         f"cannot read the record file {os.fsdecode(source)!r}",
                         os.fsdecode(source), error.errno) from None
    if not stat.S_ISREG(source_mode):
        raise ZentravError(operation, FILE_NOT_EXIST,
                           f"the record file {os.fsdecode(source)!r} is not a regular file")
    output = _PendingOutput(target, operation)
    try:
        result = lib.ConvertBinFile(int(kind), source, output.temporary, FAMILY)
        if result != API_SUCCESS:
            raise ZentravError(operation, result,
                               f"{os.fsdecode(source)} -> {os.fsdecode(target)}; "
                               f"{os.fsdecode(target)!r} is unchanged")
        output.commit()
    finally:
        output.discard()


def _umask() -> int:
    # Read where the system tells it: setting it to learn it would race other threads.
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except OSError:
        pass
    umask = os.umask(0o022)
    os.umask(umask)
    return umask


class _PendingOutput:
    """An output that appears under its name only when complete, as the tool's outputs do."""

    def __init__(self, path: bytes, operation: str) -> None:
        self.operation = operation
        self.shown = os.fsdecode(path)
        # A symbolic link stays; the file it points to is replaced.
        self.destination = os.path.realpath(path)
        self.mode: Optional[int] = None
        self.stream = False
        try:
            existing = os.stat(self.destination)
        except FileNotFoundError:
            existing = None
        except OSError as error:
            raise self._refused(error.strerror, error.errno) from None
        if existing is not None:
            if stat.S_ISCHR(existing.st_mode) or stat.S_ISFIFO(existing.st_mode):
                self.stream = True
            elif not stat.S_ISREG(existing.st_mode):
                what = "a folder" if stat.S_ISDIR(existing.st_mode) else "not a regular file"
                raise self._refused(f"it is {what}")
            else:
                self.mode = stat.S_IMODE(existing.st_mode)
        folder = None if self.stream else os.path.dirname(self.destination) or b"."
        name = os.path.basename(self.destination)
        try:
            handle, self.temporary = tempfile.mkstemp(
                prefix=b"." + name + b".", suffix=b".tmp", dir=folder)
        except OSError as error:
            raise self._refused(error.strerror, error.errno) from None
        os.close(handle)

    def _refused(self, why: str, error: int = 0) -> ZentravError:
        return ZentravError(self.operation, FILE_NOT_EXIST,
                            f"cannot write {self.shown!r}: {why}; nothing was written",
                            errno=error or None, filename=self.shown)

    def commit(self) -> None:
        try:
            if self.stream:
                with open(self.temporary, "rb") as source, open(self.destination, "wb") as sink:
                    shutil.copyfileobj(source, sink)
                return
            if self.mode is None:
                self.mode = 0o666 & ~_umask()
            os.chmod(self.temporary, self.mode)
            os.replace(self.temporary, self.destination)
        except OSError as error:
            raise self._refused(error.strerror, error.errno) from None

    def discard(self) -> None:
        try:
            os.unlink(self.temporary)
        except FileNotFoundError:
            pass


class _CFile:
    """A C stream (FILE *) for the library's stream functions."""

    def __init__(self, path: PathLike, operation: str) -> None:
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            # fopen would end the name there and read another file.
            raise ValueError("embedded null byte in the path")
        self.stream = crt.fopen(encoded, b"rb")
        if not self.stream:
            error = ctypes.get_errno() or 2
            name = os.fsdecode(encoded)
            raise file_error(operation, FILE_NOT_EXIST, f"cannot read {name!r}", name, error)

    def close(self) -> None:
        if self.stream:
            crt.fclose(self.stream)
            self.stream = None

    def __enter__(self) -> "_CFile":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()


class RecordEntry(NamedTuple):
    """One entry of a downloaded record file."""

    #: Seconds since 1970-01-01 UTC.
    time: int
    #: Degrees, north positive.
    latitude: float
    #: Degrees, east positive.
    longitude: float
    valid: int
    course_id: int
    hole_no: int
    seq: int
    strokes: int

    @property
    def utc(self) -> datetime.datetime:
        """The time as an aware datetime in UTC."""
        return datetime.datetime.fromtimestamp(self.time, datetime.timezone.utc)


def record_entries(path: PathLike) -> Iterator[RecordEntry]:
    """Yields the entries of a record file in file order, read by the library
    (``ReadLogInfoM22Series``). The entries end at the first one whose time is 0xFFFFFFFF
    or at the end of the file; a last entry shorter than 24 bytes is left out, as the
    conversions do. The file stays open until the iterator is exhausted or closed."""
    with _CFile(path, "reading the record file") as file:
        entry = _library.DevRecordEntry()
        while True:
            before = crt.ftell(file.stream)
            ctypes.memset(ctypes.byref(entry), 0, ENTRY_SIZE)
            lib.ReadLogInfoM22Series(file.stream, ctypes.byref(entry), FAMILY)
            if crt.ftell(file.stream) - before < ENTRY_SIZE or entry.time == -1:
                return
            yield RecordEntry(entry.time, entry.latitude, entry.longitude, entry.valid,
                              entry.courseId, entry.holeNo, entry.seq, entry.strokes)


class LogPoint(NamedTuple):
    """One data record of a GPS logger log."""

    #: Byte offset of the record in the log.
    offset: int
    #: Format mask in force for it.
    format_mask: int
    #: Seconds since 1970-01-01 UTC.
    time: int
    #: Validity flags.
    valid: int
    latitude: float
    longitude: float
    #: Metres.
    height: float
    #: km/h.
    speed: float
    #: Degrees.
    heading: float
    #: Dilutions of precision, times 100.
    pdop: int
    hdop: int
    vdop: int
    satellites_used: int
    distance: float

    @property
    def utc(self) -> datetime.datetime:
        """The time as an aware datetime in UTC."""
        return datetime.datetime.fromtimestamp(self.time, datetime.timezone.utc)


def log_points(path: PathLike) -> Iterator[LogPoint]:
    """Yields the data records of a GPS logger's binary log, sector by sector, read by the
    library as ZentravComm.h tells a host to walk a log: ``IsSectValid`` for each sector's
    header, then ``ParseLogData`` from the end of the header, applying format changes
    (markers of type 2), until the end of the written log, a record that is not valid, or
    the end of the sector. Sectors with an invalid or erased header are skipped."""
    sector_size = _library.header_macro("ZENTRAV_SECTOR_SIZE")
    with _CFile(path, "reading the logger log") as file:
        size = os.path.getsize(os.fsencode(path))
        point = _library.LogPointRecord()
        mask = ctypes.c_uint32(0)
        for sector in range(0, size, sector_size):
            # A valid header leaves the stream at its end, where the records begin.
            if not lib.IsSectValid(file.stream, sector, ctypes.byref(mask)):
                continue
            ctypes.memset(ctypes.byref(point), 0, ctypes.sizeof(point))
            point.formatMask = mask.value
            end = sector + sector_size
            while True:
                before = crt.ftell(file.stream)
                if before < 0 or before >= end:
                    break
                kind = lib.ParseLogData(file.stream, ctypes.byref(point))
                if kind == LOG_DATA_RECORD:
                    yield LogPoint(before, point.formatMask, point.time, point.valid,
                                   point.latitude, point.longitude, point.height, point.speed,
                                   point.heading, point.pdop, point.hdop, point.vdop,
                                   point.satellitesUsed, point.distance)
                elif kind == LOG_MARKER_RECORD:
                    if point.markerType == LOG_MARKER_FORMAT_CHANGE:
                        point.formatMask = point.markerValue
                else:
                    break
                if crt.ftell(file.stream) <= before:
                    break
