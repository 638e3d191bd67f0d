#!/usr/bin/env python3
"""Fails when an include in src/ runs up a layer: each folder may include
itself and the folders below it only."""
import pathlib
import re
import sys

# Top first. Folders on one line are side by side and do not include each other.
LAYERS = [
    ["main"],
    ["windows"],
    ["app"],
    ["shell"],
    ["speech"],
    ["keyboard", "review"],
    ["runtime"],
    ["platform"],
]
RANK = {folder: rank for rank, row in enumerate(LAYERS) for folder in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def main(src: pathlib.Path) -> int:
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            faults.append(f"{path}: folder {folder!r} has no layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target not in RANK:
                faults.append(f"{path}: includes from {target!r}, which has no layer")
            elif target != folder and RANK[target] <= RANK[folder]:
                faults.append(f"{path}: {folder} includes {target}, which is not below it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
