"""zentrav serve and the report file in a real browser: headless Chromium driven through
Selenium over a store filled from zentrav-sim.

Run with Debian's /usr/bin/python3, which sees Debian's python3-selenium. Prints
"SKIP: reason" (and exits 0, which CTest reads as skipped) where Chromium, its driver or
Selenium is missing or Chromium cannot start.

    /usr/bin/python3 tests/view/browser_test.py --zentrav build/tools/zentrav/zentrav
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(0)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError as error:
    skip("python3-selenium is not importable by %s (%s)" % (sys.executable, error))

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def run(zentrav, *args):
    result = subprocess.run([zentrav, *args], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise SystemExit("zentrav %s failed (%d): %s" % (" ".join(args), result.returncode,
                                                        result.stderr))
    return result.stdout


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile,
                     "--window-size=1200,900"):
        options.add_argument(argument)
    # Chromium's sandbox refuses to run as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        return webdriver.Chrome(service=Service(executable_path=DRIVER), options=options)
    except Exception as error:  # the driver's own words say why Chromium did not start
        skip("Chromium does not start here: %s" % str(error).splitlines()[0])


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry.get("level") == "SEVERE"]


def scorecard(driver):
    """Hole -> (par, strokes, {stroke: metres or None}) as the page's scorecard shows it."""
    card = {}
    for row in driver.find_elements(By.CSS_SELECTOR, "table.scorecard tbody tr"):
        hole = int(row.get_attribute("data-hole"))
        par = row.find_element(By.CSS_SELECTOR, "td.par").text
        strokes = int(row.find_element(By.CSS_SELECTOR, "td.strokes").text)
        shots = {}
        for shot in row.find_elements(By.CSS_SELECTOR, "td.shots li"):
            metres = shot.get_attribute("data-metres")
            shots[int(shot.get_attribute("data-stroke"))] = float(metres) if metres else None
        card[hole] = (None if par == "-" else int(par), strokes, shots)
    return card


def expected_scorecard(shown):
    return {hole["hole"]: (hole["par"], hole["strokes"],
                           {shot["stroke"]: shot["metres"] for shot in hole["shots"]})
            for hole in shown["holes"]}


def marks_per_hole(driver):
    return {int(figure.get_attribute("data-hole")):
            len(figure.find_elements(By.CSS_SELECTOR, "svg circle.shot"))
            for figure in driver.find_elements(By.CSS_SELECTOR, "figure.map")}


