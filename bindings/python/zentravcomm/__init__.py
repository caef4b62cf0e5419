"""ZentravComm for Python: M22-series GPS golf devices over a serial port.

A pure-Python module over the ZentravComm shared libraries, loaded with ctypes from
where this module was installed, else by the platform's library search: the device
library (``libZentravComm.so.1``, ``ZentravComm.dll``) and, at the first call that needs
it, the rounds library beside it (``libZentravRounds.so.1``, ``ZentravRounds.dll``) or the
history store's (``libZentravStore.so.1``). The environment variables
ZENTRAVCOMM_LIBRARY, ZENTRAVROUNDS_LIBRARY and ZENTRAVSTORE_LIBRARY name other builds to
use.

    import zentravcomm

    with zentravcomm.Port.simulator() as port:          # or Port(3), Port("/dev/ttyUSB0")
        print(port.info().info_text)
        port.download("rounds.bin", progress=print)
    zentravcomm.convert("rounds.bin", "rounds.csv", "csv")
    for entry in zentravcomm.record_entries("rounds.bin"):
        print(entry.utc, entry.latitude, entry.longitude, entry.hole_no)
    for round in zentravcomm.rounds("rounds.bin"):
        print(round.number, round.course_id, round.start, round.total_strokes)
    print(zentravcomm.scorecard("rounds.bin", zone="Europe/Berlin"))
    zentravcomm.export_gpx("rounds.bin", "rounds.gpx")

Every call blocks until it is done (a device operation also until its ``timeout=``, a
``Port.cancel()`` from another thread or Ctrl-C); failures raise ZentravError, an OSError
that carries the library's result code and its name and the system's errno where there
was one (RoundsError, a kind of it, those of the rounds library; ZentravFileNotFoundError,
also a FileNotFoundError, a missing file in every call; ZentravTimeoutError, also a
TimeoutError, an operation past its timeout). History reads the rounds that
``zentrav sync`` keeps, through the store's C interface.
"""

from ._errors import (MapError, RoundsError, ZentravError, ZentravFileNotFoundError,
                      ZentravTimeoutError)
from ._history import History, StoreError
from ._files import Kind, LogPoint, RecordEntry, convert, log_points, record_entries
from ._library import (LIBRARY_ENVIRONMENT_VARIABLE, ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE,
                       message_name)
from ._port import DeviceInfo, Port, Settings, ports
from ._rounds import (CourseMap, Hole, LongestShot, RecordRounds, Round, Shot, export_gpx,
                      handicap_index, rounds, scorecard)


def _version() -> str:
    try:
        from ._installed import VERSION  # type: ignore[attr-defined]
        return str(VERSION)
    except ImportError:  # installed with pip, or used from the source tree
        import importlib.metadata
        try:
            return importlib.metadata.version("zentravcomm")
        except importlib.metadata.PackageNotFoundError:
            return "unknown"


__version__ = _version()

__all__ = [
    "CourseMap",
    "DeviceInfo",
    "History",
    "Hole",
    "Kind",
    "LIBRARY_ENVIRONMENT_VARIABLE",
    "LogPoint",
    "LongestShot",
    "MapError",
    "Port",
    "ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE",
    "RecordEntry",
    "RecordRounds",
    "Round",
    "RoundsError",
    "Settings",
    "Shot",
    "StoreError",
    "ZentravError",
    "ZentravFileNotFoundError",
    "ZentravTimeoutError",
    "convert",
    "export_gpx",
    "handicap_index",
    "log_points",
    "message_name",
    "ports",
    "record_entries",
    "rounds",
    "scorecard",
]
