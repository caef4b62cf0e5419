"""Loading of the ZentravComm libraries and the C declarations the module uses."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from typing import Optional

#: Environment variable naming the library file to load instead of the installed one.
LIBRARY_ENVIRONMENT_VARIABLE = "ZENTRAVCOMM_LIBRARY"
#: The same for the rounds library (ZentravRounds.h).
ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE = "ZENTRAVROUNDS_LIBRARY"
#: The same for the history store's library (zentrav_store.h).
STORE_LIBRARY_ENVIRONMENT_VARIABLE = "ZENTRAVSTORE_LIBRARY"

SONAME = "ZentravComm.dll" if sys.platform == "win32" else "libZentravComm.so.1"
ROUNDS_SONAME = "ZentravRounds.dll" if sys.platform == "win32" else "libZentravRounds.so.1"
STORE_SONAME = "ZentravStore.dll" if sys.platform == "win32" else "libZentravStore.so.1"

# Values of macros of ZentravComm.h that a host needs and the library has no symbol for
# (ctypes sees no macro), by their names in the header; the tests compare them with it.
_HEADER_MACROS = {
    "ZENTRAV_SECTOR_SIZE": 65536,  # a logger log's sector, its header included
}


def header_macro(name: str) -> int:
    """The value of the macro `name` of ZentravComm.h."""
    return _HEADER_MACROS[name]

#: Number of names in mMessageStr (result codes 0 to 209).
MESSAGE_COUNT = 210
PORT_SLOT_COUNT = 64
MAX_COM_NUMBER = 256

if sys.platform == "win32":
    PortHandle = ctypes.c_void_p
    INVALID_HANDLE: Optional[int] = ctypes.c_void_p(-1).value
else:
    PortHandle = ctypes.c_int
    INVALID_HANDLE = -1


class DeviceInfoRecord(ctypes.Structure):
    """DeviceInfoRecord of the header (3632 bytes); the NMEA area is kept as bytes."""

    _fields_ = [
        ("infoText", ctypes.c_char * 128),
        ("identityText1", ctypes.c_char * 128),
        ("identityText2", ctypes.c_char * 128),
        ("identityValue", ctypes.c_uint32),
        ("settingsOut0", ctypes.c_char * 20),
        ("settingsOut1", ctypes.c_char * 26),
        ("reserved434", ctypes.c_uint8 * 210),
        ("identityText3", ctypes.c_char * 128),
        ("settingsIn0", ctypes.c_char * 20),
        ("settingsIn1", ctypes.c_char * 26),
        ("reserved818", ctypes.c_uint8 * 2),
        ("logSize", ctypes.c_uint32),
        ("logSectors", ctypes.c_uint32),
        ("replyAddress", ctypes.c_uint32),
        ("logValue10", ctypes.c_uint32),
        ("logValue3", ctypes.c_int32),
        ("logValue4", ctypes.c_int32),
        ("logValue5", ctypes.c_int32),
        ("logValue2", ctypes.c_uint32),
        ("reserved852", ctypes.c_uint8 * 12),
        ("logValue6", ctypes.c_uint32),
        ("logValue1", ctypes.c_uint32),
        ("logValue9", ctypes.c_uint32),
        ("ackCommand", ctypes.c_int32),
        ("ackSubCommand", ctypes.c_int32),
        ("ackFlag", ctypes.c_int32),
        ("nmeaRates", ctypes.c_int32 * 8),
        ("reserved920", ctypes.c_uint8 * 4),
        ("releaseText1", ctypes.c_char * 128),
        ("releaseText2", ctypes.c_char * 128),
        ("releaseText3", ctypes.c_char * 128),
        ("releaseText4", ctypes.c_char * 128),
        ("replyCommand", ctypes.c_int32),
        ("replySubCommand", ctypes.c_int32),
        ("replyStatus", ctypes.c_int32),
        ("nmeaKind", ctypes.c_int32),
        ("reserved1452", ctypes.c_uint8 * 4),
        ("nmeaArea", ctypes.c_uint8 * 120),
        ("downloadFile", ctypes.c_uint32),
        ("replyData", ctypes.c_uint8 * 2048),
        ("reserved3628", ctypes.c_uint8 * 4),
    ]


class DevRecordEntry(ctypes.Structure):
    """One entry of a record file (24 bytes)."""

    _fields_ = [
        ("time", ctypes.c_int32),
        ("latitude", ctypes.c_float),
        ("longitude", ctypes.c_float),
        ("valid", ctypes.c_uint8),
        ("reserved", ctypes.c_uint8 * 3),
        ("courseId", ctypes.c_int32),
        ("holeNo", ctypes.c_uint8),
        ("seq", ctypes.c_uint8),
        ("strokes", ctypes.c_uint16),
    ]


class LogSatellite(ctypes.Structure):
    _fields_ = [
        ("number", ctypes.c_uint8),
        ("inUse", ctypes.c_uint8),
        ("count", ctypes.c_uint16),
        ("elevation", ctypes.c_int16),
        ("azimuth", ctypes.c_int16),
        ("snr", ctypes.c_int16),
    ]


class LogPointRecord(ctypes.Structure):
    """One logger record as ParseLogData reads it (392 bytes). At offset 8 a data record
    has its validity flags (valid, raw17, milliseconds, raw7) and a marker its type and
    value (markerType, markerValue): both views are given as fields."""

    _fields_ = [
        ("byteCount", ctypes.c_uint32),
        ("formatMask", ctypes.c_uint32),
        ("markerType", ctypes.c_uint32),
        ("markerValue", ctypes.c_uint32),
        ("pdop", ctypes.c_int16),
        ("hdop", ctypes.c_int16),
        ("vdop", ctypes.c_int16),
        ("reserved22", ctypes.c_uint16),
        ("height", ctypes.c_float),
        ("speed", ctypes.c_float),
        ("heading", ctypes.c_float),
        ("raw8", ctypes.c_uint32),
        ("time", ctypes.c_uint32),
        ("satelliteCountRaw", ctypes.c_uint8),
        ("satellitesUsed", ctypes.c_uint8),
        ("reserved46", ctypes.c_uint16),
        ("latitude", ctypes.c_double),
        ("longitude", ctypes.c_double),
        ("distance", ctypes.c_double),
        ("satellites", LogSatellite * 32),
    ]

    @property
    def valid(self) -> int:
        """Validity flags of a data record (the low 16 bits at offset 8, signed)."""
        return ctypes.c_int16(self.markerType & 0xFFFF).value


for _record, _size in ((DeviceInfoRecord, 3632), (DevRecordEntry, 24), (LogPointRecord, 392)):
    assert ctypes.sizeof(_record) == _size, _record.__name__
assert DeviceInfoRecord.logSize.offset == 820 and DeviceInfoRecord.replyData.offset == 1580
assert DeviceInfoRecord.identityText3.offset == 644 and DeviceInfoRecord.settingsIn1.offset == 792
assert LogPointRecord.time.offset == 40 and LogPointRecord.latitude.offset == 48

ProgressCallback = ctypes.CFUNCTYPE(None, ctypes.c_int)
#: ZentravPortProgress and ZentravPortPump: a slot's callbacks with the host's context.
PortProgress = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)
PortPump = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int)

#: Results beyond mMessageStr (ZentravComm.h).
OPERATION_CANCELLED = 224


class ZentravRoundInfo(ctypes.Structure):
    _fields_ = [
        ("number", ctypes.c_int),
        ("courseId", ctypes.c_int32),
        ("hasStart", ctypes.c_int),
        ("start", ctypes.c_int64),
        ("hasEnd", ctypes.c_int),
        ("end", ctypes.c_int64),
        ("holeCount", ctypes.c_size_t),
        ("totalStrokes", ctypes.c_int),
        ("hasLongestFirstShot", ctypes.c_int),
        ("longestFirstShotHole", ctypes.c_int),
        ("longestFirstShotMetres", ctypes.c_double),
    ]


class ZentravTeeRatings(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("courseRating", ctypes.c_double),
        ("slopeRating", ctypes.c_double),
        ("hasFront", ctypes.c_int),
        ("frontCourseRating", ctypes.c_double),
        ("frontSlopeRating", ctypes.c_double),
        ("hasBack", ctypes.c_int),
        ("backCourseRating", ctypes.c_double),
        ("backSlopeRating", ctypes.c_double),
    ]


class ZentravHandicapRound(ctypes.Structure):
    _fields_ = [
        ("rounds", ctypes.c_void_p),
        ("round", ctypes.c_size_t),
        ("map", ctypes.c_void_p),
        ("tees", ctypes.c_char_p),
    ]


class ZentravHoleInfo(ctypes.Structure):
    _fields_ = [
        ("number", ctypes.c_int),
        ("strokes", ctypes.c_int),
        ("shotCount", ctypes.c_size_t),
        ("hasFirstTime", ctypes.c_int),
        ("firstTime", ctypes.c_int64),
        ("hasLastTime", ctypes.c_int),
        ("lastTime", ctypes.c_int64),
    ]


class ZentravShotInfo(ctypes.Structure):
    _fields_ = [
        ("entry", ctypes.c_long),
        ("stroke", ctypes.c_int),
        ("time", ctypes.c_int64),
        ("latitude", ctypes.c_double),
        ("longitude", ctypes.c_double),
        ("valid", ctypes.c_int),
        ("fix", ctypes.c_int),
        ("timeOk", ctypes.c_int),
        ("placeOk", ctypes.c_int),
        ("hasLength", ctypes.c_int),
        ("metres", ctypes.c_double),
    ]


def _installed_path() -> Optional[str]:
    """The library beside which this module was installed (cmake --install), if any."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    path = os.path.normpath(os.path.join(os.path.dirname(__file__), _installed.LIBRARY_PATH))
    return path if os.path.exists(path) else None


