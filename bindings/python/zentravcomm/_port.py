"""Serial ports and the device operations on them."""

from __future__ import annotations

import ctypes
import dataclasses
import errno
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import sys
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _library
from ._errors import ZentravError, ZentravTimeoutError
from ._library import OPERATION_CANCELLED, lib

API_SUCCESS = 1
FAMILY = 0
DEFAULT_BAUD = 115200

#: Environment variable naming the zentrav-sim program that Port.simulator starts.
SIMULATOR_ENVIRONMENT_VARIABLE = "ZENTRAV_SIM"

SETTINGS_TEXT0_WIDTH = 20
SETTINGS_TEXT1_WIDTH = 26

PathLike = Union[str, "os.PathLike[str]", bytes]


def _system_error(code: int, portable: bool = False) -> Dict[str, int]:
    """The keyword that gives a ZentravError the system's error of a library call: errno on
    POSIX, the GetLastError() code on Windows (Python derives errno from it); ``portable``
    for an errno of this module's own."""
    if not code:
        return {}
    if sys.platform == "win32" and not portable:
        return {"winerror": code}
    return {"errno": code}


def _c_path(path: PathLike, what: str) -> bytes:
    # The library would end the path at a zero byte: another device or file.
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"{what} holds a zero byte")
    return encoded


def _text(field: bytes) -> str:
    # A text area ends at its first zero byte; device texts are single bytes each.
    return bytes(field).split(b"\0", 1)[0].decode("latin-1")


@dataclasses.dataclass(frozen=True)
class DeviceInfo:
    """What the device reports about itself (``AskDeviceInfo``)."""

    #: The information text, e.g. "M22 V1.00 ZENTRAV SIM".
    info_text: str
    #: The three identity texts (model, serial number, name).
    identity: Tuple[str, str, str]
    #: Recorded bytes waiting for download.
    log_size: int
    #: log_size in the logger's 64 KiB sectors, rounded up.
    log_sectors: int

    @classmethod
    def _from_record(cls, record: _library.DeviceInfoRecord) -> "DeviceInfo":
        return cls(
            info_text=_text(record.infoText),
            identity=(_text(record.identityText1), _text(record.identityText2),
                      _text(record.identityText3)),
            log_size=record.logSize,
            log_sectors=record.logSectors,
        )


class Settings(NamedTuple):
    """The device's two settings texts (at most 20 and 26 characters)."""

    text0: str
    text1: str


def _check_settings_text(text: str, width: int, name: str) -> bytes:
    # The texts travel unescaped inside a command sentence: "," or "*" would end it early
    # and "$" or a line end would start one of the caller's making.
    data = text.encode("ascii", errors="strict") if text.isascii() else None
    if data is None or any(c < 0x20 or c > 0x7E or c in b",*$" for c in data):
        raise ValueError(f"{name} may hold printable ASCII only, without ',' '*' and '$'")
    if len(data) > width:
        raise ValueError(f"{name} is longer than {width} characters")
    # The library pads a short text with "0" on the wire, which would read back as part of
    # the text: padded with spaces to the field's width, it reads back as it was written.
    return data.ljust(width, b" ")


def _setting(field: bytes) -> str:
    return _text(field).rstrip(" ")


# --- Calls on a slot -----------------------------------------------------------------------
# Each open Port has the library call back on its slot: with progress, and in every turn of
# an exchange (the slot's message pump). Both run on the thread that runs the operation;
# here they find what the running call of that slot asked for.


class _Call:
    """One operation running on a Port: its progress callable, its deadline, a cancel asked
    for by another thread, and an exception met in a callback."""

    def __init__(self, progress: Optional[Callable[[int], None]],
                 timeout: Optional[float]) -> None:
        if timeout is not None and not timeout > 0:
            raise ValueError("timeout must be a positive number of seconds")
        self.progress = progress
        self.timeout = timeout
        self.deadline = None if timeout is None else time.monotonic() + timeout
        self.cancel_requested = False
        self.timed_out = False
        self.interrupted = False
        self.error: Optional[BaseException] = None


_calls: Dict[int, _Call] = {}


class _Interruptible:
    """Ctrl-C during an operation on the main thread: the interpreter runs its handler in
    the operation's callbacks, where a KeyboardInterrupt could not reach the caller. While
    the operation runs, the handler ends it instead, and the KeyboardInterrupt is raised
    once it has returned. A handler of the program's own is left alone."""

    def __init__(self, slot: int, call: _Call) -> None:
        self.previous = None
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            def interrupted(number: int, frame: object) -> None:
                call.interrupted = True
                lib.CancelPortOperation(slot)
            self.previous = signal.signal(signal.SIGINT, interrupted)

    def restore(self) -> None:
        if self.previous is not None:
            signal.signal(signal.SIGINT, self.previous)


