#!/usr/bin/env python3
"""Fails when a source file includes a header of a room or layer above its own.

The layers run app -> worker -> device -> link, with platform beside them;
inside app/ the rooms run from the text helpers up to the program's start-up.
A file may include its own room's headers and those of any lower rank, never
one of its own rank or above: that is how a room stays movable, and how the
code map stays true.
"""
import os
import re
import sys

# Lowest first; rooms on one line share a rank and include none of each other.
LAYERS = [
    ["platform", "link"],
    ["device"],
    ["worker"],
    ["app"],
]
ROOMS = [
    ["text"],
    ["image", "machine"],
    ["attached"],
    ["dialog"],
    ["console"],
    ["cli", "doctor", "gui", "win32", "parallel"],
    ["station"],
    ["(top)"],  # app/*.cpp: main, the program's start-up, the window loader
]

INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z]+)/([^"]+)"')


def rank(table, name):
    for index, names in enumerate(table):
        if name in names:
            return index
    return None


def room_of(path_in_app):
    return path_in_app.split("/")[0] if "/" in path_in_app else "(top)"


def check(root):
    faults = []
    for layer in [name for names in LAYERS for name in names]:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                source = os.path.relpath(path, root)
                own_room = room_of(os.path.relpath(path, os.path.join(root, "app")))
                with open(path, errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match or rank(LAYERS, match.group(1)) is None:
                            continue
                        target, rest = match.group(1), match.group(2)
                        where = f"{source}:{number}: includes {target}/{rest}"
                        if target != layer:
                            if rank(LAYERS, target) >= rank(LAYERS, layer):
                                faults.append(f"{where}, a layer at or above {layer}/")
                            continue
                        if layer != "app":
                            continue
                        room = room_of(rest)
                        if room == own_room:
                            continue
                        if rank(ROOMS, room) is None or rank(ROOMS, own_room) is None:
                            faults.append(f"{where}: a room without a place in the order")
                        elif rank(ROOMS, room) >= rank(ROOMS, own_room):
                            faults.append(f"{where}, a room at or above {own_room}")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