#: The file the device library was loaded from, when it was loaded by its path.
loaded_from: Optional[str] = None


def _load() -> ctypes.CDLL:
    global loaded_from
    chosen = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if chosen:
        loaded_from = chosen
        return ctypes.CDLL(chosen)
    installed = _installed_path()
    if installed:
        loaded_from = installed
        return ctypes.CDLL(installed)
    # The platform's own rules: the dynamic loader's search on POSIX (LD_LIBRARY_PATH, the
    # loader cache, the system folders), the DLL search order on Windows.
    try:
        return ctypes.CDLL(SONAME)
    except OSError as error:
        found = ctypes.util.find_library("ZentravComm")
        if found:
            return ctypes.CDLL(found)
        raise OSError(
            f"cannot load {SONAME} ({error}); install the library or set "
            f"{LIBRARY_ENVIRONMENT_VARIABLE} to its path"
        ) from error


def _declared(library: ctypes.CDLL, table: dict) -> ctypes.CDLL:
    """The library with the result and argument types of its functions in `table`
    (name: (result, [arguments]))."""
    for name, (result, arguments) in table.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def _load_c_runtime() -> ctypes.CDLL:
    """The C library whose FILE streams the library's stream functions take."""
    if sys.platform == "win32":
        return ctypes.CDLL("msvcrt", use_errno=True)  # the DLL imports msvcrt.dll
    return ctypes.CDLL(None, use_errno=True)