def _fail(slot: int, call: _Call, error: BaseException) -> None:
    # A callback cannot raise through the library: the operation is ended instead, and the
    # exception raised once it has returned.
    if call.error is None:
        call.error = error
    lib.CancelPortOperation(slot)


@_library.PortProgress
def _on_progress(context: Optional[int], slot: int, percent: int) -> None:
    call = _calls.get(slot)
    if call is None:
        return
    try:
        if call.progress is not None and call.error is None:
            call.progress(percent)
    except BaseException as error:  # KeyboardInterrupt too: Ctrl-C ends the operation
        _fail(slot, call, error)


@_library.PortPump
def _on_pump(context: Optional[int], slot: int) -> None:
    # Runs Python code at least every 20 ms while the operation waits, so that the
    # interpreter's signal handlers run (Ctrl-C: see _Interruptible).
    call = _calls.get(slot)
    if call is None:
        return
    try:
        if call.deadline is not None and not call.timed_out and time.monotonic() >= call.deadline:
            call.timed_out = True
            lib.CancelPortOperation(slot)
        elif call.cancel_requested:
            lib.CancelPortOperation(slot)
    except BaseException as error:
        _fail(slot, call, error)


# --- Slots -------------------------------------------------------------------------------
_slots_lock = threading.Lock()
_slots_in_use: set = set()


def _take_slot(slot: Optional[int]) -> int:
    with _slots_lock:
        if slot is None:
            free = [s for s in range(_library.PORT_SLOT_COUNT) if s not in _slots_in_use]
            if not free:
                raise RuntimeError("all 64 port slots are in use")
            slot = free[0]
        elif not 0 <= slot < _library.PORT_SLOT_COUNT:
            raise ValueError("slot must be 0 to 63")
        elif slot in _slots_in_use:
            raise ValueError(f"slot {slot} is in use by another open Port")
        _slots_in_use.add(slot)
        return slot


def _give_slot(slot: int) -> None:
    with _slots_lock:
        _slots_in_use.discard(slot)


def ports() -> List[int]:
    """The numbers of the serial ports present (``ComportWrapEnumComList``)."""
    numbers = (ctypes.c_ushort * _library.MAX_COM_NUMBER)()
    count = ctypes.c_ushort(0)
    result = lib.ComportWrapEnumComList(numbers, ctypes.byref(count))
    if result != API_SUCCESS:
        raise ZentravError("listing the ports", result)
    return list(numbers[: count.value])


