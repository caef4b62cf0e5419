"""zentrav serve and the report file in a real browser: headless Chromium driven through
Selenium, at a desktop's width (1280 px) and a phone's (390 px), over the simulator's
rounds: served from a store that has no map of the course (with and without a course
file), and reported over the simulator's own map of its course (an OpenStreetMap file).

On every page: nothing scrolls sideways, no text is smaller than 12 px, and the browser
logs no error. On every hole map: no two labels overlap, no label covers a mark or a line,
every stroke's number is there, a scale bar is, and over the course's map the hole's
green and fairway are drawn. A hole whose last three strokes lie within 2 m of each
other is drawn too. The scorecard's nines add up to its total. The report printed by the
browser keeps each map on one page with its row of the scorecard and its caption. A
screenshot of every page at both widths, and the printed report as PDF, are kept in the
folder --artifacts names, for a person to look at.

Run with Debian's /usr/bin/python3, which sees Debian's python3-selenium. Prints
"SKIP: reason" (and exits 0, which CTest reads as skipped) where Chromium, its driver or
Selenium is missing or Chromium cannot start.

    /usr/bin/python3 tests/view/browser_test.py --zentrav build/tools/zentrav/zentrav \\
        --sim build/tools/zentrav-sim/zentrav-sim --artifacts build/tests/view/browser
"""

import argparse
import base64
import json
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(0)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.wait import WebDriverWait
except ImportError as error:
    skip("python3-selenium is not importable by %s (%s)" % (sys.executable, error))

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
WIDTHS = (1280, 390)
# Boxes may touch; a browser's rounding is not an overlap.
SLACK = 0.5

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)
    return condition


def run(program, *args):
    result = subprocess.run([program, *args], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise SystemExit("%s %s failed (%d): %s" % (os.path.basename(program), " ".join(args),
                                                   result.returncode, result.stderr))
    return result.stdout


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile,
                     "--window-size=1280,900"):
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


# What a page shows, measured by the browser: the page's width, text smaller than 12 px,
# and per hole map the boxes of its labels, marks and furniture and the ends of its lines,
# all in the page's pixels.
MEASURE = r"""
const out = {scrollWidth: document.documentElement.scrollWidth, innerWidth: innerWidth,
             small: [], maps: [], plots: []};
const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const seen = new Set();
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
while (walker.nextNode()) {
  const el = walker.currentNode.parentElement;
  if (!walker.currentNode.textContent.trim() || seen.has(el)) continue;
  seen.add(el);
  if (el.closest('.sr, title, desc, style') || el.getClientRects().length === 0) continue;
  let size = parseFloat(getComputedStyle(el).fontSize);
  if (el instanceof SVGElement) { const m = el.getScreenCTM(); size *= Math.hypot(m.a, m.b); }
  if (size < 11.95) out.small.push([el.tagName, el.textContent.trim().slice(0, 40), size]);
}
for (const figure of document.querySelectorAll('figure.map')) {
  const svg = figure.querySelector('svg.hole-map');
  const map = {hole: figure.dataset.hole, svg: box(svg), labels: [], marks: [], lines: [],
               green: [], fairway: [], scale: null, scaleBar: 0,
               section: figure.closest('section').id};
  for (const t of svg.querySelectorAll('text.stroke, text.length, text.stroke-group'))
    map.labels.push({cls: t.getAttribute('class'), stroke: t.dataset.stroke || null,
                     strokes: t.dataset.strokes || null, text: t.textContent, box: box(t)});
  for (const c of svg.querySelectorAll('circle.shot'))
    map.marks.push({stroke: c.dataset.stroke, box: box(c)});
  for (const l of svg.querySelectorAll('line.shot-line, line.leader')) {
    const ctm = l.getScreenCTM();
    const at = (x, y) => { const p = svg.createSVGPoint(); p.x = x; p.y = y;
                           const q = p.matrixTransform(ctm); return [q.x, q.y]; };
    map.lines.push({cls: l.getAttribute('class'), a: at(l.x1.baseVal.value, l.y1.baseVal.value),
                    b: at(l.x2.baseVal.value, l.y2.baseVal.value)});
  }
  for (const p of svg.querySelectorAll('path.feature.green.own')) map.green.push(box(p));
  for (const p of svg.querySelectorAll('path.feature.fairway.own')) map.fairway.push(box(p));
  const scale = svg.querySelector('g.scale-bar text.scale');
  const bar = svg.querySelector('g.scale-bar rect.scale-dark');
  if (scale) map.scale = scale.textContent;
  if (bar) map.scaleBar = bar.getBoundingClientRect().width;
  out.maps.push(map);
}
for (const svg of document.querySelectorAll('svg.plot')) {
  const texts = [...svg.querySelectorAll('text')].filter(t => t.getClientRects().length > 0);
  out.plots.push({cls: svg.getAttribute('class'), points: svg.querySelectorAll('circle.point').length,
                  texts: texts.map(t => ({text: t.textContent, box: box(t)}))});
}
return out;
"""


