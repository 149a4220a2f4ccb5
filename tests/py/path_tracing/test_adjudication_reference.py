"""The adjudication scene's path-traced reference against two independent
integrators: a float64 quadrature of the surface model on the far ground,
and Mitsuba 3 on the same scene with the same surface model. Both use one
image, rendered once for the module."""

import glob
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import _quarvex
from timeouts import scaled_timeout

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import adjudication_reference as scene  # noqa: E402

WIDTH, HEIGHT, SPP = 32, 24, 512

hook = getattr(_quarvex, "_adjudication_pt_reference_for_test", None)
# The three adjudication modules drive the same wavefront path tracer: in
# one worker (`--dist loadgroup`) its pipelines are compiled once, and each
# module's shared render is made once instead of once a worker.
pytestmark = [pytest.mark.skipif(hook is None, reason="needs a test build"), pytest.mark.xdist_group("adjudication_wavefront")]


def _wavefront_device_or_skip():
    try:
        return hook(1, 1, 1)
    except RuntimeError as error:
        if "storage buffers per compute stage" in str(error):
            pytest.skip(str(error))
        raise


@pytest.fixture(scope="module")
def reference():
    _wavefront_device_or_skip()
    return hook(WIDTH, HEIGHT, SPP)


def test_the_reference_is_an_hdr_image_with_opaque_alpha_and_the_backdrop_above_the_horizon(reference):
    assert reference.dtype == np.float32 and reference.shape == (HEIGHT, WIDTH, 4)
    assert np.all(reference[..., 3] == 1.0)
    assert np.all(np.isfinite(reference))
    masks, _, _, _ = scene.object_masks(WIDTH, HEIGHT)
    sky = masks == scene.SKY_ID
    assert sky[:4].all()  # the rows above the horizon
    np.testing.assert_allclose(reference[sky][:, :3], np.broadcast_to(scene.SKY, (int(sky.sum()), 3)), rtol=1e-5)


def test_far_ground_pixels_match_the_integrated_surface_model(reference):
    expected = scene.far_ground_expectation(WIDTH, HEIGHT)
    assert len(expected) >= 16
    got = np.array([reference[y, x, :3] for (y, x) in expected])
    want = np.array(list(expected.values()))
    ratio = got / want
    # The pixels' spread estimates one pixel's standard error.
    spread = ratio.std(axis=0, ddof=1)
    assert np.all(spread < 0.05), spread
    assert np.all(np.abs(ratio - 1) <= 0.02 + 4 * spread), ratio
    pooled = np.abs(ratio.mean(axis=0) - 1)
    assert np.all(pooled <= 0.02 + 4 * spread / np.sqrt(len(ratio))), ratio.mean(axis=0)


def _llvm_library():
    """A libLLVM that drjit can compile its kernels with (17 or newer), or None."""
    candidates = [os.environ.get("DRJIT_LIBLLVM_PATH", "")]
    for version in (20, 19, 18, 17):
        candidates += sorted(glob.glob(f"/usr/lib/x86_64-linux-gnu/libLLVM.so.{version}*"))
        candidates += sorted(glob.glob(f"/usr/lib/x86_64-linux-gnu/libLLVM-{version}.so*"))
    return next((path for path in candidates if path and os.path.exists(path)), None)


def _mitsuba_image(width, height, spp, tmp_path):
    """Mitsuba runs in a child process: an LLVM it cannot use aborts the
    process instead of raising."""
    llvm = _llvm_library()
    variants = ("llvm_ad_rgb",) if llvm else ("scalar_rgb",)
    out = tmp_path / "mitsuba.npy"
    code = (
        "import sys, numpy as np; sys.path.insert(0, sys.argv[1]); import adjudication_reference as s; "
        "np.save(sys.argv[2], s.mitsuba_render(int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), "
        "variants=tuple(sys.argv[6].split(','))))"
    )
    env = dict(os.environ)
    if llvm:
        env["DRJIT_LIBLLVM_PATH"] = llvm
    subprocess.run([sys.executable, "-c", code, str(HERE), str(out), str(width), str(height), str(spp),
                    ",".join(variants)], check=True, env=env, timeout=scaled_timeout(600))
    return np.load(out), variants[0]


def test_every_object_matches_mitsuba_with_the_same_surface_model(reference, tmp_path):
    pytest.importorskip("mitsuba")
    llvm = _llvm_library() is not None
    # Without LLVM the Python surface model runs once per interaction:
    # fewer samples, and only the objects with many interior pixels.
    spp = SPP if llvm else 128
    image, variant = _mitsuba_image(WIDTH, HEIGHT, spp, tmp_path)
    masks, _, _, _ = scene.object_masks(WIDTH, HEIGHT)
    checked = 0
    for object_id in (0, 1, 2, scene.GROUND_ID):
        inside = masks == object_id
        if inside.sum() < (4 if llvm else 40):
            continue
        ours = reference[inside][:, :3].mean(axis=0)
        theirs = image[inside].mean(axis=0)
        np.testing.assert_allclose(ours, theirs, rtol=0.03, err_msg=f"object {object_id} ({variant})")
        checked += 1
    assert checked >= 3
    # Sky pixels differ by design: Mitsuba shows the environment there.
    sky = masks == scene.SKY_ID
    np.testing.assert_allclose(image[sky].mean(axis=0), scene.AMBIENT, rtol=1e-3)


@pytest.mark.parametrize("arguments", [(0, 4, 1), (4, 0, 1), (4, 4, 0)])
def test_zero_sizes_or_samples_are_refused(arguments):
    with pytest.raises(ValueError, match=r"requires width > 0, height > 0, spp > 0"):
        hook(*arguments)


@pytest.mark.parametrize("arguments", [(1025, 4, 1), (4, 4, 4097), (-1, 4, 1)])
def test_sizes_and_sample_counts_beyond_the_test_bounds_are_refused(arguments):
    with pytest.raises((ValueError, TypeError, OverflowError)):
        hook(*arguments)
