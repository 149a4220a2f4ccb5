"""Every helper of the determinism include run on the GPU over random
argument tuples drawn inside its contract's input ranges plus the corners of
those ranges, and the same tuples' float64 references from numpy.

Shared by the reference test and by the child processes that compare the
result bytes of two back-ends; run as a script it prints one SHA-256 per
helper of its results as JSON."""

import hashlib
import json
import re
import sys
import zlib
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[3]
INCLUDE = ROOT / "src/shaders/includes/determinism.wgsl"
CONTRACT = ROOT / "src/shader_check/contract/shaders/contracts/determinism.toml"

RANDOM_TUPLES = 65536
CORNER_TUPLES = 256
TUPLES = RANDOM_TUPLES + CORNER_TUPLES
WORKGROUP = 64
# Words of arguments and of results one dispatch may carry per tuple: keeps
# each buffer near 40 MB.
GROUP_WORDS = 160

LANES = {"f32": 1, "u32": 1, "vec2<f32>": 2, "vec3<f32>": 3, "vec4<f32>": 4,
         "mat2x2<f32>": 4, "mat3x3<f32>": 9, "mat4x4<f32>": 16}


class Helper:
    def __init__(self, name, arguments, result, ranges, output):
        self.name = name
        self.arguments = arguments  # [(name, type)]
        self.result = result
        self.ranges = ranges  # [(lo, hi)] per argument
        self.output = output  # (lo, hi)

    @property
    def argument_words(self):
        return sum(LANES[t] for _, t in self.arguments)

    @property
    def result_words(self):
        return LANES[self.result]


def signatures():
    text = INCLUDE.read_text()
    found = {}
    for m in re.finditer(r"^fn (det_\w+)\(([^)]*)\)\s*->\s*([\w<>]+)", text, re.M):
        arguments = [tuple(part.strip() for part in a.split(":")) for a in m.group(2).split(",") if a.strip()]
        found[m.group(1)] = (arguments, m.group(3))
    return found


def helpers():
    """The contract's entries, in its order, with the include's signatures."""
    import _quarvex

    contract = _quarvex._shader_contract_parse(CONTRACT.read_text())
    sigs = signatures()
    out = []
    for entry in contract["entries"]:
        arguments, result = sigs[entry["name"]]
        ranges = [(i["range"]["min"], i["range"]["max"]) for i in entry["inputs"]]
        output = (entry["outputs"][0]["min"], entry["outputs"][0]["max"])
        out.append(Helper(entry["name"], arguments, result, ranges, output))
    return out


def draw(helper):
    """float32 lanes, shape (TUPLES, argument words): uniform draws (log-uniform
    on positive ranges spanning two decades or more), then corner tuples."""
    rng = np.random.default_rng(zlib.crc32(helper.name.encode()))
    columns, bounds = [], []
    for (_, type_name), (lo, hi) in zip(helper.arguments, helper.ranges):
        for _ in range(LANES[type_name]):
            if lo > 0 and hi / lo >= 100:
                lane = np.exp(rng.uniform(np.log(lo), np.log(hi), RANDOM_TUPLES))
            else:
                lane = rng.uniform(lo, hi, RANDOM_TUPLES)
            columns.append(np.clip(lane.astype(np.float32), np.float32(lo), np.float32(hi)))
            bounds.append((lo, hi))
    lanes = len(bounds)
    if lanes <= 8:
        picks = np.array([[(c >> k) & 1 for k in range(lanes)] for c in range(1 << lanes)])
        picks = np.resize(picks, (CORNER_TUPLES, lanes))
    else:
        picks = rng.integers(0, 2, (CORNER_TUPLES, lanes))
        picks[0, :], picks[1, :] = 0, 1
    lo = np.array([b[0] for b in bounds], np.float32)
    hi = np.array([b[1] for b in bounds], np.float32)
    corners = np.where(picks == 1, hi, lo).astype(np.float32)
    return np.concatenate([np.stack(columns, axis=1), corners], axis=0)