def _declare(lib: ctypes.CDLL, crt: ctypes.CDLL) -> None:
    c_int, c_uint, c_bool, c_char_p, c_void_p = (
        ctypes.c_int, ctypes.c_uint, ctypes.c_bool, ctypes.c_char_p, ctypes.c_void_p)
    handle_p = ctypes.POINTER(PortHandle)
    table = {
        "ComportWrapEnumComList": (c_int, [ctypes.POINTER(ctypes.c_ushort), ctypes.POINTER(ctypes.c_ushort)]),
        "ComportWrapConnect": (c_int, [c_int, c_int, c_bool, handle_p]),
        "ComportWrapConnectPath": (c_int, [c_char_p, c_int, c_bool, handle_p]),
        "ComportWrapDisconnect": (c_int, [PortHandle]),
        "RegisterCallback": (None, [ProgressCallback]),
        "UnregisterCallback": (None, []),
        "RegisterPortCallback": (c_int, [c_int, PortProgress, c_void_p]),
        "UnregisterPortCallback": (c_int, [c_int]),
        "RegisterPortMessagePump": (c_int, [c_int, PortPump, c_void_p]),
        "UnregisterPortMessagePump": (c_int, [c_int]),
        "CancelPortOperation": (c_int, [c_int]),
        "GetLastPortError": (c_int, [c_int, ctypes.POINTER(c_int)]),
        "GetResultText": (c_char_p, [c_int]),
        "ComportWrapLastError": (c_int, []),
        "SkippedRepliesM22Series": (ctypes.c_uint32, [c_int]),
        "ReadDevSetting": (c_int, [c_int, PortHandle, c_int, ctypes.POINTER(DeviceInfoRecord)]),
        "WriteDevSetting": (c_int, [c_int, PortHandle, c_int, ctypes.POINTER(DeviceInfoRecord)]),
        "AskDeviceInfo": (c_int, [c_int, PortHandle, c_int, ctypes.POINTER(DeviceInfoRecord)]),
        "DonwloadDevRecordM22Zentrav": (c_int, [c_int, PortHandle, c_int, c_char_p]),
        "DownloadDevRecordRangeM22Zentrav": (
            c_int, [c_int, PortHandle, c_int, c_char_p, ctypes.c_uint32, ctypes.c_uint32]),
        "ConvertBinFile": (c_int, [c_int, c_char_p, c_char_p, c_int]),
        "ReadLogInfoM22Series": (None, [c_void_p, ctypes.POINTER(DevRecordEntry), c_int]),
        "IsSectValid": (c_bool, [c_void_p, c_int, ctypes.POINTER(ctypes.c_uint32)]),
        "ParseLogData": (c_uint, [c_void_p, ctypes.POINTER(LogPointRecord)]),
    }
    _declared(lib, table)
    for name, result, arguments in (
        ("fopen", c_void_p, [c_char_p, c_char_p]),
        ("fclose", c_int, [c_void_p]),
        ("ftell", ctypes.c_long, [c_void_p]),
    ):
        function = getattr(crt, name)
        function.restype = result
        function.argtypes = arguments


