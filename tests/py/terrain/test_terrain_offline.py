"""Progressive offline accumulation on the terrain renderer: the session,
batches of jittered samples, convergence metrics, the HDR resolve, HDR
upload and tone mapping, and the value classes they report with; the session
staying whole while a call works on it, and the inputs begin refuses."""
import os
import re
import threading
from types import SimpleNamespace

import numpy as np
import pytest

import _quarvex
import quarvex as qv
from quarvex.diagnostics import render_certificate

from helpers import ROOT, run_python
from terrain_view import neutral_environment, oblique_view
from timeouts import scaled_timeout

ONE_SHOT_REFUSAL = ("An offline accumulation session is active; call end_offline_accumulation() "
                    "before one-shot rendering.")
ALREADY_ACTIVE = "An offline accumulation session is already active."
BUSY = ("The offline accumulation session is busy in another call on this renderer; "
        "retry after that call returns.")


@pytest.fixture(scope="module")
def scene_inputs(sky_folder):
    """Materials, lighting and a ridged height field small enough for lavapipe."""
    y, x = np.mgrid[0:48, 0:48].astype(np.float32) / 47.0
    heights = (0.25 * np.sin(7.0 * x) * np.cos(5.0 * y) + 0.3 * x).astype(np.float32)
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder), heights


def params(size=(32, 24), shadows=True, **changes):
    settings = oblique_view(size, terrain_span=1.0, relief=0.6, shadows=shadows)
    for name, value in changes.items():
        setattr(settings, name, value)
    return qv.TerrainRenderParams(settings)


@pytest.fixture
def session(renderer, scene_inputs):
    """Opens a session at 32 x 24 and always closes it."""
    materials, environment, heights = scene_inputs

    def begin(jitter_sequence_samples=8, **changes):
        renderer.begin_offline_accumulation(materials, environment, params(**changes), heights,
                                            jitter_sequence_samples=jitter_sequence_samples)
        return renderer

    yield begin
    renderer.end_offline_accumulation()


# The tests of the session's bookkeeping (refusals, busy calls, metric
# readings, the result classes) draw the scene without its shadow cascades:
# what they assert does not depend on the shading, and on a CPU device the
# cascades are most of a sample's time. The tests that look at pictures, or
# compare one path's picture with another's, keep them.
UNSHADOWED = dict(shadows=False)


def quick_params():
    return params(**UNSHADOWED)


def test_a_session_accumulates_resolves_and_tone_maps(session, tmp_path):
    renderer = session()
    batch = renderer.accumulate_batch(3)
    assert isinstance(batch, qv.OfflineBatchResult)
    assert batch.total_samples == 3 and batch.batch_time_ms > 0.0
    assert renderer.accumulate_batch(2).total_samples == 5

    hdr, aov = renderer.resolve_offline_hdr()
    assert hdr.size == (32, 24) and aov.size == (32, 24)
    pixels = hdr.to_numpy_f32()
    assert np.isfinite(pixels).all()
    assert pixels[..., :3].std() > 0.01  # a lit terrain, not a flat clear colour

    frame = renderer.tonemap_offline_hdr(hdr)
    assert frame.size == (32, 24) and frame.format() == "Rgba8Unorm"
    frame.save(str(tmp_path / "offline.png"))
    # Tone mapping ends the session.
    with pytest.raises(RuntimeError, match="^No offline accumulation session is active$"):
        renderer.resolve_offline_hdr()


def test_resolves_without_new_samples_are_identical_and_keep_the_session(session):
    renderer = session(**UNSHADOWED)
    renderer.accumulate_batch(2)
    first = renderer.resolve_offline_hdr()[0].to_numpy_f32()
    second = renderer.resolve_offline_hdr()[0].to_numpy_f32()
    np.testing.assert_array_equal(first, second)


def test_batches_continue_the_jitter_sequence_where_the_last_one_stopped(session, renderer):
    split = session(jitter_sequence_samples=3)
    split.accumulate_batch(2)
    split.accumulate_batch(2)
    in_two = split.resolve_offline_hdr()[0].to_numpy_f32()
    renderer.end_offline_accumulation()
    whole = session(jitter_sequence_samples=3)
    whole.accumulate_batch(4)
    np.testing.assert_array_equal(whole.resolve_offline_hdr()[0].to_numpy_f32(), in_two)


