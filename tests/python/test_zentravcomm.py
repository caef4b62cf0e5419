"""The Python module against zentrav-sim, each result compared with the C API's."""

import errno
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import zentravcomm
from conftest import (DATA, SIM, c_api, c_api_fields, hex_text, open_descriptors,
                      run_documented_example, wait_until)


# --- Device operations -----------------------------------------------------------------

def test_info_matches_the_c_api(simulator):
    sim = simulator("--info", "M22 V2.07 PYTHON", "--identity", "M22MA,ZW0000042,PYTEST",
                    "--rounds", "2")
    with zentravcomm.Port(sim.path) as port:
        info = port.info()
    expected = c_api_fields("info", sim.path)
    assert expected["result"] == "1"
    assert info.info_text == "M22 V2.07 PYTHON"
    assert hex_text(info.info_text) == expected["infoText"]
    assert [hex_text(t) for t in info.identity] == [
        expected["identityText1"], expected["identityText2"], expected["identityText3"]]
    assert info.identity == ("M22MA", "ZW0000042", "PYTEST")
    assert info.log_size == int(expected["logSize"]) > 0
    assert info.log_sectors == int(expected["logSectors"])


def trimmed(field_hex):
    """A settings text as the module shows it: the C API's field without its padding."""
    return bytes.fromhex(field_hex).split(b"\0", 1)[0].decode("latin-1").rstrip(" ")


def test_settings_read_and_write_match_the_c_api(simulator):
    sim = simulator("--settings0", "PLAYER-ONE", "--settings1", "COURSE-SET-B")
    with zentravcomm.Port(sim.path) as port:
        before = port.settings()
    expected = c_api_fields("settings", sim.path)
    assert before == (trimmed(expected["settingsIn0"]), trimmed(expected["settingsIn1"]))
    assert before.text0.startswith("PLAYER-ONE")

    with zentravcomm.Port(sim.path) as port:
        port.set_settings("NEW-PLAYER", "NEW-COURSE-SET")
        after = port.settings()
        port.set_settings(zentravcomm.Settings("PLAYER-TWO", "SET-C"))
        again = port.settings()
    assert after.text0.startswith("NEW-PLAYER") and after.text1.startswith("NEW-COURSE-SET")
    assert again.text0.startswith("PLAYER-TWO") and again.text1.startswith("SET-C")
    expected = c_api_fields("settings", sim.path)
    assert again == (trimmed(expected["settingsIn0"]), trimmed(expected["settingsIn1"]))


@pytest.mark.parametrize("text0, text1, complaint", [
    ("A,B", "C", "printable ASCII"),
    ("A", "C*D", "printable ASCII"),
    ("A$", "C", "printable ASCII"),
    ("A\r\n$PZRV1600,0,0", "C", "printable ASCII"),
    ("É", "C", "printable ASCII"),
    ("X" * 21, "C", "longer than 20"),
    ("A", "Y" * 27, "longer than 26"),
])
def test_settings_that_would_break_the_sentence_are_refused_before_sending(
        simulator, text0, text1, complaint):
    sim = simulator("--settings0", "KEPT0", "--settings1", "KEPT1")
    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(ValueError, match=complaint):
            port.set_settings(text0, text1)
        assert port.settings().text0.startswith("KEPT0")


def test_short_settings_are_padded_with_spaces_and_read_back_without(simulator, tmp_path):
    trace = tmp_path / "trace"
    sim = simulator("--trace", str(trace))
    with zentravcomm.Port(sim.path) as port:
        port.set_settings("PLAYER ONE", "SET B")
        assert port.settings() == ("PLAYER ONE", "SET B")
    sent = b"".join(bytes.fromhex(line.split("host>", 1)[1].split("|", 1)[0])
                    for line in trace.read_text().splitlines() if "host>" in line)
    assert b",PLAYER ONE          000000000000*" in sent
    assert b",SET B                     000000*" in sent


def test_settings_of_full_width_are_written(simulator):
    sim = simulator()
    with zentravcomm.Port(sim.path) as port:
        port.set_settings("A" * 20, "B" * 26)
        assert port.settings() == ("A" * 20, "B" * 26)