lib = _load()
crt = _load_c_runtime()
_declare(lib, crt)
_messages = (ctypes.c_char_p * MESSAGE_COUNT).in_dll(lib, "mMessageStr")


def message_name(code: int) -> str:
    """The name mMessageStr gives a result code ("" for numbers without a name)."""
    if 0 <= code < MESSAGE_COUNT:
        name = _messages[code]
        return name.decode("ascii") if name else ""
    if code == OPERATION_CANCELLED:
        return "OPERATION_CANCELLED"
    return ""


def result_text(code: int) -> str:
    """What a result code means, in words (GetResultText)."""
    return lib.GetResultText(code).decode("ascii")


_rounds_lib: Optional[ctypes.CDLL] = None
_rounds_lock = threading.Lock()


def _load_beside(variable: str, soname: str, name: str) -> ctypes.CDLL:
    """A library of the tree: the file `variable` names, else the one beside the device
    library it is built and installed with (it then links to the very library loaded
    above: the loader knows it by its name), else the platform's search."""
    chosen = os.environ.get(variable)
    if chosen:
        return ctypes.CDLL(chosen)
    if loaded_from:
        beside = os.path.join(os.path.dirname(os.path.abspath(loaded_from)), soname)
        if os.path.exists(beside):
            return ctypes.CDLL(beside)
    try:
        return ctypes.CDLL(soname)
    except OSError as error:
        found = ctypes.util.find_library(name)
        if found:
            return ctypes.CDLL(found)
        raise OSError(
            f"cannot load {soname} ({error}); install it beside {SONAME} or set "
            f"{variable} to its path"
        ) from error


def _load_rounds() -> ctypes.CDLL:
    return _load_beside(ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE, ROUNDS_SONAME, "ZentravRounds")


