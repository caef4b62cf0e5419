"""Fixtures: zentrav-sim processes on pseudo-terminals and the C API's own answers."""

import gc
import os
import re
import subprocess
import sys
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


def run_documented_example(document, folder):
    """Runs the first python example of docs/<document> in `folder`, with this build's
    simulator; returns the finished process."""
    source = os.path.join(os.environ["ZENTRAV_SOURCE_DIR"], "docs", document)
    with open(source, encoding="utf-8") as file:
        blocks = re.findall(r"```python\n(.*?)```", file.read(), re.S)
    assert blocks, f"docs/{document} has no python example"
    script = folder / "example.py"
    script.write_text(blocks[0])
    result = subprocess.run([sys.executable, str(script)], cwd=folder, capture_output=True,
                            text=True, timeout=300, env=dict(os.environ, ZENTRAV_SIM=SIM))
    assert result.returncode == 0, result.stderr
    return result