def test_the_first_metrics_reading_reports_every_delta_as_one(session):
    renderer = session(**UNSHADOWED)
    renderer.accumulate_batch(1)
    metrics = renderer.read_accumulation_metrics(1.0, tile_size=2)
    assert isinstance(metrics, qv.OfflineMetrics)
    assert metrics.total_samples == 1
    assert (metrics.mean_delta, metrics.p95_delta, metrics.max_tile_delta) == (1.0, 1.0, 1.0)
    assert metrics.converged_tile_ratio == 0.0
    # The same image again compares with itself.
    again = renderer.read_accumulation_metrics(0.5, tile_size=2)
    assert (again.mean_delta, again.max_tile_delta, again.converged_tile_ratio) == (0.0, 0.0, 1.0)


def _delta_of_one_more_sample(renderer, samples_before):
    renderer.accumulate_batch(samples_before)
    renderer.read_accumulation_metrics(0.01, tile_size=2)
    renderer.accumulate_batch(1)
    return renderer.read_accumulation_metrics(0.01, tile_size=2).mean_delta


def test_more_samples_of_a_static_scene_lower_the_convergence_delta(session, renderer):
    early = _delta_of_one_more_sample(session(jitter_sequence_samples=16, **UNSHADOWED), 1)
    renderer.end_offline_accumulation()
    late = _delta_of_one_more_sample(session(jitter_sequence_samples=16, **UNSHADOWED), 12)
    assert early > 0.0
    assert late < early


def test_one_shot_and_aov_rendering_refuse_while_a_session_is_open(session, scene_inputs):
    renderer = session(**UNSHADOWED)
    materials, environment, heights = scene_inputs
    for render in (renderer.render_terrain_pbr_pom, renderer.render_with_aov):
        with pytest.raises(RuntimeError) as caught:
            render(materials, environment, quick_params(), heights)
        assert str(caught.value) == ONE_SHOT_REFUSAL, render.__name__
    renderer.end_offline_accumulation()
    assert renderer.render_terrain_pbr_pom(materials, environment, quick_params(), heights).size == (32, 24)
    beauty, _ = renderer.render_with_aov(materials, environment, quick_params(), heights)
    assert beauty.size == (32, 24)


def test_session_refusals(session, renderer, scene_inputs):
    materials, environment, heights = scene_inputs
    with pytest.raises(ValueError, match="^jitter_sequence_samples must be >= 1$"):
        renderer.begin_offline_accumulation(materials, environment, quick_params(), heights, jitter_sequence_samples=0)
    with pytest.raises(RuntimeError, match="^No offline accumulation session is active$"):
        renderer.accumulate_batch(1)
    renderer.end_offline_accumulation()  # ending without a session is fine

    session(**UNSHADOWED)
    with pytest.raises(RuntimeError, match=r"^An offline accumulation session is already active\.$"):
        renderer.begin_offline_accumulation(materials, environment, quick_params(), heights)
    with pytest.raises(ValueError, match="^sample_count must be >= 1$"):
        renderer.accumulate_batch(0)
    with pytest.raises(RuntimeError, match="^Cannot resolve offline HDR before rendering any samples$"):
        renderer.resolve_offline_hdr()
    with pytest.raises(RuntimeError, match="^Cannot read accumulation metrics before rendering any samples$"):
        renderer.read_accumulation_metrics(1.0)
    # The refusals left the open session usable.
    assert renderer.accumulate_batch(1).total_samples == 1


def test_a_scaled_render_resolves_to_the_output_size(session):
    renderer = session(jitter_sequence_samples=2, size_px=(101, 51), render_scale=0.5)
    renderer.accumulate_batch(1)
    hdr, _ = renderer.resolve_offline_hdr()
    assert hdr.size == (101, 51)


def _inside_a_metrics_readback(renderer, call):
    """Runs `call` on this thread while read_accumulation_metrics, on a second
    thread, is held inside its readback wait (the interpreter lock released,
    the session busy); returns what `call` raised (None when it returned) and
    the metrics the read then finished with.

    The hold makes the window certain: this thread can only run while the
    reader sits in its wait if the wait really let the interpreter lock go,
    and nothing depends on how long the GPU takes."""
    outcome = {}

    def read():
        try:
            outcome["metrics"] = renderer.read_accumulation_metrics(1.0, tile_size=2)
        except Exception as error:  # noqa: BLE001 - checked below
            outcome["read_error"] = error

    type(renderer)._debug_hold_next_metrics_readback()
    reader = threading.Thread(target=read)
    reader.start()
    error = None
    try:
        assert type(renderer)._debug_wait_for_held_metrics_readback(30.0), "the readback never reached its wait"
        # The probe every call is refused like: the session is busy.
        with pytest.raises(RuntimeError) as probe:
            renderer.resolve_offline_hdr()
        assert str(probe.value) == BUSY
        try:
            call()
        except Exception as raised:  # noqa: BLE001 - the caller checks it
            error = raised
    finally:
        type(renderer)._debug_resume_metrics_readback()
        reader.join(scaled_timeout(60))
    assert not reader.is_alive()
    assert "read_error" not in outcome, outcome.get("read_error")
    return error, outcome["metrics"]


