"""The determinism include's helpers on the GPU against numpy float64: every
helper over 65,536 random argument tuples inside its contract's input ranges
and the corners of those ranges, each result within the helper's tolerance
of the float64 value and inside the contract's output range; and the same
runs' result bytes identical on Vulkan and on OpenGL ES where both exist.
The back-ends here are Mesa's software ones: identity on hardware drivers
is not something this machine can show."""

import json
import re
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import determinism_helper_runs as runs
from timeouts import scaled_timeout

EPS = 2.0 ** -24  # half a unit in the last place of 1, binary32

# Tolerance kinds: ("ulps", k, scale) allows k * EPS * scale, where the scale
# is the magnitude the rounding errors grow with (the sum of the absolute
# terms for sums and products, the result for roots and quotients); ("abs",
# atol, rtol) allows atol + rtol * |reference| for the polynomial families;
# ("tan", atol, k) allows atol + k * (1 + reference^2).


def _lanes(a, h):
    """The helper's arguments as float64 arrays: (N,) scalars, (N, n) vectors,
    (N, n, n) matrices indexed [column, row]."""
    out, k = [], 0
    for _, type_name in h.arguments:
        n = runs.LANES[type_name]
        block = a[:, k:k + n].astype(np.float64)
        if type_name == "f32":
            block = block[:, 0]
        elif type_name.startswith("mat"):
            side = int(type_name[3])
            block = block.reshape(-1, side, side)
        out.append(block)
        k += n
    return out


def _col(x):
    return x[:, None] if x.ndim == 1 else x


def _norm(v):
    return np.sqrt(np.sum(v * v, axis=-1))


def _normalize(v):
    n = _norm(v)[:, None]
    return np.divide(v, n, out=np.zeros_like(v), where=n > 0)


def _smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def _mat_vec(m, v):
    return np.einsum("ncr,nc->nr", m, v)


def _vec_mat(v, m):
    return np.einsum("nr,ncr->nc", v, m)


def _mat_mat(a, b):
    return np.einsum("nck,njc->njk", a, b).reshape(len(a), -1)


def _base_name(name):
    """The scalar helper a lane-wise form applies: det_exp2_3 and det_exp2 are
    exp2, det_exp_2 and det_exp3 are exp."""
    if re.fullmatch(r".*_[234]", name):
        return name[:-2]
    if name in ("det_exp2", "det_log2", "det_atan2"):
        return name
    return name.rstrip("234")