def test_download_gives_the_c_api_file_and_progress(simulator, tmp_path):
    sim = simulator("--rounds", "4", "--seed", "7", "--bytes-per-line", "512",
                    "--export-records", str(tmp_path / "recorded.bin"))
    seen = []
    with zentravcomm.Port(sim.path) as port:
        size = port.download(tmp_path / "python.bin", progress=seen.append)
    lines = c_api("download", sim.path, str(tmp_path / "c.bin"))
    c_progress = [int(value) for name, value in lines if name == "progress"]
    assert ["result", "1"] in lines
    recorded = (tmp_path / "recorded.bin").read_bytes()
    assert (tmp_path / "python.bin").read_bytes() == recorded == (tmp_path / "c.bin").read_bytes()
    assert size == len(recorded)
    assert seen == c_progress
    assert seen == sorted(seen) and seen[-1] == 100 and len(seen) == math.ceil(len(recorded) / 512)


def test_download_without_progress(simulator, tmp_path):
    sim = simulator("--rounds", "1")
    with zentravcomm.Port(sim.path) as port:
        assert port.download(str(tmp_path / "r.bin")) == os.path.getsize(tmp_path / "r.bin") > 0


def test_a_range_download_continues_a_kept_part(simulator, tmp_path):
    sim = simulator("--rounds", "2", "--export-records", str(tmp_path / "recorded.bin"))
    recorded = (tmp_path / "recorded.bin").read_bytes()
    kept = len(recorded) // 3
    (tmp_path / "r.bin").write_bytes(recorded[:kept])
    with zentravcomm.Port(sim.path) as port:
        assert port.download(tmp_path / "r.bin", offset=kept) == len(recorded)
        assert (tmp_path / "r.bin").read_bytes() == recorded
        with pytest.raises(ValueError):
            port.download(tmp_path / "r.bin", offset=-1)


def test_an_exception_in_progress_stops_the_download_and_is_raised(simulator, tmp_path):
    # An area of many lines, so that the download cannot end inside the exchange that
    # reported.
    sim = simulator("--rounds", "20", "--export-records", str(tmp_path / "recorded.bin"))
    calls = []

    def progress(percent):
        calls.append(percent)
        raise ValueError("stop")

    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(ValueError, match="stop"):
            port.download(tmp_path / "r.bin", progress=progress)
        # The download stopped after the line that reported, keeping what was verified;
        # the next operation works.
        kept = (tmp_path / "r.bin").read_bytes()
        recorded = (tmp_path / "recorded.bin").read_bytes()
        assert calls == [calls[0]] and 0 < len(kept) < len(recorded)
        assert recorded.startswith(kept)
        assert port.info().log_size == len(recorded)


# --- Errors ------------------------------------------------------------------------------

def test_a_missing_port_raises_with_its_code():
    with pytest.raises(zentravcomm.ZentravError) as raised:
        zentravcomm.Port("/dev/zentrav-no-such-port")
    assert raised.value.code == 17
    assert raised.value.name == "ConnectComPort_CREATE_COMPORT_FAIL"
    assert "ConnectComPort_CREATE_COMPORT_FAIL (17)" in str(raised.value)


def test_a_silent_device_raises_api_fail(simulator):
    sim = simulator("--fault", "drop,on=info")
    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(zentravcomm.ZentravError) as raised:
            port.info()
    assert (raised.value.code, raised.value.name) == (0, "API_FAIL")
    assert c_api_fields("info", sim.path)["result"] == "0"


def test_nothing_recorded_raises_file_not_exist_and_creates_no_file(simulator, tmp_path):
    empty = tmp_path / "empty.bin"
    empty.write_bytes(b"")
    sim = simulator("--records", str(empty))
    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(zentravcomm.ZentravError) as raised:
            port.download(tmp_path / "out.bin")
    assert (raised.value.code, raised.value.name) == (32, "FILE_NOT_EXIST")
    assert not (tmp_path / "out.bin").exists()


def test_operations_on_a_closed_port_are_refused(simulator):
    sim = simulator()
    port = zentravcomm.Port(sim.path)
    port.close()
    port.close()
    assert port.closed
    with pytest.raises(ValueError):
        port.info()


def test_message_names_come_from_the_library():
    assert zentravcomm.message_name(1) == "API_SUCCESS"
    assert zentravcomm.message_name(209) == "UPDATE_GPS_DA_START_CMD_FAIL"
    assert zentravcomm.message_name(2) == ""
    assert zentravcomm.message_name(-1) == zentravcomm.message_name(210) == ""


# --- Descriptors and processes ------------------------------------------------------------

def test_no_descriptor_stays_open_after_the_block(simulator):
    sim = simulator()
    before = open_descriptors()
    with zentravcomm.Port(sim.path) as port:
        assert str(port.handle) in open_descriptors()
        port.info()
    assert open_descriptors() == before


