"""The module's rounds, scorecard and GPX against what the tool writes of the same file."""

import ctypes
import json
import os
import re
import struct
import subprocess
import sys
import threading
import zoneinfo

import pytest

import zentravcomm
from zentravcomm import _library
from conftest import c_api

TOOL = os.environ.get("ZENTRAV_TOOL", "zentrav")
METRES_PER_YARD = 0.9144


def tool(command, *arguments):
    # --force: the damaged file ends in a part of an entry, which the tool asks to confirm.
    return subprocess.run([TOOL, command, "--force", *arguments], check=True,
                          capture_output=True, timeout=120).stdout


@pytest.fixture(scope="module")
def downloaded(tmp_path_factory):
    """A record file downloaded from zentrav-sim through the module."""
    path = tmp_path_factory.mktemp("rounds") / "downloaded.bin"
    with zentravcomm.Port.simulator("--rounds", "4", "--seed", "11",
                                    program=os.environ.get("ZENTRAV_SIM")) as port:
        assert port.download(path) > 0
    return path


def damaged_copy(downloaded, folder):
    """The download with a position without a fix, one with an impossible time, one off
    the earth, and a part of an entry in place of the end marker."""
    data = bytearray(downloaded.read_bytes())
    struct.pack_into("<B", data, 5 * 24 + 12, 0)          # valid
    struct.pack_into("<i", data, 9 * 24, 0)               # time
    struct.pack_into("<f", data, 13 * 24 + 4, 200.0)      # latitude
    entries = (len(data) // 24) - 1                        # the end marker's place
    path = folder / "damaged.bin"
    path.write_bytes(bytes(data[:entries * 24]) + b"\x01\x02\x03\x04\x05")
    return path


@pytest.fixture(params=["downloaded", "damaged"])
def record_file(request, downloaded, tmp_path):
    return downloaded if request.param == "downloaded" else damaged_copy(downloaded, tmp_path)


def rounded(value, decimals):
    # As the tool writes a number: the value its text with `decimals` places reads.
    return None if value is None else float(f"{value:.{decimals}f}")


def iso(moment, zone):
    return None if moment is None else moment.astimezone(zone).isoformat()


def shot_document(shot, zone):
    return {
        "stroke": shot.stroke, "entry": shot.entry, "time": iso(shot.time, zone),
        "latitude": rounded(shot.latitude, 6), "longitude": rounded(shot.longitude, 6),
        "valid": shot.valid, "fix": shot.fix, "metres": rounded(shot.length, 1),
        "yards": rounded(None if shot.length is None else shot.length / METRES_PER_YARD, 1),
        "problem": shot.problem,
    }


def round_document(round, zone):
    longest = round.longest_first_shot
    return {
        "round": round.number, "courseId": round.course_id,
        "date": None if round.start is None else round.start.astimezone(zone).date().isoformat(),
        "start": iso(round.start, zone), "end": iso(round.end, zone),
        "holesPlayed": len(round.holes), "totalStrokes": round.total_strokes,
        "longestFirstShot": None if longest is None else {
            "metres": rounded(longest.metres, 1),
            "yards": rounded(longest.metres / METRES_PER_YARD, 1), "hole": longest.hole},
        "holes": [{"hole": hole.number, "strokes": hole.strokes,
                   "firstTime": iso(hole.first_time, zone), "lastTime": iso(hole.last_time, zone),
                   "shots": [shot_document(shot, zone) for shot in hole.shots]}
                  for hole in round.holes],
    }


@pytest.mark.parametrize("zone", ["UTC", "Europe/Berlin", "America/Los_Angeles"])
def test_rounds_are_the_tool_summary_json(record_file, zone):
    summary = json.loads(tool("summary", "--json", "--tz", zone, str(record_file)))
    found = zentravcomm.rounds(record_file)
    assert len(found) == len(summary["rounds"]) >= 4
    tz = zoneinfo.ZoneInfo(zone)
    assert [round_document(r, tz) for r in found] == summary["rounds"]
    with zentravcomm.RecordRounds(record_file) as record:
        assert (record.entries, record.end_marker, record.trailing_bytes) == (
            summary["entries"], summary["endMarker"], summary["trailingBytes"])
    assert all(r.start.tzinfo is not None for r in found)


def test_the_damaged_file_shows_each_problem(downloaded, tmp_path):
    shots = [shot for r in zentravcomm.rounds(damaged_copy(downloaded, tmp_path))
             for hole in r.holes for shot in hole.shots]
    assert {shot.entry: shot.problem for shot in shots if shot.problem} == {
        5: "no fix", 9: "impossible time", 13: "impossible position"}


def test_rounds_hold_the_record_file_entries(downloaded):
    entries = list(zentravcomm.record_entries(downloaded))
    for r in zentravcomm.rounds(downloaded):
        for hole in r.holes:
            for shot in hole.shots:
                entry = entries[shot.entry]
                assert (entry.course_id, entry.hole_no, entry.seq) == (
                    r.course_id, hole.number, shot.stroke)
                assert shot.time.timestamp() == entry.time
                assert (shot.latitude, shot.longitude) == (entry.latitude, entry.longitude)


@pytest.mark.parametrize("zone", ["UTC", "Europe/Berlin", "local"])
@pytest.mark.parametrize("as_json", [False, True])
def test_the_scorecard_is_the_tool_summary(record_file, zone, as_json):
    options = ["--json"] if as_json else []
    expected = tool("summary", *options, "--tz", zone, str(record_file)).decode()
    assert zentravcomm.scorecard(record_file, zone=zone, json=as_json) == expected
    assert zentravcomm.scorecard(str(record_file), zoneinfo.ZoneInfo("UTC") if zone == "UTC"
                                 else zone, as_json) == expected


def test_the_scorecard_shows_the_name_given(downloaded):
    text = zentravcomm.scorecard(downloaded, name="round of the day.bin")
    assert text.startswith("round of the day.bin: 4 rounds")
    data = zentravcomm.RecordRounds.from_bytes(downloaded.read_bytes(), name="memory")
    with data:
        assert data.scorecard() == text.replace("round of the day.bin", "memory", 1)
        assert list(data) == zentravcomm.rounds(downloaded)


@pytest.mark.parametrize("zone", ["UTC", "Asia/Tokyo"])
def test_the_gpx_is_the_tool_convert_gpx(record_file, tmp_path, zone):
    tool("convert", "--tz", zone, "--gpx", str(tmp_path / "tool.gpx"), str(record_file))
    zentravcomm.export_gpx(record_file, tmp_path / "module.gpx", zone=zone)
    assert (tmp_path / "module.gpx").read_bytes() == (tmp_path / "tool.gpx").read_bytes()
    assert b"<trkseg>" in (tmp_path / "module.gpx").read_bytes()


def test_two_zones_on_two_threads_keep_their_own_times(downloaded):
    expected = {zone: zentravcomm.scorecard(downloaded, zone) for zone in
                ("Europe/Berlin", "Asia/Tokyo")}
    assert expected["Europe/Berlin"] != expected["Asia/Tokyo"]
    failures = []
    with zentravcomm.RecordRounds(downloaded) as record:
        def show(zone):
            for _ in range(20):
                if record.scorecard(zone, name=str(downloaded)) != expected[zone]:
                    failures.append(zone)
        threads = [threading.Thread(target=show, args=(zone,)) for zone in expected]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert failures == []


# --- Failures ----------------------------------------------------------------------------

@pytest.mark.parametrize("case, name", [
    ("missing", "ZENTRAV_ROUNDS_CANNOT_OPEN"),
    ("folder", "ZENTRAV_ROUNDS_CANNOT_OPEN"),
])
def test_a_record_file_that_cannot_be_read_raises(tmp_path, case, name):
    path = tmp_path / "record.bin"
    if case == "folder":
        path.mkdir()
    for call in (zentravcomm.rounds, zentravcomm.scorecard,
                 lambda p: zentravcomm.export_gpx(p, tmp_path / "out.gpx")):
        with pytest.raises(zentravcomm.RoundsError) as raised:
            call(path)
        assert raised.value.name == name and raised.value.code == 2
        assert isinstance(raised.value, zentravcomm.ZentravError)
        assert str(path) in str(raised.value)
    assert not (tmp_path / "out.gpx").exists()


@pytest.mark.parametrize("zone", ["Mars/Olympus_Mons", "../../etc/passwd", "/etc/localtime",
                                  "JST-9"])
def test_a_zone_the_system_does_not_know_is_refused(downloaded, tmp_path, zone):
    with pytest.raises(zentravcomm.RoundsError) as raised:
        zentravcomm.scorecard(downloaded, zone=zone)
    assert raised.value.name == "ZENTRAV_ROUNDS_UNKNOWN_ZONE"
    out = tmp_path / "kept.gpx"
    out.write_bytes(b"kept")
    with pytest.raises(zentravcomm.RoundsError, match="UNKNOWN_ZONE"):
        zentravcomm.export_gpx(downloaded, out, zone=zone)
    assert out.read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.gpx"]


def test_a_gpx_into_a_folder_or_a_device_is_refused(downloaded, tmp_path):
    (tmp_path / "folder.gpx").mkdir()
    for out in (tmp_path / "folder.gpx", os.devnull):
        with pytest.raises(zentravcomm.RoundsError) as raised:
            zentravcomm.export_gpx(downloaded, out)
        assert raised.value.name == "ZENTRAV_ROUNDS_NOT_A_REGULAR_FILE"
        assert str(out) in str(raised.value)
    assert os.listdir(tmp_path / "folder.gpx") == []


def test_closed_rounds_are_refused(downloaded):
    record = zentravcomm.RecordRounds(downloaded)
    first = record[0]
    record.close()
    record.close()
    assert record.closed and first.number == 1
    with pytest.raises(ValueError, match="closed"):
        record.scorecard()
    with pytest.raises(ValueError, match="closed"):
        record[0]
    with pytest.raises(IndexError):
        zentravcomm.RecordRounds(downloaded)[4]


# --- Loading and layout -------------------------------------------------------------------

def test_the_records_have_the_layout_of_the_header():
    lines = dict(c_api("layout", "-"))
    for record in (_library.ZentravRoundInfo, _library.ZentravHoleInfo,
                   _library.ZentravShotInfo):
        assert ctypes.sizeof(record) == int(lines[record.__name__])
        for field, _ in record._fields_:
            assert getattr(record, field).offset == int(lines[f"{record.__name__}.{field}"])


def test_the_rounds_library_is_found_beside_the_device_library(downloaded):
    device = os.environ["ZENTRAVCOMM_LIBRARY"]
    beside = os.path.join(os.path.dirname(os.path.abspath(device)), _library.ROUNDS_SONAME)
    if not os.path.exists(beside):
        pytest.skip(f"no {beside}: the build keeps the libraries in different folders")
    environment = {k: v for k, v in os.environ.items()
                   if k != zentravcomm.ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE}
    script = ("import sys, zentravcomm; from zentravcomm import _library;"
              "print(len(zentravcomm.rounds(sys.argv[1])), _library.rounds_library()._name)")
    found = subprocess.run([sys.executable, "-c", script, str(downloaded)], env=environment,
                           check=True, capture_output=True, text=True).stdout.split()
    assert found == ["4", beside]
    environment[zentravcomm.ROUNDS_LIBRARY_ENVIRONMENT_VARIABLE] = "/nonexistent/libX.so"
    failed = subprocess.run([sys.executable, "-c", script, str(downloaded)], env=environment,
                            capture_output=True, text=True)
    assert failed.returncode != 0 and "/nonexistent/libX.so" in failed.stderr


def test_the_header_macros_the_module_uses_have_the_header_values():
    header = os.path.join(os.environ["ZENTRAV_SOURCE_DIR"], "include", "ZentravComm.h")
    with open(header, encoding="utf-8") as file:
        text = file.read()
    for name, value in _library._HEADER_MACROS.items():
        found = re.search(rf"^#define {name} (\S+)", text, re.M)
        if found is None:
            pytest.skip(f"ZentravComm.h names no {name} yet")
        assert int(found.group(1), 0) == value


def test_a_zero_byte_in_a_path_a_zone_or_a_name_is_refused(downloaded, tmp_path):
    # The library would end the text there: another file, or UTC for "UTC\0...".
    kept = tmp_path / "kept.gpx"
    kept.write_bytes(b"kept")
    with pytest.raises(ValueError, match="zero byte"):
        zentravcomm.rounds(str(downloaded) + "\0.other")
    with pytest.raises(ValueError, match="zero byte"):
        zentravcomm.scorecard(downloaded, zone="UTC\0Mars/Base")
    with pytest.raises(ValueError, match="zero byte"):
        zentravcomm.scorecard(downloaded, name="shown\0hidden")
    with pytest.raises(ValueError, match="zero byte"):
        zentravcomm.export_gpx(downloaded, str(kept) + "\0.new")
    assert kept.read_bytes() == b"kept"


def test_the_rounds_constants_are_the_header_values():
    from zentravcomm import _rounds
    header = os.path.join(os.environ["ZENTRAV_SOURCE_DIR"], "include", "ZentravRounds.h")
    with open(header, encoding="utf-8") as file:
        values = dict(re.findall(r"^\s*(ZENTRAV_\w+) = (\d+)", file.read(), re.M))
    assert (_rounds.OK, _rounds.SCORECARD_TEXT, _rounds.SCORECARD_JSON) == (
        int(values["ZENTRAV_ROUNDS_OK"]), int(values["ZENTRAV_SCORECARD_TEXT"]),
        int(values["ZENTRAV_SCORECARD_JSON"]))
    for name, value in values.items():
        if name.startswith("ZENTRAV_ROUNDS_"):
            assert _library.rounds_result_name(int(value)) == name
