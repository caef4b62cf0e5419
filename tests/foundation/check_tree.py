#!/usr/bin/env python3
"""The tree's build lists and include arrows, as a merge can silently break them:
- no file(GLOB ...) in a CMake file: sources and folders are listed;
- every test area (tests/*/CMakeLists.txt) is added by tests/CMakeLists.txt;
- every source file of zentrav (tools/zentrav/**/*.cpp) is named in its CMakeLists.txt;
- no two units of tools/ (x.h with x.cpp) include each other, nor form a longer cycle;
- the rooms of zentrav include only their own and lower ones (cli/ over session/ over
  output/ over base/ and os/);
- only zentrav's os/ asks which system it is built for (_WIN32);
- the libraries below the programs include nothing above them: rounds/ and store/ never
  history/, and none of them a program's folder;
- every fuzz target (fuzz/*_fuzz.cpp) is built by fuzz/CMakeLists.txt and described in
  docs/reliability.md's table of them, and the table names no other.
Usage: check_tree.py SOURCE_ROOT. Prints what is wrong; exit status 1 if anything is."""
import os
import re
import sys

root = sys.argv[1]
problems = []
# third-party: Debian's source packages that the Windows build compiles (.ci/windows-sources)
skip = {'.git', 'build', 'third-party'}


def walk(top):
    for folder, dirs, names in os.walk(top):
        dirs[:] = [d for d in dirs if d not in skip and not d.startswith('build')]
        for name in names:
            yield os.path.join(folder, name)


for path in walk(root):
    name = os.path.basename(path)
    if name == 'CMakeLists.txt' or name.endswith('.cmake'):
        text = re.sub(r'#[^\n]*', '', open(path, errors='replace').read())
        if re.search(r'file\s*\(\s*GLOB', text, re.I):
            problems.append('%s: file(GLOB) in place of a list' % os.path.relpath(path, root))

tests = os.path.join(root, 'tests')
listed = re.findall(r'^\s*add_subdirectory\(\s*([^\s)]+)', open(os.path.join(tests, 'CMakeLists.txt')).read(), re.M)
for area in sorted(os.listdir(tests)):
    if os.path.isfile(os.path.join(tests, area, 'CMakeLists.txt')) and area not in listed:
        problems.append('tests/%s: a test area that tests/CMakeLists.txt does not add' % area)

tool = os.path.join(root, 'tools', 'zentrav')
tool_list = open(os.path.join(tool, 'CMakeLists.txt')).read()
named = set(re.findall(r'[\w/]+\.cpp', tool_list))
for path in walk(tool):
    if path.endswith('.cpp'):
        relative = os.path.relpath(path, tool)
        if relative not in named:
            problems.append('tools/zentrav/%s: not named in tools/zentrav/CMakeLists.txt' % relative)

# Include arrows between units of tools/: a header and its source are one unit. An include
# is found beside the file, then in its program's folder (tools/NAME).
tools = os.path.join(root, 'tools')
arrows = {}
for path in walk(tools):
    if not path.endswith(('.h', '.cpp')):
        continue
    program = os.path.join(tools, os.path.relpath(path, tools).split(os.sep)[0])
    unit = os.path.splitext(os.path.relpath(path, root))[0]
    for line in open(path, errors='replace'):
        match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
        if not match:
            continue
        for base in (os.path.dirname(path), program):
            target = os.path.normpath(os.path.join(base, match.group(1)))
            if os.path.isfile(target):
                other = os.path.splitext(os.path.relpath(target, root))[0]
                if other != unit:
                    arrows.setdefault(unit, set()).add(other)
                break

# The rooms of zentrav, each with the rooms it may include besides its own; a file of the
# program's own folder (main.cpp) may include them all.
tool_unit = 'tools/zentrav/'
lower_rooms = {
    'base': set(),
    'os': set(),
    'output': {'base', 'os'},
    'session': {'base', 'os', 'output'},
    'cli': {'base', 'os', 'output', 'session'},
}