def test_no_descriptor_stays_open_after_an_exception_in_the_block(simulator):
    sim = simulator()
    before = open_descriptors()
    with pytest.raises(RuntimeError, match="inside"):
        with zentravcomm.Port(sim.path) as port:
            port.info()
            raise RuntimeError("inside the block")
    assert port.closed
    assert open_descriptors() == before


def test_a_simulator_for_the_block_stops_with_it_also_after_an_exception(tmp_path):
    before = open_descriptors()
    with zentravcomm.Port.simulator("--info", "M22 BLOCK SIM", program=SIM) as port:
        assert port.info().info_text == "M22 BLOCK SIM"
        process = port._simulator.process
    assert wait_until(lambda: process.poll() is not None)
    assert open_descriptors() == before

    with pytest.raises(zentravcomm.ZentravError):
        with zentravcomm.Port.simulator("--fault", "drop,on=info", program=SIM) as port:
            process = port._simulator.process
            port.info()
    assert wait_until(lambda: process.poll() is not None)
    assert open_descriptors() == before


def test_a_simulator_that_cannot_start_reports_why():
    before = open_descriptors()
    with pytest.raises(RuntimeError, match="zentrav-sim did not start"):
        zentravcomm.Port.simulator("--no-such-option", program=SIM)
    assert open_descriptors() == before


def test_ports_at_once_get_their_own_slots(simulator):
    first, second = simulator("--info", "FIRST"), simulator("--info", "SECOND")
    with zentravcomm.Port(first.path) as a, zentravcomm.Port(second.path) as b:
        assert a.slot != b.slot
        assert (a.info().info_text, b.info().info_text) == ("FIRST", "SECOND")
        with pytest.raises(ValueError, match="in use"):
            zentravcomm.Port(first.path, slot=a.slot)


def test_ports_are_the_c_api_list():
    lines = c_api("ports", "-")
    assert ["result", "1"] in lines
    assert zentravcomm.ports() == [int(value) for name, value in lines if name == "port"]


def test_a_port_by_number_follows_its_environment_variable(simulator, monkeypatch):
    sim = simulator("--info", "BY NUMBER")
    monkeypatch.setenv("ZENTRAV_COM9", sim.path)
    with zentravcomm.Port(9) as port:
        assert port.info().info_text == "BY NUMBER"


# --- Files ---------------------------------------------------------------------------------

@pytest.fixture
def record_file(simulator, tmp_path):
    path = tmp_path / "rounds.bin"
    simulator("--rounds", "3", "--export-records", str(path))
    assert wait_until(lambda: path.exists() and path.stat().st_size > 0)
    return path


def test_record_entries_match_the_c_api(record_file):
    entries = list(zentravcomm.record_entries(record_file))
    expected = [value.split() for name, value in c_api("records", str(record_file))]
    assert len(entries) == len(expected) > 0
    for entry, fields in zip(entries, expected):
        assert entry.time == int(fields[0])
        assert entry.latitude == pytest.approx(float(fields[1]), abs=1e-6)
        assert entry.longitude == pytest.approx(float(fields[2]), abs=1e-6)
        assert [entry.valid, entry.course_id, entry.hole_no, entry.seq, entry.strokes] == [
            int(f) for f in fields[3:]]
    assert entries[0].utc.timestamp() == entries[0].time


def test_record_entries_end_at_the_end_mark_and_drop_a_short_tail(record_file, tmp_path):
    data = record_file.read_bytes()
    marked = tmp_path / "marked.bin"
    marked.write_bytes(data[:48] + b"\xff\xff\xff\xff" + b"\0" * 20 + data[48:])
    assert len(list(zentravcomm.record_entries(marked))) == 2
    short = tmp_path / "short.bin"
    short.write_bytes(data[:72] + data[72:90])
    assert len(list(zentravcomm.record_entries(short))) == 3
    assert list(zentravcomm.record_entries(tmp_path / "short.bin"))[2].time == \
        list(zentravcomm.record_entries(record_file))[2].time


def test_record_entries_of_a_missing_file_raise_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        list(zentravcomm.record_entries(tmp_path / "missing.bin"))


@pytest.mark.parametrize("kind, c_kind", [("csv", 0), ("kml", 1), (zentravcomm.Kind.KML, 1),
                                          ("CSV", 0)])
