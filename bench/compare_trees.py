#!/usr/bin/env python3
"""Two system roots compared: every file and link of the first (the reference) in the second
with the same mode, content or link target; directories counted apart. The package
managers' own records (var/lib/dpkg, var/lib/zum) and the set-up of the root (etc/zum.conf,
usr/lib/zum) are left out. dpkg --unpack leaves a new conffile as NAME.dpkg-new until the
package is configured; it is compared as NAME. With --left, what one root still holds."""
import hashlib
import os
import stat
import sys

OWN = ("var/lib/dpkg", "var/lib/zum", "etc/zum.conf", "usr/lib/zum")


def walk(root):
    out = {}
    for d, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(d, name)
            rel = os.path.relpath(p, root)
            if rel.endswith(".dpkg-new"):
                rel = rel[: -len(".dpkg-new")]
            if any(rel == o or rel.startswith(o + "/") or o.startswith(rel + "/") for o in OWN):
                continue
            st = os.lstat(p)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", 0, os.readlink(p))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", stat.S_IMODE(st.st_mode), "")
            else:
                with open(p, "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
                out[rel] = ("file", stat.S_IMODE(st.st_mode), digest)
    return out


def main():
    if sys.argv[1] == "--left":
        t = walk(sys.argv[2])
        files = sum(1 for v in t.values() if v[0] != "dir")
        print("%d files, %d dirs" % (files, len(t) - files))
        for rel in sorted(r for r, v in t.items() if v[0] != "dir")[: int(sys.argv[3])]:
            print("    /" + rel)
        return
    ref, got = walk(sys.argv[1]), walk(sys.argv[2])
    same = differ = missing = dirs_missing = dirs_same = 0
    shown = []
    for rel, v in sorted(ref.items()):
        g = got.get(rel)
        if v[0] == "dir":
            if g is None:
                dirs_missing += 1
            else:
                dirs_same += 1
            continue
        if g is None:
            missing += 1
            shown.append("missing  /" + rel)
        elif g != v:
            differ += 1
            shown.append("differs  /%s: dpkg %s %o %s, zum %s %o %s" % ((rel,) + v + g))
        else:
            same += 1
    extra = sorted(r for r in got if r not in ref)
    print("tree: %d files and links the same, %d differ, %d missing, %d extra; "
          "directories: %d present, %d missing" % (same, differ, missing, len(extra), dirs_same,
                                                   dirs_missing))
    for line in shown[:10]:
        print("  " + line)
    for r in extra[:5]:
        print("  extra    /" + r)


main()
