"""ZentravComm for Python: M22-series GPS golf devices over a serial port.

A pure-Python module over the ZentravComm shared library (``libZentravComm.so.1``,
``ZentravComm.dll``), loaded with ctypes from where this module was installed, else by
the platform's library search; the environment variable ZENTRAVCOMM_LIBRARY names
another build to use.

    import zentravcomm

    with zentravcomm.Port.simulator() as port:          # or Port(3), Port("/dev/ttyUSB0")
        print(port.info().info_text)
        port.download("rounds.bin", progress=print)
    zentravcomm.convert("rounds.bin", "rounds.csv", "csv")
    for entry in zentravcomm.record_entries("rounds.bin"):
        print(entry.utc, entry.latitude, entry.longitude, entry.hole_no)

Every call blocks until it is done; failures raise ZentravError, which carries the
library's result code and its name. History reads the rounds that ``zentrav sync`` keeps
(a SQLite file; no library call).
"""

from ._errors import ZentravError
from ._history import History, StoreError
from ._files import Kind, LogPoint, RecordEntry, convert, log_points, record_entries
from ._library import LIBRARY_ENVIRONMENT_VARIABLE, message_name
from ._port import DeviceInfo, Port, Settings, ports

try:
    from ._installed import VERSION as __version__  # type: ignore[attr-defined]
except ImportError:  # used from the source tree
    __version__ = "unknown"

__all__ = [
    "DeviceInfo",
    "History",
    "Kind",
    "LIBRARY_ENVIRONMENT_VARIABLE",
    "LogPoint",
    "Port",
    "RecordEntry",
    "Settings",
    "StoreError",
    "ZentravError",
    "convert",
    "log_points",
    "message_name",
    "ports",
    "record_entries",
]
