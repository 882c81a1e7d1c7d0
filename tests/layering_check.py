#!/usr/bin/env python3
"""Fails when a source includes a folder above its own layer.

Layers, lowest first: foundation, ldif, the engine's rooms in their order, ui, then the
programs and modules (backends, tools, gui) and the tests, fuzz targets and benchmarks.
The engine's public headers live at the top of engine/ and belong to the room that
implements them; everything under engine/ROOM/ is internal to the engine. The interface
the engine calls, ui/zumui.h, sits just above ldif.

--plant FILE=INCLUDE pretends FILE includes INCLUDE, so the suite can show that the check
catches a wrong include.
"""
import os
import re
import sys

ROOMS = ["handle", "records", "fileops", "inventory", "trust", "package_file",
         "catalogue", "plan", "scripts", "txn", "repair", "reports", "session", "process"]

# Each public header of the engine, and the room whose code it declares.
PUBLIC = {
    "zum.h": "handle", "paths.h": "handle", "progress.h": "handle",
    "actionlog.h": "handle", "lockfile.h": "handle",
    "zuk_info.h": "records",
    "fileops.h": "fileops",
    "inventory.h": "inventory", "chkhash.h": "inventory",
    "inventory_summary.h": "inventory", "hold.h": "inventory",
    "zus.h": "trust", "osslutil.h": "trust",
    "zuf.h": "package_file",
    "zuc.h": "catalogue", "findpkg.h": "catalogue",
    "plan.h": "plan", "plan_delete.h": "plan",
    "scripts.h": "scripts", "scripts_internal.h": "scripts",
    "install.h": "txn", "update.h": "txn", "remove.h": "txn", "recover.h": "txn",
    "journal.h": "txn",
    "repair.h": "repair",
    "reports.h": "reports",
    "session.h": "session",
}

ENGINE_BASE = 10
# Rank of every layer; a file may include only ranks up to its own.
RANK = {"foundation": 0, "ldif": 1, "ui/zumui.h": 2}
RANK.update({room: ENGINE_BASE + i for i, room in enumerate(ROOMS)})
RANK["ui"] = 100
OUTSIDE = 200  # backends, tools, gui, tests, fuzz, bench

SCANNED = ["foundation", "ldif", "engine", "ui", "backends", "tools", "gui", "tests",
           "fuzz", "bench"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """(rank, internal engine file?) of a project path, or None for a file of no layer."""
    parts = path.split("/")
    top = parts[0]
    if top in ("foundation", "ldif"):
        return RANK[top], False
    if path == "ui/zumui.h":
        return RANK[path], False
    if top == "ui":
        return RANK["ui"], False
    if top == "engine":
        if len(parts) == 2:
            room = PUBLIC.get(parts[1])
            if room is None:
                return None
            return RANK[room], False
        if parts[1] in RANK and parts[1] in ROOMS:
            return RANK[parts[1]], True
        return None
    if top in SCANNED:
        return OUTSIDE, False
    return None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    planted = {}
    args = sys.argv[1:]
    while args:
        if args[0] == "--plant" and len(args) > 1:
            f, _, inc = args[1].partition("=")
            planted.setdefault(f, []).append(inc)
            args = args[2:]
        else:
            sys.exit("usage: layering_check.py [--plant FILE=INCLUDE]...")
    faults = []
    for top in SCANNED:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                own = layer_of(rel)
                if rel.startswith("engine/") and own is None:
                    faults.append(f"{rel}: belongs to no room of the engine")
                    continue
                if own is None:
                    continue
                with open(os.path.join(root, rel), encoding="utf-8") as f:
                    includes = INCLUDE.findall(f.read())
                for inc in includes + planted.get(rel, []):
                    if not os.path.exists(os.path.join(root, inc)):
                        continue  # a test's own helper, found through tests/
                    target = layer_of(inc)
                    if target is None:
                        if inc.startswith("engine/"):
                            faults.append(f"{rel}: includes {inc}, which is in no room")
                        continue
                    rank, internal = target
                    if internal and not rel.startswith("engine/"):
                        faults.append(f"{rel}: includes the engine-internal {inc}")
                    elif rank > own[0]:
                        faults.append(f"{rel}: includes {inc}, a layer above its own")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layering")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