def expected_marks(shown):
    return {hole["hole"]: sum(1 for shot in hole["shots"]
                              if shot["fix"] and shot["latitude"] is not None)
            for hole in shown["holes"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrav", required=True)
    parser.add_argument("--screenshots", help="a folder for the pages as drawn at 1280 and 390 px")
    args = parser.parse_args()
    for program, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(program, os.X_OK):
            skip("%s missing (.ci/install-deps: %s)" % (program, package))

    folder = tempfile.mkdtemp(prefix="zentrav-browser-")
    server = None
    driver = None
    try:
        store = os.path.join(folder, "rounds.db")
        state = os.path.join(folder, "device")
        run(args.zentrav, "sync", "--port", "sim", "--sim-state", state, "--store", store, "-q")
        rounds = json.loads(run(args.zentrav, "rounds", "--json", "--store", store))["rounds"]
        ids = [r["id"] for r in rounds]
        shown = {i: json.loads(run(args.zentrav, "rounds", "show", str(i), "--json",
                                   "--store", store)) for i in ids}

        server = subprocess.Popen([args.zentrav, "serve", "--store", store,
                                   "--listen", "127.0.0.1:0"],
                                  stdout=subprocess.PIPE, text=True)
        line = server.stdout.readline()
        match = re.search(r"serving (http://127\.0\.0\.1:\d+/)", line)
        if not match:
            raise SystemExit("serve did not start: %r" % line)
        base = match.group(1)

        driver = start_browser(os.path.join(folder, "profile"))
        driver.set_page_load_timeout(60)

        driver.get(base + "rounds")
        listed = [int(row.get_attribute("data-round-id"))
                  for row in driver.find_elements(By.CSS_SELECTOR, "table.rounds tbody tr")]
        check(listed == ids[::-1],
              "the rounds page lists %s, the store keeps %s (newest first)" % (listed, ids))
        check(console_errors(driver) == [], "console errors on /rounds: %s" % console_errors(driver))

        for i in ids:
            driver.get(base + "rounds/%d" % i)
            check(scorecard(driver) == expected_scorecard(shown[i]),
                  "round %d: the page's scorecard differs from rounds show --json" % i)
            check(marks_per_hole(driver) == expected_marks(shown[i]),
                  "round %d: shot marks per hole %s, positions with a fix %s"
                  % (i, marks_per_hole(driver), expected_marks(shown[i])))
            firsts = driver.find_elements(By.CSS_SELECTOR, "svg circle.shot.first")
            check(len(firsts) == len(shown[i]["holes"]), "round %d: a first shot per hole" % i)
            check(console_errors(driver) == [],
                  "console errors on round %d: %s" % (i, console_errors(driver)))

        driver.get(base + "stats")
        points = driver.find_elements(By.CSS_SELECTOR, "svg.score-plot circle.point")
        check(sorted(int(p.get_attribute("data-round-id")) for p in points) == sorted(ids),
              "the statistics page draws %d points for %d rounds" % (len(points), len(ids)))
        bars = driver.find_elements(By.CSS_SELECTOR, "svg.first-shot-plot rect.bar")
        check(len(bars) > 0, "the statistics page draws first-shot bars")
        check(console_errors(driver) == [], "console errors on /stats: %s" % console_errors(driver))

        # More rounds than a page holds: the newest first, page by page through the links.
        run(args.zentrav, "sync", "--port", "sim", "--baud", "4000000", "--sim-state",
            os.path.join(folder, "device2"), "--sim-arg=--identity=M22,ZS0000002,ZENTRAV",
            "--sim-arg=--rounds=57", "--sim-arg=--seed=5", "--store", store, "-q")
        every = [r["id"] for r in
                 json.loads(run(args.zentrav, "rounds", "--json", "--store", store))["rounds"]]
        every.reverse()
        driver.get(base + "rounds")
        pages = []
        while True:
            pages.append([int(row.get_attribute("data-round-id")) for row in
                          driver.find_elements(By.CSS_SELECTOR, "table.rounds tbody tr")])
            older = driver.find_elements(By.CSS_SELECTOR, "nav.pages a[rel=next]")
            if not older or len(pages) > 3:
                break
            older[0].click()
        check(pages == [every[:50], every[50:]],
              "the rounds pages list %s, the store keeps %s" % (pages, every))
        check(console_errors(driver) == [], "console errors on the pages: %s" % console_errors(driver))
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
            for width in (1280, 390):
                for page in (1, 2):
                    driver.set_window_size(width, 900)
                    driver.get(base + "rounds?page=%d" % page)
                    # The whole page, its links under the table included.
                    height = driver.execute_script("return document.documentElement.scrollHeight")
                    driver.set_window_size(width, height + 150)
                    driver.save_screenshot(os.path.join(args.screenshots,
                                                        "rounds-%d-%d.png" % (page, width)))
            driver.set_window_size(1200, 900)

        # The report file, opened from disk with the server gone and the network cut off.
        report = os.path.join(folder, "report.html")
        last = ids[-1]
        run(args.zentrav, "report", str(last), "--store", store, "--html", report, "-q")
        server.send_signal(signal.SIGTERM)
        check(server.wait(timeout=30) == 0, "serve stops cleanly on SIGTERM")
        server = None
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                               {"offline": True, "latency": 0, "downloadThroughput": 0,
                                "uploadThroughput": 0})
        driver.get_log("browser")
        driver.get("file://" + report)
        check(scorecard(driver) == expected_scorecard(shown[last]),
              "the report file's scorecard differs from rounds show --json")
        check(marks_per_hole(driver) == expected_marks(shown[last]),
              "the report file's maps: one mark per position with a fix")
        fetched = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)")
        check(fetched == [], "the report file fetched %s" % fetched)
        check(console_errors(driver) == [],
              "console errors on the report file: %s" % console_errors(driver))
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)

    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("browser checks passed")


if __name__ == "__main__":
    main()