# Reference and tolerance scale for every family, keyed by the helper names.
def _family(name):
    fam = {
        "det_seed": (lambda s: np.zeros_like(s), ("exact",)),
        "det_atan01": (np.arctan, ("abs", 2e-6, 0.0)),
    }
    if name in fam:
        return fam[name]
    base = _base_name(name)
    if name.startswith("det_barrier"):
        return (lambda x: x, ("exact",))
    if name.startswith("det_fma"):
        return (lambda a, b, c: a * b + c, ("ulps", 4, lambda a, b, c: np.abs(a * b) + np.abs(c)))
    if name.startswith("det_mix"):
        return (lambda a, b, t: a + (b - a) * _col(t) if a.ndim > 1 else a + (b - a) * t,
                ("ulps", 4, lambda a, b, t: np.abs(a) + (np.abs(a) + np.abs(b)) * (np.abs(_col(t)) if a.ndim > 1
                                                                                   else np.abs(t))))
    if name.startswith("det_smoothstep"):
        return (_smoothstep, ("abs", 5e-7, 0.0))
    if name.startswith("det_dot"):
        return (lambda a, b: np.sum(a * b, axis=-1),
                ("ulps", 5, lambda a, b: np.sum(np.abs(a * b), axis=-1)))
    if name == "det_cross3":
        return (np.cross, ("ulps", 3, lambda a, b: np.abs(a[:, [1, 2, 0]] * b[:, [2, 0, 1]]) +
                           np.abs(a[:, [2, 0, 1]] * b[:, [1, 2, 0]])))
    if name.startswith("det_mat") and "_mul_vec" in name:
        return (_mat_vec, ("ulps", 5, lambda m, v: _mat_vec(np.abs(m), np.abs(v))))
    if name.startswith("det_vec"):
        return (_vec_mat, ("ulps", 5, lambda v, m: _vec_mat(np.abs(v), np.abs(m))))
    if name.startswith("det_mat"):
        return (_mat_mat, ("ulps", 5, lambda a, b: _mat_mat(np.abs(a), np.abs(b))))
    if name.startswith("det_mul"):
        return (lambda *f: np.prod(np.stack(f), axis=0), ("ulps", 6, lambda *f: np.abs(np.prod(np.stack(f), axis=0))))
    if name.startswith("det_rcp"):
        return (lambda x: 1.0 / x, ("ulps", 4, lambda x: 1.0 / np.abs(x)))
    if name.startswith("det_div"):
        return (lambda a, b: a / b, ("ulps", 6, lambda a, b: np.abs(a / b)))
    if name.startswith("det_inverse_sqrt"):
        return (lambda x: 1.0 / np.sqrt(x), ("ulps", 4, lambda x: 1.0 / np.sqrt(x)))
    if name.startswith("det_sqrt"):
        return (np.sqrt, ("ulps", 4, np.sqrt))
    if name.startswith("det_length"):
        return (_norm, ("ulps", 6, _norm))
    if name.startswith("det_distance"):
        return (lambda a, b: _norm(a - b), ("ulps", 8, lambda a, b: _norm(a - b)))
    if name.startswith("det_normalize"):
        return (_normalize, ("ulps", 8, lambda v: np.ones_like(v)))
    if name.startswith("det_reflect"):
        ref = (lambda i, n: i - 2.0 * np.sum(n * i, axis=-1)[:, None] * n)
        return (ref, ("ulps", 8, lambda i, n: np.abs(i) + 2.0 * np.sum(np.abs(n * i), axis=-1)[:, None] * np.abs(n)))
    if base == "det_exp":
        return (np.exp, ("abs", 0.0, 2e-6))
    if base == "det_exp2":
        return (np.exp2, ("abs", 2e-6, 4e-7))
    if base == "det_log":
        return (np.log, ("abs", 2e-6, 0.0))
    if base == "det_log2":
        return (np.log2, ("abs", 2e-6, 0.0))
    if name.startswith("det_pow"):
        return (lambda x, e: np.power(x, _col(e)) if x.ndim > 1 else np.power(x, e), ("abs", 0.0, 2e-6))
    if base in ("det_sin", "det_cos"):
        return ({"det_sin": np.sin, "det_cos": np.cos}[base], ("abs", 2e-6, 0.0))
    if base == "det_tan":
        # The reduction's rounding grows with the derivative 1 + tan^2.
        return (np.tan, ("tan", 2e-6, 3e-7))
    if base in ("det_asin", "det_acos"):
        return ({"det_asin": np.arcsin, "det_acos": np.arccos}[base], ("abs", 4e-6, 0.0))
    if name.startswith("det_atan2"):
        # The octant unfolding (pi/2 - a, pi - a) adds its own rounding.
        return (np.arctan2, ("abs", 2.5e-6, 0.0))
    if base == "det_atan":
        return (np.arctan, ("abs", 2e-6, 0.0))
    raise KeyError(name)


def _tolerance(kind, args, reference):
    if kind[0] == "exact":
        return np.zeros_like(reference)
    if kind[0] == "ulps":
        scale = np.asarray(kind[2](*args), np.float64).reshape(len(reference), -1)
        return kind[1] * EPS * np.broadcast_to(scale, reference.shape)
    if kind[0] == "tan":
        return kind[1] + kind[2] * (1.0 + reference * reference)
    return kind[1] + kind[2] * np.abs(reference)


def _measure(h, gpu_results):
    inputs, words = gpu_results[h.name]
    got = (words.astype(np.float64) if h.result == "u32" else words.view(np.float32).astype(np.float64))
    reference_fn, kind = _family(h.name)
    args = _lanes(inputs, h)
    reference = np.asarray(reference_fn(*args), np.float64).reshape(len(got), -1)
    return inputs, got, reference, kind, args


# The helpers' GPU runs are made once for the module: its tests run in one
# worker (`--dist loadgroup`) rather than each worker running them again.
pytestmark = pytest.mark.xdist_group(__name__)


@pytest.fixture(scope="module")
def helper_table():
    return runs.helpers()


@pytest.fixture(scope="module")
def gpu_results(helper_table):
    return runs.run(helper_table)