class _Simulator:
    """A zentrav-sim process serving one pseudo-terminal."""

    START_TIMEOUT = 10.0

    def __init__(self, options: Sequence[str], program: Optional[str]) -> None:
        program = program or os.environ.get(SIMULATOR_ENVIRONMENT_VARIABLE) or shutil.which("zentrav-sim")
        if not program:
            raise FileNotFoundError(
                f"zentrav-sim not found on PATH (set {SIMULATOR_ENVIRONMENT_VARIABLE})")
        # Files, not pipes: nothing has to read the simulator's output while it runs.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            self.process = subprocess.Popen(
                [os.fspath(program), "--exit-with-parent", *options],
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, close_fds=True)
            deadline = time.monotonic() + self.START_TIMEOUT
            path = b""
            while True:
                out.seek(0)
                first = out.readline()
                if first.endswith(b"\n"):
                    path = first.strip()
                    break
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    err.seek(0)
                    raise RuntimeError("zentrav-sim did not start: "
                                       + err.read().decode(errors="replace").strip())
                time.sleep(0.01)
        self.path = os.fsdecode(path)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Port:
    """An open serial port with a device behind it.

    ``Port(3)`` opens port number 3 (COM3 on Windows; on POSIX the device that
    ``ZENTRAV_COM3`` names, else the third serial device present), ``Port("/dev/ttyUSB0")``
    a device by its path, and ``Port.simulator()`` a zentrav-sim started for the port's
    lifetime. Use it as a context manager; leaving the block closes the port (and stops the
    simulator), also when the block raised::

        with Port.simulator() as port:
            print(port.info().info_text)

    Every operation blocks the calling thread until the device has answered or its time
    limits have passed (a few seconds per step; a download as long as the device sends),
    or its ``timeout=`` (seconds) has passed (ZentravTimeoutError), or ``cancel()`` was
    called from another thread, or Ctrl-C was pressed (KeyboardInterrupt, raised once the
    operation has stopped). Ports on different threads work at the same time; operations
    of one Port called from several threads take turns. A failed operation raises
    ZentravError, an OSError with the system's ``errno`` where there was one.
    """

    def __init__(self, port: Union[int, PathLike], *, baud: int = DEFAULT_BAUD,
                 flow: bool = False, slot: Optional[int] = None) -> None:
        """Opens the port (number or path) at ``baud``; ``flow`` turns on XON/XOFF.
        ``slot`` is the library's port slot (0 to 63); by default the first free one."""
        self._handle = _library.PortHandle(_library.INVALID_HANDLE)
        self._open = False
        self._simulator: Optional[_Simulator] = None
        # One operation at a time: the library's slot holds its state between the steps.
        self._lock = threading.Lock()
        self._owner: Optional[int] = None
        self.slot = _take_slot(slot)
        try:
            if isinstance(port, int) and not isinstance(port, bool):
                self.name = f"port {port}"
                result = lib.ComportWrapConnect(port, baud, flow, ctypes.byref(self._handle))
            else:
                path = _c_path(port, "the port's path")
                self.name = os.fsdecode(path)
                result = lib.ComportWrapConnectPath(path, baud, flow, ctypes.byref(self._handle))
            if result != API_SUCCESS:
                raise ZentravError(f"opening {self.name}", result, filename=self.name,
                                   **_system_error(lib.ComportWrapLastError()))
            lib.RegisterPortCallback(self.slot, _on_progress, None)
            lib.RegisterPortMessagePump(self.slot, _on_pump, None)
            self._open = True
        except BaseException:
            _give_slot(self.slot)
            raise

    @classmethod
    def simulator(cls, *options: str, program: Optional[str] = None, baud: int = DEFAULT_BAUD,
                  slot: Optional[int] = None) -> "Port":
        """Starts zentrav-sim with ``options`` (its command-line options, e.g.
        ``"--records", "rounds.bin"``) and opens its terminal. The simulator is found as
        ``program``, else ``$ZENTRAV_SIM``, else on PATH; it stops when the port closes."""
        simulator = _Simulator(options, program)
        try:
            port = cls(simulator.path, baud=baud, slot=slot)
        except BaseException:
            simulator.stop()
            raise
        port._simulator = simulator
        return port

    # --- life time -------------------------------------------------------------------------
    @property
    def closed(self) -> bool:
        """True once the port has been closed."""
        return not self._open

    @property
    def handle(self) -> int:
        """The library's handle of the open port (a file descriptor on POSIX)."""
        return self._handle.value

    def close(self) -> None:
        """Closes the port and stops a simulator started for it; closing twice is harmless.
        An operation running on another thread is cancelled first, and closing waits for
        it to return."""
        if self._owner == threading.get_ident():
            raise RuntimeError("a Port cannot be closed from its own operation's callback")
        self.cancel()
        try:
            with self._lock:
                if self._open:
                    self._open = False
                    lib.UnregisterPortCallback(self.slot)
                    lib.UnregisterPortMessagePump(self.slot)
                    lib.ComportWrapDisconnect(self._handle)
                    self._handle.value = _library.INVALID_HANDLE
                    _give_slot(self.slot)
        finally:
            if self._simulator is not None:
                self._simulator.stop()
                self._simulator = None

    def cancel(self) -> bool:
        """Ends the operation running on this Port, from any thread: it stops within about
        100 ms and raises ZentravError with code 224 (OPERATION_CANCELLED); a download keeps
        the verified bytes in its file. True when an operation was running."""
        call = _calls.get(self.slot) if self._open else None
        if call is None:
            return False
        # The pump asks again, in case the call had not reached the library yet.
        call.cancel_requested = True
        lib.CancelPortOperation(self.slot)
        return True

    def __enter__(self) -> "Port":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"slot {self.slot}"
        return f"<zentravcomm.Port {self.name!r} {state}>"

    def _check_open(self) -> None:
        if not self._open:
            raise ValueError("operation on a closed Port")

    def _run(self, what: str, detail: str, function: Callable[..., int], *arguments: object,
             progress: Optional[Callable[[int], None]] = None,
             timeout: Optional[float] = None, filename: Optional[str] = None) -> None:
        """Runs one library operation on the port's slot, one at a time; raises what its
        result and its callbacks call for."""
        if self._owner == threading.get_ident():
            raise RuntimeError("a Port's operation cannot be started from its own callback")
        call = _Call(progress, timeout)
        with self._lock:
            self._check_open()
            self._owner = threading.get_ident()
            _calls[self.slot] = call
            interruptible = _Interruptible(self.slot, call)
            try:
                result = function(self.slot, self._handle, FAMILY, *arguments)
                system = ctypes.c_int(0)
                reason = lib.GetLastPortError(self.slot, ctypes.byref(system))
            finally:
                interruptible.restore()
                del _calls[self.slot]
                self._owner = None
        if call.interrupted:
            raise KeyboardInterrupt
        if call.error is not None:
            raise call.error
        if result == API_SUCCESS:
            return
        if result == OPERATION_CANCELLED and call.timed_out:
            raise ZentravTimeoutError(what, result, f"not done within {call.timeout:g} s",
                                      filename=filename, **_system_error(errno.ETIMEDOUT, True))
        if reason != result:
            detail = f"{_library.result_text(reason)}; {detail}" if detail else \
                _library.result_text(reason)
        raise ZentravError(what, result, detail, reason=reason, filename=filename,
                           **_system_error(system.value))

    def _record_call(self, function: Callable[..., int], what: str, detail: str,
                     record: Optional[_library.DeviceInfoRecord] = None,
                     timeout: Optional[float] = None) -> _library.DeviceInfoRecord:
        # The device calls that fill or send a DeviceInfoRecord on this port.
        if record is None:
            record = _library.DeviceInfoRecord()
        self._run(what, detail, function, ctypes.byref(record), timeout=timeout)
        return record

    # --- operations ------------------------------------------------------------------------
    def info(self, *, timeout: Optional[float] = None) -> DeviceInfo:
        """Asks for the device information (``AskDeviceInfo``). Blocks up to about 3 s per
        query when the device does not answer."""
        record = self._record_call(lib.AskDeviceInfo, "device information",
                                   f"no answer from {self.name}", timeout=timeout)
        return DeviceInfo._from_record(record)

    def settings(self, *, timeout: Optional[float] = None) -> Settings:
        """Reads the two settings texts (``ReadDevSetting``), each without the spaces that
        pad it to its field's width. Blocks up to about 3 s per text when the device does not
        answer."""
        record = self._record_call(lib.ReadDevSetting, "reading the settings",
                                   f"no answer from {self.name}", timeout=timeout)
        return Settings(_setting(record.settingsIn0), _setting(record.settingsIn1))

    def set_settings(self, text0: Union[str, Settings], text1: Optional[str] = None, *,
                     timeout: Optional[float] = None) -> None:
        """Writes both settings texts (``WriteDevSetting``): ``set_settings(text0, text1)`` or
        ``set_settings(Settings(...))``. Each is printable ASCII without "," "*" "$", at most
        20 and 26 characters (ValueError otherwise, before anything is sent); each is sent
        padded with spaces to that width, so that it reads back as written. When the second
        write is not confirmed the first one may stay written."""
        if isinstance(text0, Settings):
            if text1 is not None:
                raise TypeError("set_settings takes a Settings or two texts")
            text0, text1 = text0
        if text1 is None:
            raise TypeError("set_settings needs both texts")
        data0 = _check_settings_text(text0, SETTINGS_TEXT0_WIDTH, "text0")
        data1 = _check_settings_text(text1, SETTINGS_TEXT1_WIDTH, "text1")
        record = _library.DeviceInfoRecord()
        record.settingsOut0 = data0
        record.settingsOut1 = data1
        self._record_call(lib.WriteDevSetting, "writing the settings",
                          f"not confirmed by {self.name} (text0 may have been written)", record,
                          timeout=timeout)

    def download(self, path: PathLike, progress: Optional[Callable[[int], None]] = None,
                 offset: int = 0, length: int = 0, *, timeout: Optional[float] = None) -> int:
        """Downloads the recorded rounds into the record file ``path`` and returns its size
        in bytes (``DownloadDevRecordRangeM22Zentrav``; with the defaults the whole record
        area, as ``DonwloadDevRecordM22Zentrav``).

        ``offset`` and ``length`` fetch a range: the bytes from ``offset`` of the record
        area up to ``offset + length`` (``length`` 0: up to the recorded length) are
        written at the same offset of ``path``, whose bytes before it stay as they are, so
        that a download that broke off continues with ``offset`` set to the size of what
        it kept. Offset 0 creates or replaces the file.

        Every data line is checked (checksum and address) before it is written; lost or
        damaged lines are asked for again, up to three times. ``progress`` is called with
        the percentage of the recorded length written so far, once per written line, on
        this thread, while the download runs. An exception it raises (KeyboardInterrupt
        too) stops the download and is raised once it has stopped, as is Ctrl-C while the
        download waits; ``timeout`` seconds, or ``cancel()`` from another thread, stop it
        too. A download that stopped keeps the verified bytes in ``path``: continue it with
        ``offset`` set to their number.

        Blocks while the device sends (about 19 s per 100 KiB at 115200 baud) and 200 ms
        after it. On failure the file keeps the verified bytes, in order; ZentravError
        with code 32 (FILE_NOT_EXIST) also when nothing is recorded."""
        if not 0 <= offset <= 0xFFFFFFFF or not 0 <= length <= 0xFFFFFFFF:
            raise ValueError("offset and length must be 0 to 0xFFFFFFFF")
        encoded = _c_path(path, "the record file's path")
        self._run("download", os.fsdecode(encoded), lib.DownloadDevRecordRangeM22Zentrav,
                  encoded, offset, length, progress=progress, timeout=timeout,
                  filename=os.fsdecode(encoded))
        return os.path.getsize(encoded)