def overlap(a, b):
    return (a[0] < b[2] - SLACK and b[0] < a[2] - SLACK and a[1] < b[3] - SLACK and
            b[1] < a[3] - SLACK)


def crosses(a, b, rect):
    """Whether the segment a-b passes through the rectangle (shrunk by SLACK)."""
    left, top, right, bottom = rect[0] + SLACK, rect[1] + SLACK, rect[2] - SLACK, rect[3] - SLACK
    if left >= right or top >= bottom:
        return False
    low, high = 0.0, 1.0
    dx, dy = b[0] - a[0], b[1] - a[1]
    for p, q in ((-dx, a[0] - left), (dx, right - a[0]), (-dy, a[1] - top), (dy, bottom - a[1])):
        if p == 0:
            if q < 0:
                return False
            continue
        t = q / p
        if p < 0:
            low = max(low, t)
        else:
            high = min(high, t)
        if low > high:
            return False
    return True


def check_map(where, m, course_pars):
    labels = m["labels"]
    for i, first in enumerate(labels):
        for second in labels[i + 1:]:
            check(not overlap(first["box"], second["box"]),
                  "%s: labels %r and %r overlap" % (where, first["text"], second["text"]))
        for mark in m["marks"]:
            check(not overlap(first["box"], mark["box"]),
                  "%s: label %r covers the mark of stroke %s" % (where, first["text"], mark["stroke"]))
        for line in m["lines"]:
            check(not crosses(line["a"], line["b"], first["box"]),
                  "%s: label %r lies on a %s" % (where, first["text"], line["cls"]))
    numbered = {label["stroke"] for label in labels if label["cls"] == "stroke"}
    for label in labels:
        if label["cls"] == "stroke-group":
            numbered.update(label["strokes"].split())
    for mark in m["marks"]:
        check(mark["stroke"] in numbered,
              "%s: stroke %s has no label" % (where, mark["stroke"]))
    check(m["scale"] is not None and re.fullmatch(r"[\d.]+ (m|yd)", m["scale"]) and
          m["scaleBar"] > 0, "%s: no scale bar" % where)
    if course_pars is not None:
        hole = int(m["hole"])
        if check(bool(m["green"]), "%s: the hole's green is not drawn" % where):
            check(any(overlap(green, m["svg"]) for green in m["green"]),
                  "%s: the hole's green lies outside its map" % where)
        if course_pars.get(hole, 0) >= 4:
            check(bool(m["fairway"]), "%s: the hole's fairway is not drawn" % where)


def screenshot(driver, path, width):
    height = driver.execute_script("return document.documentElement.scrollHeight")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": min(height, 16000), "scale": 1}})
    with open(path, "wb") as out:
        out.write(base64.b64decode(shot["data"]))


