"""Every float built-in the evaluator has a rule for, run on the GPU over
argument boxes: the interval the evaluator gives for the box must hold every
result the device returns for points inside it (uniform and log-uniform
draws, the corners, the values just inside each bound, zeros and subnormals
where the box holds them). A GPU need not round these functions correctly,
so an interval of the exact values rounded outward is not enough."""

import re
import zlib

import numpy as np
import pytest

import _quarvex as q

POINTS_PER_CASE = 4096
WORKGROUP = 64

# (name, expression over a0..an, boxes: one (lo, hi) per argument each).
CASES = [
    ("exp", "exp(a0)", [[(-87.0, 88.0)], [(12.2116413, 12.2116413)], [(-1.0, 1.0)], [(-100.0, -80.0)]]),
    ("exp2", "exp2(a0)", [[(-126.0, 127.0)], [(-1.0, 1.0)], [(19.5, 20.0)]]),
    ("log", "log(a0)", [[(1e-30, 1e30)], [(0.5, 2.0)], [(1e-40, 1e-30)]]),
    ("log2", "log2(a0)", [[(1e-30, 1e30)], [(0.5, 2.0)], [(1.9, 2.1)]]),
    ("asin", "asin(a0)", [[(-1.0, 1.0)], [(0.9, 1.0)], [(-1e-3, 1e-3)]]),
    ("acos", "acos(a0)", [[(-1.0, 1.0)], [(0.99, 1.0)], [(-1e-3, 1e-3)]]),
    ("atan", "atan(a0)", [[(-1e4, 1e4)], [(-1.0, 1.0)], [(1e30, 3e38)]]),
    ("atan2", "atan2(a0, a1)", [[(-10.0, 10.0), (-10.0, 10.0)], [(1e-3, 1.0), (1e-3, 1.0)],
                                [(-1.0, 1.0), (1e-30, 1e-20)]]),
    ("sin", "sin(a0)", [[(-3.14159, 3.14159)], [(-1.0, 1.0)], [(1.5, 1.6)]]),
    ("cos", "cos(a0)", [[(-3.14159, 3.14159)], [(-1.0, 1.0)], [(-0.1, 0.1)]]),
    ("tan", "tan(a0)", [[(-1.5, 1.5)], [(-0.5, 0.5)], [(1.6, 3.1)]]),
    ("pow", "pow(a0, a1)", [[(1e-3, 10.0), (-3.0, 3.0)], [(0.0, 1.0), (0.5, 4.0)], [(1.0, 2.0), (20.0, 30.0)]]),
    ("degrees", "degrees(a0)", [[(-1e4, 1e4)], [(-1.0, 1.0)]]),
    ("radians", "radians(a0)", [[(-1e6, 1e6)], [(-360.0, 360.0)]]),
    ("mix", "mix(a0, a1, a2)", [[(-100.0, 100.0), (-100.0, 100.0), (0.0, 1.0)],
                                [(0.1, 0.2), (1e4, 2e4), (0.0, 1.0)], [(-1.0, 1.0), (-1.0, 1.0), (-2.0, 3.0)]]),
    ("smoothstep", "smoothstep(a0, a1, a2)", [[(0.0, 0.0), (1.0, 1.0), (-1.0, 2.0)],
                                              [(0.2, 0.3), (0.7, 0.8), (0.0, 1.0)]]),
    ("sqrt", "sqrt(a0)", [[(0.0, 1e6)], [(1e-3, 4.0)], [(0.0, 1e-30)], [(1e-45, 1e-38)]]),
    ("inverseSqrt", "inverseSqrt(a0)", [[(1e-3, 1e6)], [(0.25, 4.0)], [(1e-37, 1e-30)], [(1e-45, 1e-38)]]),
    ("division", "a0 / a1", [[(-100.0, 100.0), (0.5, 100.0)], [(1.0, 2.0), (-3.0, -1.0)],
                             [(1e-30, 1e-20), (1e-30, 1e-20)], [(-1e-38, 1e-38), (0.5, 1.0)]]),
    ("fract", "fract(a0)", [[(-10.0, 10.0)], [(-1e-7, 1e-7)]]),
    ("floor", "floor(a0)", [[(-1e3, 1e3)]]),
    ("ceil", "ceil(a0)", [[(-1e3, 1e3)]]),
    ("round", "round(a0)", [[(-1e3, 1e3)], [(-2.5, 2.5)]]),
    ("trunc", "trunc(a0)", [[(-1e3, 1e3)]]),
    ("abs", "abs(a0)", [[(-10.0, 10.0)], [(-1e-38, 1e-38)]]),
    ("sign", "sign(a0)", [[(-10.0, 10.0)], [(-1e-38, 1e-38)]]),
    ("saturate", "saturate(a0)", [[(-10.0, 10.0)]]),
    ("min", "min(a0, a1)", [[(-10.0, 10.0), (-10.0, 10.0)], [(-1e-38, 1e-38), (-1e-38, 1e-38)]]),
    ("max", "max(a0, a1)", [[(-10.0, 10.0), (-10.0, 10.0)], [(-1e-38, 1e-38), (-1e-38, 1e-38)]]),
    ("clamp", "clamp(a0, a1, a2)", [[(-10.0, 10.0), (-1.0, -1.0), (1.0, 1.0)]]),
    ("fma", "fma(a0, a1, a2)", [[(-10.0, 10.0), (-10.0, 10.0), (-10.0, 10.0)], [(1e-30, 1e-20)] * 3]),
    ("step", "step(a0, a1)", [[(-1.0, 1.0), (-1.0, 1.0)]]),
    # The vector built-ins are compositions (normalize is e / sqrt(dot(e, e))),
    # so they are sampled where the squares and sums underflow into the
    # subnormals or to zero and where they overflow, not only at unit scale.
    ("length", "length(vec3<f32>(a0, a1, a2))", [[(-10.0, 10.0)] * 3, [(1e-3, 1.0)] * 3, [(1e-30, 1e-20)] * 3,
                                                 [(-1e-38, 1e-38)] * 3, [(1e18, 1e20)] * 3]),
    ("normalize", "normalize(vec3<f32>(a0, a1, a2)).y", [[(0.5, 1.0), (1.0, 2.0), (2.0, 4.0)],
                                                        [(-1.0, -0.5), (0.5, 1.0), (-1.0, 1.0)],
                                                        [(1e-30, 1e-20)] * 3, [(1e-45, 1e-38)] * 3,
                                                        [(1e-18, 1e-17), (-1e-18, 1e-18), (1e-19, 1e-18)],
                                                        [(1e18, 1e20)] * 3,
                                                        # Boxes where the unit range is proven, at either end
                                                        # of the squared norms that keep it.
                                                        [(1e-15, 2e-15), (-1e-19, 1e-19), (0.0, 1e-38)],
                                                        [(1e18, 4e18)] * 3]),
    ("normalize2", "normalize(vec2<f32>(a0, a1)).x", [[(1e-30, 1e-20)] * 2, [(0.0, 1e-30), (0.0, 1e-30)],
                                                      [(1e-10, 1.0), (1e-10, 1.0)], [(1e19, 3e38)] * 2,
                                                      [(8.9e-16, 1e-15), (-1e-40, 1e-40)], [(1e18, 6.5e18)] * 2]),
    ("normalize4", "normalize(vec4<f32>(a0, a1, a2, a3)).w", [[(1e-30, 1e-20)] * 4, [(-2.0, 2.0), (-2.0, 2.0),
                                                                                    (-2.0, 2.0), (0.5, 2.0)]]),
    ("distance", "distance(vec2<f32>(a0, a1), vec2<f32>(a2, a3))", [[(-10.0, 10.0)] * 4, [(1e-30, 1e-20)] * 4,
                                                                    [(-1e-38, 1e-38)] * 4, [(-1e20, 1e20)] * 4]),
    ("dot", "dot(vec2<f32>(a0, a1), vec2<f32>(a2, a3))", [[(-10.0, 10.0)] * 4, [(1e-30, 1e-20)] * 4,
                                                          [(-1e-38, 1e-38)] * 4, [(1e18, 1e20)] * 4]),
    ("cross", "cross(vec3<f32>(a0, a1, a2), vec3<f32>(a3, a4, a5)).y", [[(-10.0, 10.0)] * 6, [(1e-30, 1e-20)] * 6,
                                                                        [(-1e20, 1e20)] * 6]),
    ("reflect", "reflect(vec2<f32>(a0, a1), vec2<f32>(a2, a3)).x", [[(-10.0, 10.0), (-10.0, 10.0), (0.6, 0.6),
                                                                     (0.8, 0.8)],
                                                                    [(1e-30, 1e-20), (1e-30, 1e-20), (1e-30, 1e-20),
                                                                     (1e-30, 1e-20)],
                                                                    [(-1e20, 1e20)] * 4]),
    ("faceForward", "faceForward(vec2<f32>(a0, a1), vec2<f32>(a2, a3), vec2<f32>(a4, a5)).x",
     [[(-10.0, 10.0)] * 6, [(1e-30, 1e-20)] * 6]),
    ("refract", "refract(vec2<f32>(a0, a1), vec2<f32>(a2, a3), a4).x",
     [[(-1.0, 1.0), (-1.0, 1.0), (0.6, 0.6), (0.8, 0.8), (0.5, 1.5)], [(1e-30, 1e-20)] * 4 + [(0.5, 1.5)]]),
]