def test_contract_and_include_name_the_same_helpers(helper_table):
    names = [h.name for h in helper_table]
    assert len(names) == len(set(names)) == 115
    for h in helper_table:
        _family(h.name)  # every helper has a reference here


def test_every_contract_entry_agrees_with_its_helpers_signature(helper_table):
    # The contract's inputs and outputs are checked against the include's own
    # functions: every argument declared with its kind, nothing extra, every
    # result covered.
    import _quarvex

    include, contract = runs.INCLUDE.read_text(), runs.CONTRACT.read_text()
    refusals = {h.name: _quarvex._shader_contract_check(include, h.name, contract) for h in helper_table}
    assert {name: r for name, r in refusals.items() if r is not None} == {}
    mangled = contract.replace('inputs = ["value:x:', 'inputs = ["value:y:', 1)
    assert mangled != contract
    assert sum(_quarvex._shader_contract_check(include, h.name, mangled) is not None for h in helper_table) == 1


def test_every_helper_matches_float64_and_stays_in_its_output_range(helper_table, gpu_results):
    failures = []
    for h in helper_table:
        inputs, got, reference, kind, args = _measure(h, gpu_results)
        error = np.abs(got - reference)
        allowed = _tolerance(kind, args, reference).reshape(reference.shape)
        worst = int(np.argmax(error - allowed))
        if not np.all(error <= allowed):
            row = np.unravel_index(worst, error.shape)[0]
            failures.append(f"{h.name}: error {error.flat[worst]:.3g} > {allowed.flat[worst]:.3g} "
                            f"at {inputs[row].tolist()} (got {got[row].tolist()}, want {reference[row].tolist()})")
        lo, hi = h.output
        if not (np.all(np.isfinite(got)) and got.min() >= lo and got.max() <= hi):
            failures.append(f"{h.name}: results [{got.min()}, {got.max()}] outside [{lo}, {hi}]")
    assert not failures, "\n".join(failures)


# The ranges the verifier's name summaries claim, over the arguments they
# claim them for.
@pytest.mark.parametrize("names, lo, hi", [
    (["det_cos"], 0.1, 1.1),
    (["det_reflect3"], -7.0, 7.0),
    (["det_reflect4"], -9.0, 9.0),
    (["det_tan2", "det_tan3", "det_tan4"], -16.0, 16.0),
])
def test_summary_ranges_hold_on_the_gpu(helper_table, gpu_results, names, lo, hi):
    by_name = {h.name: h for h in helper_table}
    for name in names:
        got = gpu_results[name][1].view(np.float32)
        assert got.min() >= lo and got.max() <= hi, name
    assert by_name["det_cos"].ranges == [(np.float32(-1.4), np.float32(1.4))]
    assert by_name["det_reflect3"].ranges == [(-1.0, 1.0), (-1.0, 1.0)]


