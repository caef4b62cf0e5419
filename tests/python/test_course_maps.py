"""Course maps, the analysis of rounds and the handicap index through the module, on the
simulator's own course: its map and twenty of its rounds."""

import math
import re
import subprocess

import pytest

import zentravcomm
from conftest import SIM, run_documented_example

SEED = "5"


@pytest.fixture(scope="module")
def course(tmp_path_factory):
    folder = tmp_path_factory.mktemp("course")
    subprocess.run([SIM, "--write-course-map", str(folder / "map.osm"), "--seed", SEED],
                   check=True, timeout=60)
    subprocess.run([SIM, "--rounds", "20", "--seed", SEED, "--export-records",
                    str(folder / "rounds.bin"), "--exit-after-idle", "0.01"],
                   check=True, timeout=60, stdout=subprocess.DEVNULL)
    return folder


def test_the_simulators_map_reads_and_every_lie_is_played(course):
    with zentravcomm.CourseMap(course / "map.osm") as course_map, \
            zentravcomm.RecordRounds(course / "rounds.bin") as record:
        info = course_map.info()
        assert info["name"] == "Zentrav Sim Links"
        assert info["timeZone"] == "America/Los_Angeles"
        assert [hole["hole"] for hole in info["holes"]] == list(range(1, 19))
        assert sorted(hole["strokeIndex"] for hole in info["holes"]) == list(range(1, 19))
        assert all(hole["pin"] is not None and hole["green"] >= 1 for hole in info["holes"])
        lies = set()
        for index in range(len(record)):
            analysis = record.analysis(index, course_map)
            # In the course's zone: Californian summer time.
            assert analysis["start"].endswith("-07:00")
            totals = analysis["totals"]
            assert totals["putts"] == sum(hole["putts"] for hole in analysis["holes"])
            assert totals["strokes"] == record[index].total_strokes
            gained = totals["strokesGained"]
            parts = [gained[key] for key in ("offTheTee", "approach", "aroundTheGreen", "putting")]
            assert math.isclose(gained["total"], sum(parts), abs_tol=0.003)
            for hole in analysis["holes"]:
                assert hole["holeReference"] == "pin"
                for shot in hole["shots"]:
                    lies.add(shot["lie"])
        assert lies == {"tee", "fairway", "rough", "bunker", "water", "green"}
        # No map: distances to where each hole's last stroke was played, no lies.
        bare = record.analysis(0)
        assert bare["course"] is None
        assert {shot["lie"] for hole in bare["holes"] for shot in hole["shots"]} == {"unknown"}
        assert bare["holes"][0]["shots"][-1]["toHoleMetres"] == 0
        with pytest.raises(zentravcomm.RoundsError) as refused:
            record.analysis(0, course_map, baseline="amateur")
        assert refused.value.name == "ZENTRAV_ROUNDS_UNKNOWN_BASELINE"


def round_tenth(value):
    return math.copysign(math.floor(abs(value) * 10 + 0.5 + 1e-9), value) / 10


# The rules' table for fewer than 20 differentials: (how many, the lowest used, adjustment).
TABLE = [(3, 1, -2.0), (4, 1, -1.0), (5, 1, 0), (6, 2, -1.0), (8, 2, 0), (11, 3, 0),
         (14, 4, 0), (16, 5, 0), (18, 6, 0), (19, 7, 0), (20, 8, 0)]


def index_of(differentials):
    recent = differentials[-20:]
    if len(recent) < 3:
        return None
    lowest, adjustment = next((n, a) for up_to, n, a in TABLE if len(recent) <= up_to)
    return min(round_tenth(sum(sorted(recent)[:lowest]) / lowest + adjustment), 54.0)


def test_the_handicap_index_of_twenty_rounds_is_the_rules(course):
    rating, slope = 72.4, 131
    with zentravcomm.CourseMap(course / "map.osm") as course_map, \
            zentravcomm.RecordRounds(course / "rounds.bin") as record:
        course_map.set_tees("white", rating, slope)
        result = zentravcomm.handicap_index(
            (record, index, course_map, "white") for index in range(len(record)))
        info = course_map.info()
        pars = {hole["hole"]: hole["par"] for hole in info["holes"]}
        indexes = {hole["hole"]: hole["strokeIndex"] for hole in info["holes"]}
        # The same by hand: net double bogey (par + 5 before an index), the differential,
        # the index after each round.
        differentials, index = [], None
        for played, row in zip(record, result["rounds"]):
            if index is None:
                most = {number: pars[number] + 5 for number in pars}
            else:
                handicap = index * slope / 113 + (rating - sum(pars.values()))
                handicap = int(math.copysign(math.floor(abs(handicap) + 0.5), handicap))
                share, more = divmod(handicap, 18)
                most = {number: pars[number] + 2 + share + (indexes[number] <= more)
                        for number in pars}
            adjusted = sum(min(hole.strokes, most[hole.number]) for hole in played.holes)
            differentials.append(round_tenth(113 / slope * (adjusted - rating)))
            assert row["adjustedGrossScore"] == adjusted
            assert row["differential"] == differentials[-1]
            index = index_of(differentials)
        assert result["handicapIndex"] == index
        assert result["lowestUsed"] == 8
        used = sorted(row["differential"] for row in result["rounds"] if row["used"])
        assert used == sorted(differentials)[:8]
        assert result["rules"].startswith("World Handicap System")

        # Tees without ratings: said so, not guessed.
        unrated = zentravcomm.handicap_index([(record, 0, course_map, "blue")])
        assert unrated["handicapIndex"] is None
        assert unrated["rounds"][0]["note"] == 'no ratings for the tees "blue"'


def test_a_broken_map_is_refused_with_what_and_where(course):
    data = (course / "map.osm").read_bytes()
    with pytest.raises(zentravcomm.MapError) as cut:
        zentravcomm.CourseMap.from_bytes(data[: len(data) // 3])
    assert cut.value.status == "damaged"
    assert cut.value.where.startswith("line ")
    assert cut.value.name == "ZENTRAV_ROUNDS_MAP_DAMAGED"
    with pytest.raises(zentravcomm.MapError) as unknown:
        zentravcomm.CourseMap.from_bytes(data, course="Pebble Beach")
    assert unknown.value.courses == ["Zentrav Sim Links"]
    assert unknown.value.name == "ZENTRAV_ROUNDS_COURSE_NOT_FOUND"
    with pytest.raises(zentravcomm.MapError) as not_a_map:
        zentravcomm.CourseMap(course / "rounds.bin")
    assert not_a_map.value.status == "not OSM"
    # A missing file is what every call of the module calls one.
    with pytest.raises(FileNotFoundError) as missing:
        zentravcomm.CourseMap(course / "absent.osm")
    assert isinstance(missing.value, zentravcomm.RoundsError)
    assert missing.value.name == "ZENTRAV_ROUNDS_CANNOT_OPEN"
    with zentravcomm.CourseMap.from_bytes(data, course="zentrav sim links") as named:
        with pytest.raises(zentravcomm.RoundsError):
            named.set_tees("white", 5.0, 131)
        with pytest.raises(zentravcomm.RoundsError):
            named.set_time_zone("Mars/Olympus_Mons")


def test_the_documented_example_runs_as_written(tmp_path):
    result = run_documented_example("rounds.md", tmp_path)
    assert re.search(r"^round 3: \d+ strokes, \d+ putts, greens \d+ of 18, strokes gained "
                     r"[-+]\d+\.\d\d \(putting [-+]\d+\.\d\d\)$", result.stdout, re.M), \
        result.stdout
    assert re.search(r"^handicap index \d+\.\d$", result.stdout, re.M), result.stdout