def test_convert_writes_what_the_c_api_writes(record_file, tmp_path, kind, c_kind):
    out = tmp_path / "python.out"
    zentravcomm.convert(record_file, out, kind)
    reference = tmp_path / "c.out"
    subprocess.run([sys.executable, "-c",
                    "import ctypes, os, sys; lib = ctypes.CDLL(os.environ['ZENTRAVCOMM_LIBRARY']);"
                    "sys.exit(lib.ConvertBinFile(int(sys.argv[1]), sys.argv[2].encode(),"
                    " sys.argv[3].encode(), 0))",
                    str(c_kind), str(record_file), str(reference)], check=False)
    assert out.read_bytes() == reference.read_bytes()
    text = out.read_bytes().decode("latin-1")
    if c_kind == 0:
        assert text.startswith("UTC,Latitude,Longitude,Valid,Course ID,Hole No.,Seq.,Strokes")
        assert text.count("\r\n") == len(list(zentravcomm.record_entries(record_file))) + 1
    else:
        # One placemark per entry, then the track.
        assert "<kml" in text and text.count("<Placemark>") == len(
            list(zentravcomm.record_entries(record_file))) + 1


@pytest.mark.parametrize("case", ["missing input", "input is a folder", "output is a folder",
                                  "record file that cannot be read"])
def test_a_failed_convert_leaves_an_existing_output_as_it_was(record_file, tmp_path, case):
    out = tmp_path / "out.csv"
    out.write_bytes(b"kept\n")
    source = record_file
    if case == "missing input":
        source = tmp_path / "missing.bin"
    elif case == "input is a folder":
        source = tmp_path / "folder.bin"
        source.mkdir()
    elif case == "output is a folder":
        out = tmp_path / "out.d"
        out.mkdir()
    else:
        source = tmp_path / "unreadable.bin"
        source.write_bytes(b"x" * 24)
        source.chmod(0)
        if os.access(source, os.R_OK):
            pytest.skip("running as root: every file can be read")
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(zentravcomm.ZentravError) as raised:
        zentravcomm.convert(source, out, "csv")
    assert str(source if case != "output is a folder" else out) in str(raised.value)
    if out.is_file():
        assert out.read_bytes() == b"kept\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_convert_replaces_a_regular_output_whole_and_writes_into_a_device(record_file,
                                                                        tmp_path):
    expected = tmp_path / "expected.csv"
    zentravcomm.convert(record_file, expected, "csv")
    assert expected.stat().st_mode & 0o777 == 0o666 & ~_umask()
    out = tmp_path / "out.csv"
    out.write_bytes(b"old")
    out.chmod(0o640)
    link = tmp_path / "link.csv"
    link.symlink_to(out)
    zentravcomm.convert(record_file, link, "csv")
    assert link.is_symlink() and out.read_bytes() == expected.read_bytes()
    assert out.stat().st_mode & 0o777 == 0o640
    zentravcomm.convert(record_file, os.devnull, "csv")
    assert os.path.exists(os.devnull) and not os.path.isfile(os.devnull)
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "expected.csv", "link.csv", "out.csv", "rounds.bin"]


def _umask():
    umask = os.umask(0o022)
    os.umask(umask)
    return umask


def test_convert_failures_raise_with_the_code(tmp_path):
    with pytest.raises(zentravcomm.ZentravError) as raised:
        zentravcomm.convert(tmp_path / "missing.bin", tmp_path / "out.csv", "csv")
    assert (raised.value.code, raised.value.name) == (32, "FILE_NOT_EXIST")
    assert f"cannot read the record file '{tmp_path / 'missing.bin'}'" in str(raised.value)
    with pytest.raises(ValueError, match="unknown conversion kind"):
        zentravcomm.convert(tmp_path / "missing.bin", tmp_path / "out.csv", "nmea")


# The project's own log (zentrav-sim --write-logger-log, made by the build), then the
# third-party logs of the shared data folder.
LOGS = ["own", "mtk_logger.bin", "mtk_logger_bt-qt1000xt.bin"]


def log_path(name):
    if name == "own":
        return os.environ["ZENTRAV_LOGGER_LOG"]
    path = os.path.join(DATA, "mtk-logger", name)
    if not os.path.exists(path):
        pytest.skip(f"no {path}: the shared data folder is absent")
    return path


