"""zentravcomm.History reads the store that zentrav sync keeps, with the tool's results."""

import json
import os
import subprocess

import pytest

import zentravcomm

CLI = os.environ.get("ZENTRAV_CLI", "")
SIM = os.environ.get("ZENTRAV_SIM", "zentrav-sim")

needs_store = pytest.mark.skipif(not CLI, reason="zentrav built without the history store")


def zentrav(*arguments, store):
    run = subprocess.run([CLI, *arguments, "--store", store], capture_output=True, timeout=300,
                         env={**os.environ, "ZENTRAV_SIM": SIM}, check=True)
    return json.loads(run.stdout) if "--json" in arguments else run.stdout.decode()


@pytest.fixture
def store(tmp_path):
    path = str(tmp_path / "rounds.db")
    zentrav("sync", "-q", "--port", "sim", "--baud", "921600", "--sim-arg=--rounds=4",
            store=path)
    course = tmp_path / "course.json"
    holes = ", ".join('{"hole": %d, "par": %d}' % (h, 4 if h % 3 else 3) for h in range(1, 19))
    course.write_text('{"course": 1001, "name": "Seaside", "holes": [%s]}\n' % holes)
    zentrav("courses", "import", str(course), store=path)
    return path


@needs_store
def test_rounds_scorecards_and_stats_are_the_tools(store):
    with zentravcomm.History(store) as history:
        listed = history.rounds()
        assert listed == zentrav("rounds", "--json", store=store)["rounds"]
        assert len(listed) == 4
        for round in listed:
            card = zentrav("rounds", "show", str(round["id"]), "--json", store=store)
            del card["zone"]
            assert history.scorecard(round["id"]) == card
        tool = zentrav("stats", "--json", "--course", "1001", "--last", "3", store=store)
        ours = history.stats(course=1001, last=3)
        for key, value in ours.items():
            assert tool[key] == value, key
        with pytest.raises(KeyError):
            history.scorecard(99)
        # In another zone, as the tool's --tz gives it.
        assert history.rounds(zone="Europe/Berlin") == zentrav(
            "rounds", "--json", "--tz", "Europe/Berlin", store=store)["rounds"]
        with pytest.raises(zentravcomm.StoreError, match="no time zone"):
            history.rounds(zone="Mars/Olympus")


@needs_store
def test_a_players_rounds_and_stats_are_the_tools(tmp_path):
    path = str(tmp_path / "club.db")
    state = str(tmp_path / "device")
    zentrav("sync", "-q", "--port", "sim", "--sim-state", state, "--player", "Anna", store=path)
    zentrav("sync", "-q", "--port", "sim", "--sim-state", state, "--sim-arg=--play-rounds=2",
            "--player", "Ben", store=path)
    with zentravcomm.History(path) as history:
        for player, count in (("Anna", 3), ("Ben", 2), ("Cleo", 0)):
            listed = history.rounds(player=player)
            assert len(listed) == count
            assert listed == zentrav("rounds", "--json", "--player", player, store=path)["rounds"]
            tool = zentrav("stats", "--json", "--player", player, "--last", "2", store=path)
            for key, value in history.stats(player=player, last=2).items():
                assert tool[key] == value, key


def test_what_is_not_a_store_is_refused(tmp_path):
    other = tmp_path / "other.db"
    other.write_bytes(b"not a database at all" * 200)
    with pytest.raises(zentravcomm.StoreError):
        zentravcomm.History(str(other))
    with pytest.raises(zentravcomm.StoreError, match="no such history store"):
        zentravcomm.History(str(tmp_path / "missing.db"))


@needs_store
def test_reading_changes_no_byte_of_the_store(store):
    before = open(store, "rb").read()
    with zentravcomm.History(store) as history:
        assert history.path == store
        assert len(history.rounds()) == 4
        history.stats()
    assert open(store, "rb").read() == before
