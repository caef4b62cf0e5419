"""Fixtures: zentrav-sim processes on pseudo-terminals and the C API's own answers."""

import gc
import os
import subprocess
import time

import pytest

SIM = os.environ.get("ZENTRAV_SIM", "zentrav-sim")
C_REFERENCE = os.environ.get("ZENTRAV_C_REFERENCE", "")
DATA = os.environ.get("ZENTRAV_SHARED_DATA_DIR", "")


class Simulator:
    def __init__(self, *options):
        self.process = subprocess.Popen([SIM, "--exit-with-parent", *options],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.path = self.process.stdout.readline().decode().strip()
        assert self.path.startswith("/dev/"), "zentrav-sim did not start"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


@pytest.fixture
def simulator():
    """Starts zentrav-sim with the given options; stopped after the test."""
    started = []

    def start(*options):
        sim = Simulator(*options)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def c_api(*arguments):
    """Runs the C host on the same device or file; returns its "name value" lines."""
    output = subprocess.run([C_REFERENCE, *arguments], check=True, capture_output=True,
                            timeout=120).stdout.decode()
    return [line.split(" ", 1) + [""] * (line.count(" ") == 0) for line in output.splitlines()]


def c_api_fields(*arguments):
    return {name: value for name, value in c_api(*arguments)}


def hex_text(text):
    return text.encode("latin-1").hex()


def open_descriptors():
    # Objects of earlier tests that hold descriptors close them when collected: collect
    # first, so that a collection during the test is not taken for a descriptor it freed.
    gc.collect()
    return sorted(os.listdir("/proc/self/fd"))


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True