@pytest.mark.parametrize("name", LOGS)
def test_log_points_match_the_c_api(name):
    path = log_path(name)
    points = list(zentravcomm.log_points(path))
    expected = [value.split() for label, value in c_api("points", path)]
    assert len(points) == len(expected) > 100
    for point, fields in zip(points, expected):
        assert [point.offset, point.format_mask, point.time] == [int(f) for f in fields[:3]]
        assert point.latitude == float(fields[3]) and point.longitude == float(fields[4])
        assert point.height == pytest.approx(float(fields[5]), rel=1e-6)


@pytest.mark.parametrize("name", LOGS)
def test_log_points_agree_with_the_reference_csv(name, tmp_path):
    # The CSV beside each shared log lists its points as a third-party reader gave them;
    # for the own log that reader is run here.
    path = log_path(name)
    if name == "own":
        if not shutil.which("gpsbabel"):
            pytest.skip("gpsbabel missing (.ci/install-deps installs it)")
        csv = str(tmp_path / "own.csv")
        subprocess.run(["gpsbabel", "-i", "mtk-bin,csv=" + csv, "-f", path, "-o", "gpx",
                        "-F", os.devnull], check=True, capture_output=True)
    else:
        csv = path.replace(".bin", ".csv")
    with open(csv, encoding="latin-1") as file:
        rows = [line for line in file if re.match(r"^\d", line)]
    points = list(zentravcomm.log_points(path))
    assert len(points) == len(rows)


# --- The documentation's example -------------------------------------------------------------

def test_the_documented_example_runs_as_written(tmp_path):
    result = run_documented_example("python.md", tmp_path)
    assert "M22 V1.00 ZENTRAV SIM" in result.stdout
    assert (tmp_path / "rounds.csv").exists() and (tmp_path / "rounds.kml").exists()
    assert (tmp_path / "rounds.gpx").read_bytes().startswith(b"<?xml")
    assert re.search(r"^round 2: course 1001, .* strokes, first shots .* m on average$",
                     result.stdout, re.M)


def test_a_path_with_a_zero_byte_is_refused_before_the_library_cuts_it(simulator, tmp_path,
                                                                     record_file):
    # The C side would end the path at the zero byte: another file, another device.
    sim = simulator("--rounds", "1")
    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"kept")
    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(ValueError):
            port.download(str(kept) + "\0.new")
        assert kept.read_bytes() == b"kept"
        assert port.info().log_size > 0
    with pytest.raises(ValueError, match="zero byte"):
        zentravcomm.Port(sim.path + "\0x")
    with pytest.raises(ValueError):
        list(zentravcomm.record_entries(str(record_file) + "\0.other"))
    with pytest.raises(ValueError):
        list(zentravcomm.log_points(str(record_file) + "\0.other"))


# --- What a Python user expects of a library ---------------------------------------------

def test_errors_are_os_errors_with_the_systems_errno(tmp_path):
    regular = tmp_path / "not-a-port"
    regular.write_bytes(b"")
    for path, number in (("/dev/zentrav-no-such-port", errno.ENOENT),
                         (str(regular), errno.ENOTTY)):
        with pytest.raises(OSError) as raised:
            zentravcomm.Port(path)
        assert isinstance(raised.value, zentravcomm.ZentravError)
        assert (raised.value.errno, raised.value.filename, raised.value.code) == (number, path, 17)
        assert os.strerror(number).lower() in str(raised.value)


PERMISSION_PROBE = """
import sys, zentravcomm
try:
    zentravcomm.Port(sys.argv[1])
except OSError as error:
    print(error.errno)
    print(error)
"""


def test_a_port_the_user_may_not_open_says_what_to_do(simulator):
    sim = simulator()
    if os.geteuid() == 0:
        # The super-user opens anything: the user "nobody" tries the terminal instead
        # (root's, mode 620, group tty).
        result = subprocess.run([sys.executable, "-c", PERMISSION_PROBE, sim.path],
                                capture_output=True, text=True, timeout=60,
                                user="nobody", group="nogroup", extra_groups=[])
    else:
        os.chmod(sim.path, 0)
        result = subprocess.run([sys.executable, "-c", PERMISSION_PROBE, sim.path],
                                capture_output=True, text=True, timeout=60)
    number, text = result.stdout.splitlines()[:2]
    assert int(number) == errno.EACCES, result.stderr
    assert "permission denied" in text and "dialout" in text