def room_of(unit):
    if not unit.startswith(tool_unit):
        return None
    parts = unit[len(tool_unit):].split('/')
    return parts[0] if len(parts) > 1 else None


for unit in sorted(arrows):
    room = room_of(unit)
    if room is None:
        continue
    if room not in lower_rooms:
        problems.append('%s: in a room of zentrav that check_tree.py does not know (%s/)' % (unit, room))
        continue
    for other in sorted(arrows[unit]):
        other_room = room_of(other)
        if (other_room is not None and other_room != room and other_room not in lower_rooms[room]):
            problems.append('%s includes %s: %s/ is above %s/' % (unit, other, other_room, room))

# The floors above the device library, bottom up: a floor's files include from its own
# folder and the floors below (the device library's folders, include/) only.
floors = {'rounds': {'rounds'}, 'store': {'store'}, 'history': {'history', 'rounds', 'store'}}
above = {'history', 'tools', 'cli', 'output', 'session', 'base', 'os'}
for floor, allowed in floors.items():
    for path in walk(os.path.join(root, floor)):
        if not path.endswith(('.h', '.cpp')):
            continue
        for line in open(path, errors='replace'):
            match = re.match(r'\s*#\s*include\s+"([^"/]+)/', line)
            if match and match.group(1) in above and match.group(1) not in allowed:
                problems.append('%s includes %s: above %s/' %
                                (os.path.relpath(path, root), line.split('"')[1], floor))

for path in walk(tool):
    if path.endswith(('.h', '.cpp')) and room_of(os.path.splitext(os.path.relpath(path, root))[0]) != 'os':
        if re.search(r'\b_WIN32\b', open(path, errors='replace').read()):
            problems.append('%s: asks for _WIN32 outside os/' % os.path.relpath(path, root))

index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
sys.setrecursionlimit(100000)


def visit(unit):
    index[unit] = low[unit] = counter[0]
    counter[0] += 1
    stack.append(unit)
    on_stack.add(unit)
    for other in arrows.get(unit, ()):
        if other not in index:
            visit(other)
            low[unit] = min(low[unit], low[other])
        elif other in on_stack:
            low[unit] = min(low[unit], index[other])
    if low[unit] == index[unit]:
        cycle = []
        while True:
            other = stack.pop()
            on_stack.discard(other)
            cycle.append(other)
            if other == unit:
                break
        if len(cycle) > 1:
            problems.append('include cycle in tools/: ' + ' -> '.join(sorted(cycle)))


for unit in sorted(arrows):
    if unit not in index:
        visit(unit)

fuzz = os.path.join(root, 'fuzz')
targets = sorted(name[:-len('_fuzz.cpp')] for name in os.listdir(fuzz) if name.endswith('_fuzz.cpp'))
fuzz_list = re.search(r'set\(ZENTRAV_FUZZERS([^)]*)\)', open(os.path.join(fuzz, 'CMakeLists.txt')).read())
built = set(fuzz_list.group(1).split()) if fuzz_list else set()
reliability = open(os.path.join(root, 'docs', 'reliability.md')).read()
section = reliability[reliability.find('## Fuzzing'):]
described = set(re.findall(r'^\| `(\w+)` \|', section, re.M))
for target in targets:
    if target + '_fuzz' not in built:
        problems.append('fuzz/%s_fuzz.cpp: not in ZENTRAV_FUZZERS of fuzz/CMakeLists.txt' % target)
    if target not in described:
        problems.append('fuzz/%s_fuzz.cpp: not in the table of docs/reliability.md' % target)
for target in sorted(described - set(targets)):
    problems.append('docs/reliability.md: the fuzz target %s is not in fuzz/' % target)

for problem in problems:
    print(problem)
print('%d units of tools/ with %d include arrows; %d problems' %
      (len(arrows), sum(len(v) for v in arrows.values()), len(problems)))
sys.exit(1 if problems else 0)
