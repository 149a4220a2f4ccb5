"""The source tree's layering: folders under src/ form no include cycles, and only
the GPU layer touches WebGPU itself."""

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


# What only the GPU layer (src/gpu) may do: include the WebGPU headers, call
# the loaded WebGPU function table, fill raw WebGPU descriptors. Everything
# above it goes through the layer's helpers and specs.
GPU_LAYER = SRC / "gpu"
RAW_WEBGPU = [
    ("includes a WebGPU header", re.compile(r'^\s*#\s*include\s+[<"](?:webgpu/)?w(?:eb)?gpu\.h[>"]', re.M)),
    ("calls the loaded function table", re.compile(r"\bloaded_api\s*\(|(?:\.|->)\s*wgpu[A-Z]\w*\s*\(|\bwgpu[A-Z]\w*\s*\(")),
    ("fills a raw descriptor", re.compile(r"\bWGPU_\w+_INIT\b|\bWGPU\w*Descriptor\b")),
]
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def test_only_the_gpu_layer_touches_webgpu_itself():
    found = []
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or GPU_LAYER in path.parents:
            continue
        text = COMMENT.sub("", path.read_text(encoding="utf-8"))
        for what, pattern in RAW_WEBGPU:
            if pattern.search(text):
                found.append(f"{path.relative_to(SRC).as_posix()} {what}")
    assert found == []
