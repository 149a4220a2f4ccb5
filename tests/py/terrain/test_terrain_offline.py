"""Progressive offline accumulation on the terrain renderer: the session,
batches of jittered samples, convergence metrics, the HDR resolve, HDR
upload and tone mapping, and the value classes they report with."""
import re

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

ONE_SHOT_REFUSAL = ("An offline accumulation session is active; call end_offline_accumulation() "
                    "before one-shot rendering.")


@pytest.fixture(scope="module")
def scene_inputs():
    """Materials, lighting and a ridged height field small enough for lavapipe."""
    y, x = np.mgrid[0:48, 0:48].astype(np.float32) / 47.0
    heights = (0.25 * np.sin(7.0 * x) * np.cos(5.0 * y) + 0.3 * x).astype(np.float32)
    return qv.MaterialSet.terrain_default(), neutral_environment(), heights


def params(size=(32, 24), **changes):
    settings = oblique_view(size, terrain_span=1.0, relief=0.6)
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
    renderer = session()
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
    renderer = session()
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
    early = _delta_of_one_more_sample(session(jitter_sequence_samples=16), 1)
    renderer.end_offline_accumulation()
    late = _delta_of_one_more_sample(session(jitter_sequence_samples=16), 12)
    assert early > 0.0
    assert late < early


def test_one_shot_rendering_refuses_while_a_session_is_open(session, scene_inputs):
    renderer = session()
    materials, environment, heights = scene_inputs
    with pytest.raises(RuntimeError) as caught:
        renderer.render_terrain_pbr_pom(materials, environment, params(), heights)
    assert str(caught.value) == ONE_SHOT_REFUSAL
    renderer.end_offline_accumulation()
    assert renderer.render_terrain_pbr_pom(materials, environment, params(), heights).size == (32, 24)


def test_session_refusals(session, renderer, scene_inputs):
    materials, environment, heights = scene_inputs
    with pytest.raises(ValueError, match="^jitter_sequence_samples must be >= 1$"):
        renderer.begin_offline_accumulation(materials, environment, params(), heights, jitter_sequence_samples=0)
    with pytest.raises(RuntimeError, match="^No offline accumulation session is active$"):
        renderer.accumulate_batch(1)
    renderer.end_offline_accumulation()  # ending without a session is fine

    session()
    with pytest.raises(RuntimeError, match=r"^An offline accumulation session is already active\.$"):
        renderer.begin_offline_accumulation(materials, environment, params(), heights)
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


def test_result_classes_report_as_properties_dict_and_keys(session):
    renderer = session()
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
    renderer = session()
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