def _child_digests(backend):
    env = dict(os.environ, WGPU_BACKENDS=backend)
    # Few rasteriser threads: on a loaded machine a pool as wide as the cores
    # mostly waits on itself. The bytes do not depend on the thread count.
    env.setdefault("LP_NUM_THREADS", "2")
    env.pop("WGPU_BACKEND", None)
    done = subprocess.run([sys.executable, str(Path(runs.__file__))], env=env, capture_output=True, text=True,
                          timeout=scaled_timeout(240), cwd=str(Path(runs.__file__).parent))
    assert done.returncode == 0, done.stderr[-2000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


def _backend_exists(backend):
    probe = "import _quarvex; print(_quarvex.engine_info()['backend'])"
    env = dict(os.environ, WGPU_BACKENDS=backend)
    done = subprocess.run([sys.executable, "-c", probe], env=env, capture_output=True, text=True, timeout=scaled_timeout(120))
    return done.returncode == 0 and done.stdout.strip().splitlines()[-1:] == [backend]


def test_vulkan_and_opengl_es_give_identical_bytes():
    for backend in ("vulkan", "gl"):
        if not _backend_exists(backend):
            pytest.skip(f"no {backend} adapter here")
    vulkan, gl = _child_digests("vulkan"), _child_digests("gl")
    assert len(vulkan) == 115
    assert {n for n in vulkan if vulkan[n] != gl.get(n)} == set()


@pytest.mark.parametrize("input_bytes, output_bytes, workgroups, message", [
    (b"\0\0\0", 4, 1, "input must be 4 to 67108864 bytes in whole words, got 3"),
    (bytes(4), 0, 1, "output must be 4 to 67108864 bytes in whole words, got 0"),
    (bytes(4), (64 << 20) + 4, 1, "output must be 4 to 67108864 bytes in whole words, got 67108868"),
    (bytes(4), 4, 0, "workgroups must be 1 to 65535, got 0"),
])
def test_dispatch_hook_refuses_sizes_outside_its_budget(input_bytes, output_bytes, workgroups, message):
    import _quarvex

    with pytest.raises(ValueError, match=re.escape(message)):
        _quarvex._det_helper_dispatch_for_test("@compute @workgroup_size(1) fn main() {}", "main", input_bytes,
                                               output_bytes, workgroups)


# The bit-trick kernels before they were written out (the same steps in a
# loop, every intermediate barriered), run beside the include's own.
_LOOPED_KERNELS = """
@group(0) @binding(0) var<storage, read> det_in: array<f32>;
@group(0) @binding(1) var<storage, read_write> det_out: array<u32>;
fn looped_inverse_sqrt(x: f32) -> f32 {
    let xc = max(x, 1.17549435e-38);
    let half_x = det_barrier(0.5 * xc);
    var y = bitcast<f32>(0x5f3759dfu - (bitcast<u32>(xc) >> 1u));
    for (var i = 0u; i < 3u; i = i + 1u) {
        y = det_barrier(y * det_barrier(1.5 - det_barrier(half_x * det_barrier(y * y))));
    }
    return y;
}
fn looped_rcp(x: f32) -> f32 {
    let ax = abs(x);
    var y = bitcast<f32>(0x7ef311c3u - bitcast<u32>(ax));
    for (var i = 0u; i < 3u; i = i + 1u) {
        y = det_barrier(y * det_barrier(2.0 - det_barrier(ax * y)));
    }
    return select(y, -y, x < 0.0);
}
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    det_seed(det_in[0]);
    let x = det_in[gid.x];
    det_out[4u * gid.x] = bitcast<u32>(det_rcp(x));
    det_out[4u * gid.x + 1u] = bitcast<u32>(looped_rcp(x));
    det_out[4u * gid.x + 2u] = bitcast<u32>(det_inverse_sqrt(x));
    det_out[4u * gid.x + 3u] = bitcast<u32>(looped_inverse_sqrt(x));
}
"""


def _emulated_rcp(x):
    f = np.float32
    ax = np.abs(x)
    y = (np.uint32(0x7EF311C3) - ax.view(np.uint32)).view(np.float32)
    for _ in range(3):
        y = y * (f(2.0) - ax * y)
    return np.where(x < 0, -y, y)


def _emulated_inverse_sqrt(x):
    f = np.float32
    xc = np.maximum(x, f(1.17549435e-38))
    half_x = f(0.5) * xc
    y = (np.uint32(0x5F3759DF) - (xc.view(np.uint32) >> np.uint32(1))).view(np.float32)
    for _ in range(3):
        y = y * (f(1.5) - half_x * (y * y))
    return y


def test_written_out_kernels_keep_the_looped_bits():
    import _quarvex

    rng = np.random.default_rng(7)
    magnitudes = np.exp(rng.uniform(np.log(1e-30), np.log(1e30), 65536 - 64))
    x = np.concatenate([[1.0, 0.5, 2.0, 3.0, 1e-38, 1.17549435e-38, 3.4e38, 0.1] * 8,
                        magnitudes * rng.choice([-1.0, 1.0], len(magnitudes))]).astype(np.float32)
    raw = _quarvex._det_helper_dispatch_for_test(_LOOPED_KERNELS, "main", x.tobytes(), 16 * len(x), len(x) // 64)
    out = np.frombuffer(raw, np.uint32).reshape(-1, 4)
    with np.errstate(over="ignore", invalid="ignore"):
        assert np.array_equal(out[:, 0], out[:, 1])
        assert np.array_equal(out[:, 2], out[:, 3])
        assert np.array_equal(out[:, 0], _emulated_rcp(x).view(np.uint32))
        assert np.array_equal(out[:, 2], _emulated_inverse_sqrt(x).view(np.uint32))