def test_calls_during_a_metrics_readback_are_refused_and_the_session_survives(session, renderer, scene_inputs):
    materials, environment, heights = scene_inputs
    session(**UNSHADOWED)
    renderer.accumulate_batch(1)
    hdr = renderer.upload_hdr_frame(np.full((2, 2, 3), 0.5, dtype=np.float32), (2, 2))
    concurrent = [
        ("one-shot render", lambda: renderer.render_terrain_pbr_pom(materials, environment, quick_params(), heights),
         ONE_SHOT_REFUSAL),
        ("AOV render", lambda: renderer.render_with_aov(materials, environment, quick_params(), heights),
         ONE_SHOT_REFUSAL),
        ("begin", lambda: renderer.begin_offline_accumulation(materials, environment, quick_params(), heights),
         ALREADY_ACTIVE),
        ("end", renderer.end_offline_accumulation, BUSY),
        ("batch", lambda: renderer.accumulate_batch(1), BUSY),
        ("metrics", lambda: renderer.read_accumulation_metrics(1.0), BUSY),
        ("tone map", lambda: renderer.tonemap_offline_hdr(hdr), BUSY),
    ]
    for name, call, message in concurrent:
        error, metrics = _inside_a_metrics_readback(renderer, call)
        assert isinstance(error, RuntimeError) and str(error) == message, (name, error)
        # The read itself finished on the session it started with.
        assert metrics.total_samples == 1, name
    # Nothing was lost or replaced: the sums go on from the first sample, and
    # ending the session frees the renderer for one-shot frames again.
    assert renderer.accumulate_batch(1).total_samples == 2
    renderer.end_offline_accumulation()
    assert renderer.render_terrain_pbr_pom(materials, environment, quick_params(), heights).size == (32, 24)


def physical_water(s):
    s.water = SimpleNamespace(optics=SimpleNamespace(mode="physical", roughness=0.1, color=None,
                                                     surface_height=None, surface_normals=None))
    return s


def begin_refusal(renderer, scene_inputs, heights=None, water_mask=None, physical=False, **changes):
    materials, environment, default_heights = scene_inputs
    settings = oblique_view((32, 24), terrain_span=1.0, relief=0.6)
    for name, value in changes.items():
        setattr(settings, name, value)
    if physical:
        physical_water(settings)
    with pytest.raises(RuntimeError) as caught:
        renderer.begin_offline_accumulation(materials, environment, qv.TerrainRenderParams(settings),
                                            default_heights if heights is None else heights, water_mask=water_mask)
    return str(caught.value)


BEGIN_PREFIX = "Failed to begin offline accumulation: "


@pytest.mark.parametrize("case, message", [
    (dict(heights=np.zeros((0, 0), dtype=np.float32)), "Heightmap dimensions must be > 0"),
    (dict(heights=np.zeros((0, 16), dtype=np.float32)), "Heightmap dimensions must be > 0"),
    (dict(camera_mode="screen", physical=True, water_mask=np.ones((48, 48), dtype=np.float32)),
     "physical water optics currently requires a mesh camera"),
    (dict(physical=True, water_mask=np.full((48, 48), 1.5, dtype=np.float32)),
     "physical water mask must be finite, in [0, 1], and match heightmap"),
])
def test_begin_refuses_inputs_that_no_sample_could_render(renderer, scene_inputs, case, message):
    renderer.end_offline_accumulation()
    assert begin_refusal(renderer, scene_inputs, **case) == BEGIN_PREFIX + message
    # No session was opened.
    with pytest.raises(RuntimeError, match="^No offline accumulation session is active$"):
        renderer.accumulate_batch(1)


def test_a_physical_water_mask_of_another_shape_is_refused_at_begin():
    # Once a heap overflow: the mask took the heights' shape. A child process
    # keeps a crash from taking the test session with it.
    result = run_python(f"""
        import sys
        from types import SimpleNamespace
        import numpy as np
        import quarvex as qv
        sys.path.insert(0, {str(ROOT / "examples")!r})
        from terrain_view import neutral_environment, oblique_view

        settings = oblique_view((32, 24), terrain_span=1.0, relief=0.6)
        settings.water = SimpleNamespace(optics=SimpleNamespace(mode="physical", roughness=0.1, color=None,
                                                                surface_height=None, surface_normals=None))
        renderer = qv.TerrainRenderer(qv.Session())
        heights = np.linspace(0.0, 0.5, 256, dtype=np.float32).reshape(16, 16)
        try:
            renderer.begin_offline_accumulation(qv.MaterialSet.terrain_default(), neutral_environment(),
                                                qv.TerrainRenderParams(settings), heights,
                                                water_mask=np.ones((3, 3), dtype=np.float32))
            renderer.accumulate_batch(1)
            print("rendered")
        except RuntimeError as error:
            print(error)
    """, timeout=scaled_timeout(240))
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip().splitlines()[-1] == (
        BEGIN_PREFIX + "physical water mask must be finite, in [0, 1], and match heightmap")