def check_print(driver, url, name, artifacts, holes):
    """The page printed on A4 by the browser (kept as a PDF): each hole's map is on one page
    with its row of the scorecard above it and its caption below. pdftotext gives every
    word with its page and box; down each column of a page the words "Hole N" that open a
    map's row and those that open its caption ("Hole N, par ...") must come in pairs of
    the same hole, and every hole must be there once."""
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.get(url)
    pdf = driver.execute_cdp_cmd("Page.printToPDF", {"printBackground": True,
                                                     "paperWidth": 8.27, "paperHeight": 11.69})
    path = os.path.join(artifacts, name + ".pdf")
    with open(path, "wb") as out:
        out.write(base64.b64decode(pdf["data"]))
    if not check(shutil.which("pdftotext") is not None,
                 "pdftotext missing (.ci/install-deps: poppler-utils)"):
        return
    words_xml = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True,
                               text=True, check=True).stdout
    found = []
    for number, page in enumerate(re.findall(r"<page (.*?)</page>", words_xml, re.S)):
        width = float(re.search(r'width="([\d.]+)"', page).group(1))
        words = [(float(x0), float(y0), word) for x0, y0, word in
                 re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>', page)]
        columns = {}
        for i, (x, y, word) in enumerate(words[:-2]):
            following = words[i + 1][2]
            if word != "Hole" or not re.fullmatch(r"\d+,?", following):
                continue
            caption = following.endswith(",") and words[i + 2][2] == "par"
            if not caption and words[i + 2][2] not in ("Par", "Strokes"):
                continue  # the scorecard's header or a sentence
            columns.setdefault(x >= width * 0.4, []).append(
                (y, int(following.rstrip(",")), "caption" if caption else "row"))
        for column in columns.values():
            column.sort()
            kinds = [(hole, kind) for _, hole, kind in column]
            check(len(kinds) % 2 == 0 and
                  all(kinds[i][1] == "row" and kinds[i + 1] == (kinds[i][0], "caption")
                      for i in range(0, len(kinds), 2)),
                  "%s, page %d: a map is parted from its row or its caption: %s"
                  % (name, number + 1, kinds))
            found += [hole for hole, kind in kinds if kind == "caption"]
    check(sorted(found) == sorted(holes),
          "%s: printed holes %s, the report has %s" % (name, sorted(found), sorted(holes)))


class Pages:
    """One browser session for every page: each is loaded at each width and checked."""

    def __init__(self, driver, artifacts):
        self.driver = driver
        self.artifacts = artifacts

    def visit(self, url, name, course_pars=None, extra=None):
        for width in WIDTHS:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False})
            self.driver.get_log("browser")
            self.driver.get(url)
            where = "%s at %d px" % (name, width)
            seen = self.driver.execute_script(MEASURE)
            check(seen["scrollWidth"] <= seen["innerWidth"] and seen["innerWidth"] <= width,
                  "%s: the page scrolls sideways (%d px wide, the window %d)"
                  % (where, seen["scrollWidth"], seen["innerWidth"]))
            check(seen["small"] == [], "%s: text below 12 px: %s" % (where, seen["small"][:5]))
            for m in seen["maps"]:
                check_map("%s, %s hole %s" % (where, m["section"], m["hole"]), m, course_pars)
            for plot in seen["plots"]:
                texts = plot["texts"]
                for i, first in enumerate(texts):
                    for second in texts[i + 1:]:
                        check(not overlap(first["box"], second["box"]),
                              "%s: %s: %r and %r overlap" % (where, plot["cls"], first["text"],
                                                             second["text"]))
            errors = console_errors(self.driver)
            check(errors == [], "%s: console errors %s" % (where, errors))
            screenshot(self.driver, os.path.join(self.artifacts, "%s-%d.png" % (name, width)),
                       width)
            if extra:
                extra(self.driver, where, seen)