INTERVAL = re.compile(r"^Float\(Interval \{ lo: (\S+), hi: (\S+), may_nan: (\w+), may_pos_inf: (\w+), "
                      r"may_neg_inf: (\w+), may_neg_zero: (\w+) \}\)$")


def source_of(expression, arity):
    parameters = ", ".join(f"a{i}: f32" for i in range(arity))
    return f"fn probe_f({parameters}) -> f32 {{\n    return {expression};\n}}\n"


def engine_interval(expression, box):
    result = q._shader_ir_run(source_of(expression, len(box)), "probe_f", [tuple(b) for b in box])
    assert result["alarms"] == [] or all(a["kind"] != "ir_validation" for a in result["alarms"])
    (returned,) = result["returns"]
    m = INTERVAL.match(returned["value"])
    assert m, returned["value"]
    lo, hi = np.float32(m.group(1)), np.float32(m.group(2))
    return lo, hi, *(flag == "true" for flag in m.groups()[2:])


def lane_points(rng, lo, hi, count):
    """float32 values inside [lo, hi]: the ends and their inner neighbours,
    zeros and the smallest subnormals and normals the range holds, then
    uniform and (on either sign's part, down into the subnormals) log-uniform
    draws."""
    lo32, hi32 = np.float32(lo), np.float32(hi)
    special = [lo32, hi32, np.nextafter(lo32, hi32), np.nextafter(hi32, lo32)]
    tiny = np.float32(1.17549435e-38)
    for v in (0.0, -0.0, 1e-45, -1e-45, 1e-40, -1e-40, tiny, -tiny):
        if lo32 <= np.float32(v) <= hi32:
            special.append(np.float32(v))
    rest = count - len(special)
    uniform = rng.uniform(lo, hi, rest - rest // 2)
    logs = []
    for a, b, sign in ((max(lo, 1e-45), hi, 1.0), (max(-hi, 1e-45), -lo, -1.0)):
        if b > a:
            logs.append(sign * np.exp(rng.uniform(np.log(a), np.log(b), rest // 2)))
    log_part = np.concatenate(logs)[: rest // 2] if logs else rng.uniform(lo, hi, rest // 2)
    if len(log_part) < rest // 2:
        log_part = np.concatenate([log_part, rng.uniform(lo, hi, rest // 2 - len(log_part))])
    drawn = np.clip(np.concatenate([uniform, log_part]).astype(np.float32), lo32, hi32)
    return np.concatenate([np.array(special, np.float32), drawn])


def box_points(rng, box, count):
    columns = [lane_points(rng, lo, hi, count) for lo, hi in box]
    # Each column is shuffled on its own past the first rows, so the ends of
    # one argument also meet the ends of the others.
    for c in columns[1:]:
        rng.shuffle(c[8:])
    corners = np.array([[box[k][(c >> k) & 1] for k in range(len(box))] for c in range(1 << len(box))], np.float32)
    points = np.concatenate([corners, np.stack(columns, axis=1)], axis=0)
    return points[:count]


def kernel(expression, arity, count):
    reads = ", ".join(f"bitcast<f32>(probe_in[i * {arity}u + {k}u])" for k in range(arity))
    return "\n".join([
        "@group(0) @binding(0) var<storage, read> probe_in: array<u32>;",
        "@group(0) @binding(1) var<storage, read_write> probe_out: array<u32>;",
        source_of(expression, arity),
        f"@compute @workgroup_size({WORKGROUP})",
        "fn main(@builtin(global_invocation_id) gid: vec3<u32>) {",
        "    let i = gid.x;",
        f"    if (i >= {count}u) {{ return; }}",
        f"    probe_out[i] = bitcast<u32>(probe_f({reads}));",
        "}",
    ]) + "\n"


def contained(values, lo, hi, may_nan, may_pos_inf, may_neg_inf, may_neg_zero):
    finite = np.isfinite(values)
    negative_zero = (values == 0) & np.signbit(values)
    inside = finite & ~negative_zero & (values >= lo) & (values <= hi)
    inside |= np.isnan(values) & may_nan
    inside |= (values == np.inf) & may_pos_inf
    inside |= (values == -np.inf) & may_neg_inf
    inside |= negative_zero & may_neg_zero
    return inside


@pytest.mark.parametrize("name, expression, boxes", CASES, ids=[c[0] for c in CASES])
def test_every_device_result_lies_in_the_evaluators_interval(name, expression, boxes):
    rng = np.random.default_rng(zlib.crc32(name.encode()))
    arity = len(boxes[0])
    per_box = POINTS_PER_CASE // len(boxes)
    points = np.concatenate([box_points(rng, box, per_box) for box in boxes], axis=0)
    count = len(points)
    raw = q._det_helper_dispatch_for_test(kernel(expression, arity, count), "main", points.tobytes(), 4 * count,
                                          (count + WORKGROUP - 1) // WORKGROUP)
    results = np.frombuffer(raw, np.uint32).view(np.float32)
    escapes = []
    for b, box in enumerate(boxes):
        bounds = engine_interval(expression, box)
        part = slice(b * per_box, (b + 1) * per_box)
        inside = contained(results[part], *bounds)
        for k in np.flatnonzero(~inside)[:5]:
            escapes.append((box, points[part][k].tolist(), float(results[part][k]), bounds))
    assert escapes == []


def test_the_exp_contract_that_a_gpu_breaks_is_not_proven():
    # lavapipe returns 201116.78125 for this input: within the error a GPU
    # may add to exp, outside the exact value's outward rounding.
    source = "fn g(x: f32) -> f32 { return exp(x); }\n"
    contract = "\n".join(["[module]", 'path = "src/shaders/fixture.wgsl"', 'owner = "verify"', 'expiry = "2027-12-30"',
                          "", "[[entry]]", 'name = "g"', 'proof_status = "proven"',
                          'inputs = ["value:x:12.211641311645508:12.2116413"]',
                          'outputs = ["return:201116.8:210000"]']) + "\n"
    verdict = q._shader_verify("fixture", "src/shaders/fixture.wgsl", "g", source, "fixture.toml",
                               contract_text=contract, today="2026-12-30")
    assert verdict["proof_status"] == "unproven"
    assert [a["kind"] for a in verdict["alarms"]] == ["output_range"]
    points = np.array([12.2116413], np.float32)
    raw = q._det_helper_dispatch_for_test(kernel("exp(a0)", 1, 1), "main", points.tobytes(), 4, 1)
    on_gpu = np.frombuffer(raw, np.float32)[0]
    lo, hi, *_ = engine_interval("exp(a0)", [(12.2116413, 12.2116413)])
    assert lo <= on_gpu <= hi


def test_det_atan2_is_not_proven_where_its_arguments_may_both_be_subnormal():
    # The library divides the smaller magnitude by the larger: with both
    # below the normals the divisor is subnormal, and a device that keeps
    # subnormals returns inf or NaN.
    kernel_text = "\n".join([
        "@group(0) @binding(0) var<storage, read> probe_in: array<u32>;",
        "@group(0) @binding(1) var<storage, read_write> probe_out: array<u32>;",
        "@compute @workgroup_size(1)",
        "fn main() {",
        "    let y = bitcast<f32>(probe_in[0]);",
        "    let x = bitcast<f32>(probe_in[1]);",
        "    probe_out[0] = bitcast<u32>(det_atan2(y, x));",
        "}"]) + "\n"
    outcomes = []
    for y, x in ((1.4e-45, 1.4e-45), (0.0, -1.4e-45)):
        raw = q._det_helper_dispatch_for_test(kernel_text, "main", np.array([y, x], np.float32).tobytes(), 4, 1)
        outcomes.append(float(np.frombuffer(raw, np.float32)[0]))
    verdicts = {v["entry_point"]: v for v in q._shader_report_for_test(today="2027-01-17")["verdicts"]}
    for name in ("det_atan2", "det_atan2_2", "det_atan2_3", "det_atan2_4"):
        assert verdicts[name]["proof_status"] == "unproven"
        assert "possible_nan_or_inf" in {a["kind"] for a in verdicts[name]["alarms"]}
    # Whatever this device gives, a non-finite result is now one the
    # verdict admits; a finite one stays an angle.
    assert all(not np.isfinite(v) or -3.1416 <= v <= 3.1416 for v in outcomes)


def test_normalize_of_tiny_lanes_is_not_proven_a_unit_vector():
    # dot(e, e) of lanes from 1e-30 underflows to zero, so e / sqrt(dot(e, e))
    # is inf or NaN on a device; the verdict must not claim the unit range.
    source = "fn k(x: f32, y: f32) -> f32 { return normalize(vec2<f32>(x, y)).x; }\n"
    contract = "\n".join(["[module]", 'path = "src/shaders/fixture.wgsl"', 'owner = "verify"', 'expiry = "2027-12-30"',
                          "", "[[entry]]", 'name = "k"', 'proof_status = "proven"',
                          'inputs = ["value:x:1e-30:1e-20", "value:y:1e-30:1e-20"]',
                          'outputs = ["return:-1.01:1.01"]']) + "\n"
    verdict = q._shader_verify("fixture", "src/shaders/fixture.wgsl", "k", source, "fixture.toml",
                               contract_text=contract, today="2026-12-30")
    assert verdict["proof_status"] == "unproven"
    assert "possible_nan_or_inf" in {a["kind"] for a in verdict["alarms"]}
    # Lanes whose squares stay normal keep the proof.
    wide = contract.replace("1e-30:1e-20", "1e-10:1.0")
    verdict = q._shader_verify("fixture", "src/shaders/fixture.wgsl", "k", source, "fixture.toml",
                               contract_text=wide, today="2026-12-30")
    assert verdict["proof_status"] == "proven"
    points = np.array([1e-30, 1e-30, 0.0, 1e-30], np.float32)
    raw = q._det_helper_dispatch_for_test(kernel("normalize(vec2<f32>(a0, a1)).x", 2, 2), "main", points.tobytes(), 8, 1)
    on_gpu = np.frombuffer(raw, np.float32)
    # What this device returns lies in what the verifier now admits.
    bounds = engine_interval("normalize(vec2<f32>(a0, a1)).x", [(0.0, 1e-20), (1e-30, 1e-20)])
    assert contained(on_gpu, *bounds).all()