def rounds_library() -> ctypes.CDLL:
    """The rounds library, loaded at its first use: a host of the device calls alone needs
    none."""
    global _rounds_lib
    with _rounds_lock:
        if _rounds_lib is None:
            library = _load_rounds()
            c_int, c_char_p, c_void_p, c_size_t = (
                ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t)
            handle_p = ctypes.POINTER(c_void_p)
            table = {
                "ZentravRoundsResultText": (c_char_p, [c_int]),
                "ZentravRoundsOpenFile": (c_int, [c_char_p, handle_p]),
                "ZentravRoundsOpenMemory": (c_int, [c_void_p, c_size_t, handle_p]),
                "ZentravRoundsClose": (None, [c_void_p]),
                "ZentravRoundsEntries": (ctypes.c_long, [c_void_p]),
                "ZentravRoundsEndMarker": (c_int, [c_void_p]),
                "ZentravRoundsTrailingBytes": (ctypes.c_long, [c_void_p]),
                "ZentravRoundsCount": (c_size_t, [c_void_p]),
                "ZentravRoundsGetRound": (
                    c_int, [c_void_p, c_size_t, ctypes.POINTER(ZentravRoundInfo)]),
                "ZentravRoundsGetHole": (
                    c_int, [c_void_p, c_size_t, c_size_t, ctypes.POINTER(ZentravHoleInfo)]),
                "ZentravRoundsGetShot": (
                    c_int, [c_void_p, c_size_t, c_size_t, c_size_t,
                            ctypes.POINTER(ZentravShotInfo)]),
                "ZentravRoundsScorecardAlloc": (
                    c_int, [c_void_p, c_int, c_char_p, c_char_p, ctypes.POINTER(c_void_p),
                            ctypes.POINTER(c_size_t)]),
                "ZentravRoundsFree": (None, [c_void_p]),
                "ZentravRoundsWriteGpx": (c_int, [c_void_p, c_char_p, c_char_p]),
                "ZentravCourseMapOpenFile": (
                    c_int, [c_char_p, c_char_p, handle_p, ctypes.POINTER(c_void_p)]),
                "ZentravCourseMapOpenMemory": (
                    c_int, [c_void_p, c_size_t, c_char_p, handle_p, ctypes.POINTER(c_void_p)]),
                "ZentravCourseMapClose": (None, [c_void_p]),
                "ZentravCourseMapJson": (
                    c_int, [c_void_p, ctypes.POINTER(c_void_p), ctypes.POINTER(c_size_t)]),
                "ZentravCourseMapSetTees": (
                    c_int, [c_void_p, ctypes.POINTER(ZentravTeeRatings)]),
                "ZentravCourseMapSetTimeZone": (c_int, [c_void_p, c_char_p]),
                "ZentravRoundsAnalysisJson": (
                    c_int, [c_void_p, c_size_t, c_void_p, c_char_p, c_char_p,
                            ctypes.POINTER(c_void_p), ctypes.POINTER(c_size_t)]),
                "ZentravRoundsHandicapJson": (
                    c_int, [ctypes.POINTER(ZentravHandicapRound), c_size_t,
                            ctypes.POINTER(c_void_p), ctypes.POINTER(c_size_t)]),
            }
            _rounds_lib = _declared(library, table)
        return _rounds_lib


def rounds_result_name(code: int) -> str:
    """The name ZentravRoundsResultText gives a result code ("" for other numbers)."""
    name = rounds_library().ZentravRoundsResultText(code)
    return name.decode("ascii") if name else ""


_store_lib: Optional[ctypes.CDLL] = None
_store_lock = threading.Lock()


def store_library() -> ctypes.CDLL:
    """The history store's library, loaded at its first use."""
    global _store_lib
    with _store_lock:
        if _store_lib is None:
            library = _load_beside(STORE_LIBRARY_ENVIRONMENT_VARIABLE, STORE_SONAME, "ZentravStore")
            c_int, c_char_p, c_void_p, c_size_t = (
                ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t)
            handle_p = ctypes.POINTER(c_void_p)
            text_p = ctypes.POINTER(c_void_p)
            size_p = ctypes.POINTER(c_size_t)
            table = {
                "ZentravStoreOpen": (c_int, [c_char_p, handle_p, c_char_p, c_size_t]),
                "ZentravStoreClose": (None, [c_void_p]),
                "ZentravStoreMessage": (c_char_p, [c_void_p]),
                "ZentravStoreLocation": (c_char_p, [c_void_p]),
                "ZentravStoreRoundsJson": (
                    c_int, [c_void_p, ctypes.c_int32, ctypes.c_int32, c_char_p, c_char_p, text_p,
                            size_p]),
                "ZentravStoreRoundJson": (
                    c_int, [c_void_p, ctypes.c_int64, c_char_p, text_p, size_p]),
                "ZentravStoreStatisticsJson": (
                    c_int, [c_void_p, ctypes.c_int32, ctypes.c_int32, c_char_p, c_char_p, text_p,
                            size_p]),
                "ZentravStoreFree": (None, [c_void_p]),
            }
            _store_lib = _declared(library, table)
        return _store_lib