# Every round's scorecard as the page has it, and its marks per hole: one script, not a
# request per cell.
CARDS = r"""
const cells = row => Object.fromEntries([...row.querySelectorAll('td')].map(
    td => [td.getAttribute('class'), td.textContent]));
return [...document.querySelectorAll('section.round')].map(section => {
  const card = section.querySelector('table.scorecard');
  return {
    rows: [...card.querySelectorAll('tbody tr[data-hole]')].map(row => ({
      hole: +row.dataset.hole, cells: cells(row),
      strokes: +row.querySelector('td.strokes').textContent,
      shots: [...row.querySelectorAll('td.shots li')].map(
          li => [+li.dataset.stroke, li.dataset.metres === undefined ? null : +li.dataset.metres])})),
    nines: Object.fromEntries([...card.querySelectorAll('tbody tr.nine')].map(
        row => [row.dataset.nine, cells(row)])),
    total: cells(card.querySelector('tfoot tr')),
    shapes: [...card.querySelectorAll('td.strokes')].map(td => {
      const shape = td.querySelector('.shape'), named = td.parentNode.querySelector('td.score .sr');
      return [shape ? shape.getAttribute('title') : null, named ? named.textContent : null]; }),
    marks: Object.fromEntries([...section.querySelectorAll('figure.map')].map(
        figure => [+figure.dataset.hole, figure.querySelectorAll('svg circle.shot').length]))};
});
"""


def cards(driver):
    return driver.execute_script(CARDS)


def scorecard(card):
    """Hole -> (par, strokes, {stroke: metres or None}) as a scorecard shows it."""
    return {row["hole"]: (None if row["cells"]["par"] == "-" else int(row["cells"]["par"]),
                          row["strokes"], {stroke: metres for stroke, metres in row["shots"]})
            for row in card["rows"]}


def expected_scorecard(shown):
    return {hole["hole"]: (hole["par"], hole["strokes"],
                           {shot["stroke"]: shot["metres"] for shot in hole["shots"]})
            for hole in shown["holes"]}


def check_nines(card, where):
    """The Out and In rows are the sums of their holes, and add up to the total."""
    holes = [(row["hole"], row["cells"]) for row in card["rows"]]
    nines, total = card["nines"], card["total"]
    if len({hole <= 9 for hole, _ in holes}) < 2:
        check(nines == {}, "%s: a round of one nine has no Out and In rows" % where)
        return
    for column in ("par", "strokes", "putts"):
        if column not in total or total[column] == "-":
            continue
        front = sum(int(cells[column]) for hole, cells in holes if hole <= 9)
        back = sum(int(cells[column]) for hole, cells in holes if hole > 9)
        check(int(nines["out"][column]) == front and int(nines["in"][column]) == back and
              front + back == int(total[column]),
              "%s: %s: Out %s + In %s is not the total %s (holes %d + %d)"
              % (where, column, nines["out"][column], nines["in"][column], total[column],
                 front, back))


def expected_marks(shown):
    return {hole["hole"]: sum(1 for shot in hole["shots"]
                              if shot["fix"] and shot["latitude"] is not None)
            for hole in shown["holes"]}


def course_of_map(path):
    """Per hole its par, and its tee and green (the ends of its line): the course file."""
    root = ElementTree.parse(path).getroot()
    nodes = {node.get("id"): (float(node.get("lat")), float(node.get("lon")))
             for node in root.iter("node")}
    holes = []
    for way in root.iter("way"):
        tags = {tag.get("k"): tag.get("v") for tag in way.iter("tag")}
        if tags.get("golf") == "hole":
            refs = [nd.get("ref") for nd in way.iter("nd")]
            holes.append({"hole": int(tags["ref"]), "par": int(tags["par"]),
                          "tee": list(nodes[refs[0]]), "green": list(nodes[refs[-1]])})
    return sorted(holes, key=lambda hole: hole["hole"])


def metres_between(a, b):
    north = (a[0] - b[0]) * 111195.0
    east = (a[1] - b[1]) * 111195.0 * math.cos(math.radians(a[0]))
    return math.hypot(north, east)