def test_a_missing_file_raises_one_exception_in_every_call(tmp_path):
    missing = str(tmp_path / "missing.bin")
    calls = {
        "convert": lambda: zentravcomm.convert(missing, tmp_path / "out.csv", "csv"),
        "record_entries": lambda: list(zentravcomm.record_entries(missing)),
        "log_points": lambda: list(zentravcomm.log_points(missing)),
        "rounds": lambda: zentravcomm.rounds(missing),
        "scorecard": lambda: zentravcomm.scorecard(missing),
        "export_gpx": lambda: zentravcomm.export_gpx(missing, tmp_path / "out.gpx"),
    }
    for name, call in calls.items():
        with pytest.raises(zentravcomm.ZentravFileNotFoundError) as raised:
            call()
        assert isinstance(raised.value, FileNotFoundError), name
        assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, missing), name
        assert missing in str(raised.value), name
    # Those of the rounds library are its errors as before.
    with pytest.raises(zentravcomm.RoundsError):
        zentravcomm.rounds(missing)


def slow_device(simulator, tmp_path):
    """A device whose records take about ten seconds to stream, and a Port to it."""
    sim = simulator("--rounds", "3", "--baud", "9600",
                    "--export-records", str(tmp_path / "recorded.bin"))
    return zentravcomm.Port(sim.path, baud=9600), (tmp_path / "recorded.bin").read_bytes()


def expect_a_verified_part(path, recorded):
    kept = path.read_bytes()
    assert 0 < len(kept) < len(recorded) and recorded.startswith(kept)


def test_a_timeout_ends_an_operation(simulator, tmp_path):
    port, recorded = slow_device(simulator, tmp_path)
    with port:
        started = time.monotonic()
        with pytest.raises(zentravcomm.ZentravTimeoutError) as raised:
            port.download(tmp_path / "r.bin", timeout=1.5)
        assert time.monotonic() - started < 6  # ample; the stream takes about ten seconds
        assert isinstance(raised.value, TimeoutError)
        assert raised.value.errno == errno.ETIMEDOUT and raised.value.code == 224
        expect_a_verified_part(tmp_path / "r.bin", recorded)
        with pytest.raises(ValueError):
            port.info(timeout=0)
        assert port.info(timeout=10).log_size == len(recorded)


def test_cancel_from_another_thread_ends_an_operation(simulator, tmp_path):
    port, recorded = slow_device(simulator, tmp_path)
    with port:
        assert not port.cancel()
        cancelled = []
        timer = threading.Timer(1.0, lambda: cancelled.append(port.cancel()))
        timer.start()
        started = time.monotonic()
        with pytest.raises(zentravcomm.ZentravError) as raised:
            port.download(tmp_path / "r.bin")
        timer.join()
        assert cancelled == [True]
        assert time.monotonic() - started < 6
        assert (raised.value.code, raised.value.name) == (224, "OPERATION_CANCELLED")
        expect_a_verified_part(tmp_path / "r.bin", recorded)
        assert port.info().log_size == len(recorded)


@pytest.mark.parametrize("with_progress", [True, False])
def test_ctrl_c_stops_a_download_and_raises_keyboard_interrupt(simulator, tmp_path,
                                                               with_progress):
    port, recorded = slow_device(simulator, tmp_path)
    seen = []
    with port:
        timer = threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            port.download(tmp_path / "r.bin", progress=seen.append if with_progress else None)
        timer.join()
        assert time.monotonic() - started < 6
        expect_a_verified_part(tmp_path / "r.bin", recorded)
        assert bool(seen) == with_progress
        assert port.info().log_size == len(recorded)


def test_a_port_used_by_many_threads_gives_every_thread_right_answers(simulator):
    sim = simulator("--info", "MANY THREADS ONE PORT")
    wrong = []
    with zentravcomm.Port(sim.path) as port:
        def ask():
            for _ in range(20):
                try:
                    if port.info().info_text != "MANY THREADS ONE PORT":
                        wrong.append("wrong text")
                except zentravcomm.ZentravError as error:
                    wrong.append(str(error))
        threads = [threading.Thread(target=ask) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert wrong == []


def test_a_port_is_not_used_from_its_own_callback(simulator, tmp_path):
    sim = simulator("--rounds", "1")
    with zentravcomm.Port(sim.path) as port:
        with pytest.raises(RuntimeError, match="own callback"):
            port.download(tmp_path / "r.bin", progress=lambda percent: port.info())
        assert port.info().log_size > 0


def test_the_namespace_holds_what_it_exports_and_nothing_internal():
    public = {name for name in dir(zentravcomm) if not name.startswith("_")}
    assert public == set(zentravcomm.__all__)
    assert not hasattr(zentravcomm, "PackageNotFoundError")
    assert not hasattr(zentravcomm, "version")
