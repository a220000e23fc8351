#!/usr/bin/env python3
"""Checks the layering of src/: every #include "folder/..." must point to the folder itself or to
one the folder may use, and each folder's CMakeLists.txt must link only libraries it may use.
The allowed arrows (lower folders never include higher ones):

  base <- platform <- settings <- upload <- output <- share
  ui and instance sit on platform; capture and canvas on ui
  share on upload and output; dialogs on upload and ui; editor on canvas, dialogs, share, output,
  upload and ui
  app and cli on all of those; only src/program.cpp sees both app and cli.
"""
import os
import re
import sys

DIRECT = {
    "base": [],
    "platform": ["base"],
    "settings": ["platform"],
    "ui": ["platform"],
    "instance": ["platform"],
    "upload": ["settings"],
    "output": ["settings"],
    "share": ["upload", "output"],
    "capture": ["ui"],
    "canvas": ["ui"],
    "dialogs": ["upload", "ui"],
    "editor": ["canvas", "dialogs", "share", "output", "upload", "ui"],
    "app": ["editor", "capture", "instance"],
    "cli": ["capture", "share", "output", "upload", "instance"],
}


def allowed(folder, seen=None):
    """The folders `folder` may use: its direct arrows and everything below them."""
    out = set()
    for lower in DIRECT[folder]:
        out.add(lower)
        out |= allowed(lower)
    return out


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    faults = []
    for folder in DIRECT:
        ok = allowed(folder) | {folder}
        path = os.path.join(src, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp", ".mm", ".in")):
                continue
            text = open(os.path.join(path, name), encoding="utf-8").read()
            for m in re.finditer(r'^#include "([a-z_]+)/', text, re.M):
                if m.group(1) not in ok:
                    faults.append(f"src/{folder}/{name} includes {m.group(1)}/")
        cmake = open(os.path.join(path, "CMakeLists.txt"), encoding="utf-8").read()
        for lib in re.findall(r"\bfolvane_([a-z_]+)\b", cmake):
            if lib in DIRECT and lib != folder and lib not in ok:
                faults.append(f"src/{folder}/CMakeLists.txt links folvane_{lib}")
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in DIRECT:
            faults.append(f"src/{folder} is not a known layer")
    for fault in faults:
        print(fault)
    print(f"layering: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