def crowd_a_hole(record, crowded):
    """The record file with the last three positions of one hole of round 1 within 2 m of
    each other: the two before the last moved next to it. Returns the hole's number."""
    with open(record, "rb") as source:
        data = bytearray(source.read())
    entries = [struct.unpack_from("<iffB3xiBBH", data, at) for at in range(0, len(data) - 23, 24)]
    by_hole = {}
    for i, entry in enumerate(entries):
        if entry[0] < entries[0][0] + 6 * 3600:  # the first round
            by_hole.setdefault(entry[5], []).append(i)
    hole, hole_entries = next((hole, found) for hole, found in sorted(by_hole.items())
                              if len(found) >= 5)
    last = entries[hole_entries[-1]]
    for index, (north, east) in zip(hole_entries[-3:-1], ((1.2, 0.0), (0.0, 1.0))):
        time, _, _, valid, course, hole, seq, strokes = entries[index]
        latitude = last[1] + north / 111195.0
        longitude = last[2] + east / (111195.0 * math.cos(math.radians(last[1])))
        struct.pack_into("<iffB3xiBBH", data, index * 24, time, latitude, longitude, valid,
                         course, hole, seq, strokes)
    with open(crowded, "wb") as out:
        out.write(data)
    placed = [struct.unpack_from("<iffB3xiBBH", data, i * 24)[1:3] for i in hole_entries[-3:]]
    spread = max(metres_between(a, b) for a in placed for b in placed)
    check(spread < 2, "the crowded hole's last three positions lie %.2f m apart" % spread)
    return hole


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zentrav", required=True)
    parser.add_argument("--sim", default=os.environ.get("ZENTRAV_SIM", ""))
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    for program, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(program, os.X_OK):
            skip("%s missing (.ci/install-deps: %s)" % (program, package))
    if os.path.isdir(args.artifacts):
        shutil.rmtree(args.artifacts)
    os.makedirs(args.artifacts)

    folder = tempfile.mkdtemp(prefix="zentrav-browser-")
    server = None
    driver = None
    try:
        zentrav = args.zentrav
        store = os.path.join(folder, "rounds.db")
        state = os.path.join(folder, "device")
        course_map = os.path.join(folder, "course.osm")
        run(args.sim, "--write-course-map", course_map)
        course = course_of_map(course_map)
        pars = {hole["hole"]: hole["par"] for hole in course}
        run(zentrav, "sync", "--port", "sim", "--sim-state", state, "--store", store, "-q")
        bare = os.path.join(folder, "bare.db")
        shutil.copyfile(store, bare)
        course_file = os.path.join(folder, "course.json")
        with open(course_file, "w") as out:
            json.dump({"course": 1001, "name": "Zentrav Sim Links", "holes": course}, out)
        run(zentrav, "courses", "import", course_file, "--store", store, "-q")
        rounds = json.loads(run(zentrav, "rounds", "--json", "--store", store))["rounds"]
        ids = [r["id"] for r in rounds]
        shown = {i: json.loads(run(zentrav, "rounds", "show", str(i), "--json",
                                   "--store", store)) for i in ids}
        # The store with the course's map too: served pages drawn over it, and the plots of
        # its analysis.
        mapped_store = os.path.join(folder, "mapped.db")
        shutil.copyfile(store, mapped_store)
        run(zentrav, "courses", "import", course_map, "--course", "1001", "--store",
            mapped_store, "-q")
        analysed = {i: json.loads(run(zentrav, "rounds", "show", str(i), "--json",
                                      "--store", mapped_store)) for i in ids}
        lengths = sorted({r["holesPlayed"] for r in rounds}, reverse=True)

        driver = start_browser(os.path.join(folder, "profile"))
        driver.set_page_load_timeout(60)
        pages = Pages(driver, args.artifacts)

        # The store without a map, first without a course file, then with the map.
        for name, path in (("bare", bare), ("course", store), ("mapped", mapped_store)):
            server = subprocess.Popen([zentrav, "serve", "--store", path,
                                       "--listen", "127.0.0.1:0"],
                                      stdout=subprocess.PIPE, text=True)
            line = server.stdout.readline()
            match = re.search(r"serving (http://127\.0\.0\.1:\d+/)", line)
            if not match:
                raise SystemExit("serve did not start: %r" % line)
            base = match.group(1)

            def listed_rounds(driver, where, seen):
                listed = driver.execute_script(
                    "return [...document.querySelectorAll('table.rounds tbody tr')]"
                    ".map(row => +row.dataset.roundId)")
                check(listed == ids[::-1],
                      "%s lists %s, the store keeps %s (newest first)" % (where, listed, ids))
            pages.visit(base + "rounds", "serve-%s-rounds" % name, extra=listed_rounds)

            for i in ids:
                def round_page(driver, where, seen, i=i, name=name):
                    card, = cards(driver)
                    expected = expected_scorecard(shown[i])
                    if name == "bare":
                        expected = {hole: (None, strokes, shots)
                                    for hole, (_, strokes, shots) in expected.items()}
                    check(scorecard(card) == expected,
                          "%s: the scorecard differs from rounds show --json" % where)
                    marks = {int(hole): count for hole, count in card["marks"].items()}
                    check(marks == expected_marks(shown[i]),
                          "%s: shot marks per hole %s, positions with a fix %s"
                          % (where, marks, expected_marks(shown[i])))
                    check_nines(card, where)
                    shapes = [shape for shape in card["shapes"] if shape[0] is not None]
                    check(all(named is not None and shape in named for shape, named in shapes),
                          "%s: a score shape without its name for screen readers: %s"
                          % (where, shapes))
                    check((shapes != []) == (name != "bare"),
                          "%s: score shapes %s" % (where, shapes))
                    when = driver.find_element(By.CSS_SELECTOR, "section.round p.when").text
                    zone = (analysed if name == "mapped" else shown)[i]["zone"]
                    check(when.endswith("(%s)" % zone),
                          "%s: played %r, rounds show --json says %s" % (where, when, zone))
                    putts = {row["hole"]: row["cells"].get("putts") for row in card["rows"]}
                    if name == "mapped":
                        check(putts == {h["hole"]: "-" if h["putts"] is None else str(h["putts"])
                                        for h in analysed[i]["holes"]},
                              "%s: putts %s, the stored analysis has others" % (where, putts))
                        check(driver.find_elements(By.CSS_SELECTOR, "path.feature") != [],
                              "%s: not drawn over the course's map" % where)
                    else:
                        check(set(putts.values()) == {None},
                              "%s: putts without a map: %s" % (where, putts))
                pages.visit(base + "rounds/%d" % i, "serve-%s-round-%d" % (name, i),
                            course_pars=pars if name == "mapped" else None, extra=round_page)

            def stats_page(driver, where, seen, name=name):
                plots = {plot["cls"]: plot["points"] for plot in seen["plots"]}
                check(plots.get("plot strokes-plot") == len(ids),
                      "%s: the plot of strokes draws %s points for %d rounds"
                      % (where, plots.get("plot strokes-plot"), len(ids)))
                check(plots.get("plot to-par-plot") == (len(ids) if name != "bare" else None),
                      "%s: the plot of score to par: %s" % (where, plots.get("plot to-par-plot")))
                # The stored analysis: a point per round, four per round for strokes gained;
                # the sentence that asks for a map only where there is none.
                analysed_plots = {"plot putts-plot": len(ids), "plot gir-plot": len(ids)}
                for holes in lengths:
                    analysed_plots["plot sg-%d-plot" % holes] = 4 * sum(
                        1 for r in rounds if r["holesPlayed"] == holes)
                for cls, points in analysed_plots.items():
                    check(plots.get(cls) == (points if name == "mapped" else None),
                          "%s: %s draws %s points" % (where, cls, plots.get(cls)))
                notes = " ".join(e.text for e in driver.find_elements(By.CSS_SELECTOR,
                                                                      "p.plot-note"))
                check(("need a map" in notes) == (name != "mapped"),
                      "%s: the notes under the plots: %r" % (where, notes))
                groups = driver.execute_script(
                    "return [...document.querySelectorAll('section.group')]"
                    ".map(s => [+s.dataset.course, +s.dataset.holes])")
                check(groups == [[1001, holes] for holes in sorted(lengths)],
                      "%s: sections %s" % (where, groups))
                check(len(driver.find_elements(By.CSS_SELECTOR,
                                               "svg.first-shot-plot rect.bar")) > 0,
                      "%s: no first-shot bars" % where)
            pages.visit(base + "stats", "serve-%s-stats" % name, extra=stats_page)

            # The filter form, without script: ask for the last two rounds.
            driver.get(base + "stats")
            field = driver.find_element(By.CSS_SELECTOR, "form.filter input[name=last]")
            field.send_keys("2")
            driver.find_element(By.CSS_SELECTOR, "form.filter button[type=submit]").click()
            try:
                WebDriverWait(driver, 30).until(lambda d: "last=2" in d.current_url and
                                                d.execute_script("return document.readyState")
                                                == "complete")
            except TimeoutException:
                check(False, "the form asks for %s" % driver.current_url)
            points = driver.find_elements(By.CSS_SELECTOR, "svg.strokes-plot circle.point")
            check(sorted(int(p.get_attribute("data-round-id")) for p in points) == ids[-2:],
                  "the filtered statistics draw rounds %s"
                  % [p.get_attribute("data-round-id") for p in points])

            server.send_signal(signal.SIGTERM)
            check(server.wait(timeout=30) == 0, "serve stops cleanly on SIGTERM")
            server = None

        # The report files, opened from disk with the network cut off: the rounds over
        # the course's map, and the last one without it.
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                               {"offline": True, "latency": 0, "downloadThroughput": 0,
                                "uploadThroughput": 0})
        mapped = os.path.join(folder, "mapped.html")
        run(zentrav, "report", *[str(i) for i in ids], "--store", store, "--map", course_map,
            "--html", mapped, "-q")

        def report_page(driver, where, seen):
            for card in cards(driver):
                check_nines(card, where)
            check(len(seen["maps"]) == sum(len(shown[i]["holes"]) for i in ids),
                  "%s: %d maps" % (where, len(seen["maps"])))
            check(driver.find_elements(By.CSS_SELECTOR, "td.putts") != [],
                  "%s: no putts over the map" % where)
            fetched = driver.execute_script(
                "return performance.getEntriesByType('resource').map(e => e.name)")
            check(fetched == [], "%s: the report fetched %s" % (where, fetched))
        pages.visit("file://" + mapped, "report-map", course_pars=pars, extra=report_page)
        check_print(driver, "file://" + mapped, "report-map-print", args.artifacts,
                    [hole["hole"] for i in ids for hole in shown[i]["holes"]])

        plain = os.path.join(folder, "plain.html")
        run(zentrav, "report", "--store", store, "--html", plain, "-q")
        last = ids[-1]

        def plain_page(driver, where, seen):
            card, = cards(driver)
            check(scorecard(card) == expected_scorecard(shown[last]),
                  "%s: the scorecard differs from rounds show --json" % where)
            check({int(hole): count for hole, count in card["marks"].items()} ==
                  expected_marks(shown[last]), "%s: one mark per position with a fix" % where)
            check(driver.find_elements(By.CSS_SELECTOR, "path.feature") == [],
                  "%s: features drawn without a map" % where)
            check_nines(card, where)
        pages.visit("file://" + plain, "report-plain", extra=plain_page)

        # A hole whose last three strokes lie within 2 m of each other, over the map and
        # without it.
        record = os.path.join(folder, "rounds.bin")
        run(zentrav, "download", "--port", "sim", "--sim-state", state, "-q", record)
        crowded = os.path.join(folder, "crowded.bin")
        hole = crowd_a_hole(record, crowded)
        for name, extra_args, course_pars in (("map", ["--map", course_map], pars),
                                              ("plain", [], None)):
            page = os.path.join(folder, "crowded-%s.html" % name)
            run(zentrav, "report", "--from", crowded, "1", *extra_args, "--html", page, "-q")

            def crowded_page(driver, where, seen):
                maps = [m for m in seen["maps"] if int(m["hole"]) == hole]
                check(len(maps) == 1 and len(maps[0]["marks"]) >= 3,
                      "%s: the crowded hole %d is drawn" % (where, hole))
            pages.visit("file://" + page, "report-crowded-%s" % name, course_pars=course_pars,
                        extra=crowded_page)
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)

    if failures:
        print("%d checks failed; screenshots in %s" % (len(failures), args.artifacts))
        sys.exit(1)
    print("browser checks passed; screenshots in %s" % args.artifacts)


if __name__ == "__main__":
    main()