def test_a_water_mask_of_another_shape_is_left_out_like_in_a_one_shot_render(renderer, scene_inputs):
    """A 3 x 3 mask on 16 x 16 heights keeps its own shape: the frame leaves it
    out, as the one-shot render does, instead of uploading 9 values into a
    16 x 16 texture."""
    materials, environment, _ = scene_inputs
    heights = np.linspace(0.0, 0.5, 256, dtype=np.float32).reshape(16, 16)
    renderer.end_offline_accumulation()
    resolved = []
    for mask in (None, np.ones((3, 3), dtype=np.float32)):
        _quarvex.clear_native_degradations()
        renderer.begin_offline_accumulation(materials, environment, params(), heights, water_mask=mask,
                                            jitter_sequence_samples=1)
        renderer.accumulate_batch(1)
        resolved.append(renderer.resolve_offline_hdr()[0].to_numpy_f32())
        renderer.end_offline_accumulation()
        gpu_errors = [d for d in _quarvex.native_degradations() if d["kind"] == "uncaptured_gpu_error"]
        assert gpu_errors == []
    np.testing.assert_array_equal(resolved[1], resolved[0])


def test_a_batch_certifies_its_own_samples_and_pass(session):
    renderer = session()
    renderer.accumulate_batch(1)
    renderer.accumulate_batch(2)
    passes = [(p["label"], p["draw_calls"]) for p in render_certificate().report["passes"]]
    # The certificate is the last batch's: both of its samples' frames, then
    # the batch itself with its sample count.
    assert passes[-1] == ("terrain.offline.accumulate_batch", 2)
    assert [label for label, _ in passes].count("terrain.offline.accumulate_batch") == 1
    assert [label for label, _ in passes].count("terrain.main") == 2


def test_upload_checks_the_size_against_the_array_shape(renderer):
    data = np.zeros((480, 640, 3), dtype=np.float32)
    with pytest.raises(ValueError) as caught:
        renderer.upload_hdr_frame(data, (480, 640))
    assert str(caught.value) == "size (480, 640) does not match data shape (640, 480)"
    with pytest.raises(ValueError, match="^data must be a 3D float32 array$"):
        renderer.upload_hdr_frame(np.zeros((4, 4), dtype=np.float32), (4, 4))
    with pytest.raises(ValueError, match="^data must have 3 or 4 channels$"):
        renderer.upload_hdr_frame(np.zeros((2, 2, 5), dtype=np.float32), (2, 2))
    frame = renderer.upload_hdr_frame(data, (640, 480))
    assert frame.size == (640, 480)
    assert (frame.to_numpy_f32()[..., 3] == 1.0).all()


def test_upload_stores_half_floats(renderer):
    data = np.array([[[70000.0, -2.5, 0.1], [1.0, 2.0, 3.0]]], dtype=np.float32)
    values = renderer.upload_hdr_frame(data[:, ::-1], (2, 1)).to_numpy_f32()
    assert values[0, 1, 0] == np.inf and values[0, 1, 1] == -2.5
    np.testing.assert_array_equal(values[0, 0], [1.0, 2.0, 3.0, 1.0])


def _filmic(x, a=0.22, b=0.30, c=0.10, d=0.20, e=0.01, f=0.30):
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f


def _srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055)


def test_tone_mapping_without_a_session_uses_the_filmic_terrain_curve(renderer):
    renderer.end_offline_accumulation()
    data = np.array([[[0.05, 0.5, 4.0, 2.0], [-0.5, 20.0, 1.0, 0.5]]], dtype=np.float32)
    frame = renderer.tonemap_offline_hdr(renderer.upload_hdr_frame(data, (2, 1)))
    out = frame.to_numpy()
    hdr = data.astype(np.float16).astype(np.float64)  # what the texture holds
    expected = np.round(255.0 * _srgb(np.clip(_filmic(np.maximum(hdr[..., :3], 0)) / _filmic(11.2), 0, 1)))
    assert np.abs(out[..., :3].astype(int) - expected).max() <= 1
    assert out[0, 0, 3] == 255 and out[0, 1, 3] == 128
    assert out[0, 1, 0] == 0