def _read(type_name, base):
    def f(k):
        return f"det_rd({base} + {k}u)"
    if type_name == "f32":
        return f(0)
    n = LANES[type_name]
    if type_name.startswith("vec"):
        return f"{type_name}(" + ", ".join(f(k) for k in range(n)) + ")"
    side = int(type_name[3])
    columns = [f"vec{side}<f32>(" + ", ".join(f(c * side + r) for r in range(side)) + ")" for c in range(side)]
    return f"{type_name}(" + ", ".join(columns) + ")"


def _write(type_name, base):
    if type_name == "u32":
        return [f"det_out[{base}] = r;"]
    if type_name == "f32":
        return [f"det_out[{base}] = bitcast<u32>(r);"]
    if type_name.startswith("vec"):
        return [f"det_out[{base} + {k}u] = bitcast<u32>(r.{'xyzw'[k]});" for k in range(LANES[type_name])]
    side = int(type_name[3])
    return [f"det_out[{base} + {c * side + r}u] = bitcast<u32>(r[{c}][{r}]);"
            for c in range(side) for r in range(side)]


def kernel(group, tuples=TUPLES):
    """One entry point evaluating every helper of the group for one tuple,
    for `tuples` tuples of each."""
    lines = ["@group(0) @binding(0) var<storage, read> det_in: array<u32>;",
             "@group(0) @binding(1) var<storage, read_write> det_out: array<u32>;",
             "fn det_rd(o: u32) -> f32 { return bitcast<f32>(det_in[o]); }",
             f"@compute @workgroup_size({WORKGROUP})",
             "fn main(@builtin(global_invocation_id) gid: vec3<u32>) {",
             "    let i = gid.x;",
             f"    if (i >= {tuples}u) {{ return; }}",
             # Seeded from a loaded word: a constant or an integral seed lets
             # the compiler prove the barrier's operand 0 and remove it.
             "    det_seed(bitcast<f32>(det_in[0]));"]
    in_offset = out_offset = 0
    for h in group:
        words = []
        base = 0
        for _, type_name in h.arguments:
            words.append(_read(type_name, f"{in_offset}u + i * {h.argument_words}u + {base}u"))
            base += LANES[type_name]
        lines.append("    {")
        lines.append(f"        let r = {h.name}({', '.join(words)});")
        lines += ["        " + w for w in _write(h.result, f"{out_offset}u + i * {h.result_words}u")]
        lines.append("    }")
        in_offset += tuples * h.argument_words
        out_offset += tuples * h.result_words
    lines.append("}")
    return "\n".join(lines) + "\n"


def groups(all_helpers):
    out, current, words = [], [], 0
    for h in all_helpers:
        cost = max(h.argument_words, h.result_words)
        if current and words + cost > GROUP_WORDS:
            out.append(current)
            current, words = [], 0
        current.append(h)
        words += cost
    if current:
        out.append(current)
    return out


def run(all_helpers, draw_tuples=draw, tuples=TUPLES):
    """{name: (inputs float32 (tuples, words), results uint32 (tuples, words))}:
    each helper's arguments from draw_tuples(helper), `tuples` rows."""
    import _quarvex

    results = {}
    for group in groups(all_helpers):
        inputs = [draw_tuples(h) for h in group]
        payload = b"".join(a.tobytes() for a in inputs)
        out_words = sum(tuples * h.result_words for h in group)
        raw = _quarvex._det_helper_dispatch_for_test(kernel(group, tuples), "main", payload, out_words * 4,
                                                      (tuples + WORKGROUP - 1) // WORKGROUP)
        words = np.frombuffer(raw, np.uint32)
        offset = 0
        for h, a in zip(group, inputs):
            n = tuples * h.result_words
            results[h.name] = (a, words[offset:offset + n].reshape(tuples, h.result_words))
            offset += n
    return results


def main():
    digests = {name: hashlib.sha256(out.tobytes()).hexdigest() for name, (_, out) in run(helpers()).items()}
    json.dump(digests, sys.stdout)


if __name__ == "__main__":
    main()
