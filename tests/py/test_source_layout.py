"""The source tree's layering: folders under src/ form no include cycles."""

import re
from pathlib import Path

SRC = Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_includes():
    edges = {}
    for path in SRC.rglob("*"):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        folder = path.parent.relative_to(SRC).as_posix()
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = SRC / included
            if target.exists() and target.parent != path.parent:
                edges.setdefault(folder, set()).add(target.parent.relative_to(SRC).as_posix())
    return edges


def test_no_two_source_folders_include_each_other():
    edges = folder_includes()

    def reaches(start, goal):
        seen, stack = set(), [start]
        while stack:
            for nxt in edges.get(stack.pop(), ()):
                if nxt == goal:
                    return True
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append(nxt)
        return False

    cycles = sorted(f"{a} -> {b}" for a, targets in edges.items() for b in targets if reaches(b, a))
    assert cycles == []