def test_tone_mapping_is_a_fresh_renderers_first_offline_work():
    # Once an abort: the offline kernels were made only by a session, and a
    # renderer that tone-mapped first bound a layout that did not exist. A
    # child process keeps a crash from taking the test session with it.
    result = run_python("""
        import numpy as np
        import quarvex as qv

        renderer = qv.TerrainRenderer(qv.Session())
        data = np.full((1, 2, 4), 0.5, dtype=np.float32)
        out = renderer.tonemap_offline_hdr(renderer.upload_hdr_frame(data, (2, 1))).to_numpy()
        print(out.shape, int(out[0, 0, 3]))
    """, timeout=scaled_timeout(240))
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip().splitlines()[-1] == "(1, 2, 4) 128"


def test_result_classes_report_as_properties_dict_and_keys(session):
    renderer = session(**UNSHADOWED)
    batch = renderer.accumulate_batch(1)
    assert list(batch.as_dict()) == ["total_samples", "batch_time_ms"]
    assert batch["batch_time_ms"] == batch.batch_time_ms
    assert re.fullmatch(r"OfflineBatchResult\(total_samples=1, batch_time_ms=\d+\.\d{3}\)", repr(batch))

    metrics = renderer.read_accumulation_metrics(2.0)
    assert metrics.as_dict() == {"total_samples": 1, "mean_delta": 1.0, "p95_delta": 1.0, "max_tile_delta": 1.0,
                                 "converged_tile_ratio": 1.0}
    assert repr(metrics) == ("OfflineMetrics(total_samples=1, mean_delta=1.000000, p95_delta=1.000000, "
                             "max_tile_delta=1.000000, converged_tile_ratio=1.000)")
    assert metrics["p95_delta"] == metrics.p95_delta
    with pytest.raises(ValueError) as caught:
        metrics["P95_DELTA"]
    assert str(caught.value) == "Unknown OfflineMetrics key: P95_DELTA"
    with pytest.raises(TypeError, match="key"):
        metrics[0]
    with pytest.raises(ValueError, match="^Unknown OfflineBatchResult key: total$"):
        batch["total"]


# Membership and iteration are not offered; they must not fall back to
# subscripting with integer keys. The texts are the interpreter's, naming the
# type as the extension module registers it.
UNSUPPORTED = [
    (lambda value: "total_samples" in value, "'_quarvex.{}' object is not a container"),
    (lambda value: 0 in value, "'_quarvex.{}' object is not a container"),
    (iter, "'_quarvex.{}' object is not iterable"),
    (list, "'_quarvex.{}' object is not iterable"),
    (len, "object of type '_quarvex.{}' has no len()"),
]


def test_result_classes_refuse_membership_and_iteration(session):
    renderer = session(**UNSHADOWED)
    batch = renderer.accumulate_batch(1)
    metrics = renderer.read_accumulation_metrics(2.0)
    for operation, message in UNSUPPORTED:
        for value in (batch, metrics):
            with pytest.raises(TypeError) as caught:
                operation(value)
            assert str(caught.value) == message.format(type(value).__name__)
    # Subscripting by name is unchanged.
    assert batch["total_samples"] == 1 and metrics["total_samples"] == 1


@pytest.mark.parametrize("cls", [qv.OfflineMetrics, qv.OfflineBatchResult])
def test_result_classes_are_made_only_by_the_engine(cls):
    with pytest.raises(RuntimeError, match=f"^{cls.__name__} objects are constructed internally by quarvex$"):
        cls()


def test_a_clipmap_session_accumulates_the_terrain_the_mesh_does(session, renderer):
    images = {}
    for mode in ("mesh:zup", "clipmap:zup"):
        session(camera_mode=mode).accumulate_batch(2)
        images[mode] = renderer.resolve_offline_hdr()[0].to_numpy_f32()[..., :3]
        renderer.end_offline_accumulation()
    mesh, clipmap = images["mesh:zup"], images["clipmap:zup"]
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        for mode, image in images.items():
            Image.fromarray((np.clip(image, 0.0, 1.0) ** (1 / 2.2) * 255).astype(np.uint8)).resize((128, 96)).save(
                os.path.join(folder, f"offline_{mode.replace(':', '_')}.png"))
    # Measured 1.9 % of the mean radiance on lavapipe: the rings are coarser
    # than the mesh towards the terrain's edge.
    assert np.abs(mesh - clipmap).mean() < 0.05 * np.abs(mesh).mean()
