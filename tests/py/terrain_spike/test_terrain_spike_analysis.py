"""TerrainSpike's contour and slope/aspect methods: the Python surface of the
height-grid analyses (their arithmetic is tested natively)."""
import numpy as np
import pytest

import _quarvex as q


@pytest.fixture(scope="module")
def spike():
    return q.TerrainSpike(8, 8, 2)


@pytest.mark.parametrize("dx, dy", [(1.0, 1.0), (2.0, 3.0)])
def test_a_ramp_cell_gives_one_vertical_segment_halfway_across(spike, dx, dy):
    heights = np.array([0, 1, 0, 1], dtype=np.float32)
    result = spike.contour_extract(heights, 2, 2, dx, dy, levels=[0.5])
    assert list(result) == ["polyline_count", "total_points", "polylines"]
    assert result["polyline_count"] == 1 and result["total_points"] == 2
    line = result["polylines"][0]
    assert line["level"] == 0.5
    assert line["points"].dtype == np.float32 and line["points"].shape == (2, 2)
    np.testing.assert_allclose(line["points"], [[0.5 * dx, 0.0], [0.5 * dx, dy]])


def test_repeated_levels_repeat_segments_and_flat_grids_give_none(spike):
    ramp = np.array([0, 1, 0, 1], dtype=np.float32)
    assert spike.contour_extract(ramp, 2, 2, levels=[5.0, 5.0])["polyline_count"] == 0
    assert spike.contour_extract(ramp, 2, 2, levels=(0.5, 0.5))["polyline_count"] == 2
    assert spike.contour_extract(np.zeros(4, np.float32), 2, 2, levels=[0.0])["polyline_count"] == 0


@pytest.mark.parametrize(
    "heights, width, height, levels, message",
    [
        (np.zeros(8, np.float32)[::2], 2, 2, [0.5], "Heights array must be C-contiguous. Use np.ascontiguousarray()."),
        (np.zeros(4, np.float32), 2, 3, [0.5], "Heights array length 4 does not match dimensions 2x3=6"),
        (np.zeros(4, np.float32), 2, 2, [], "At least one contour level must be specified"),
        (np.zeros(4, np.float32), 4, 1, [0.5], "Width and height must be at least 2 for contouring"),
    ],
)
def test_contour_refusals_are_runtime_errors(spike, heights, width, height, levels, message):
    with pytest.raises(RuntimeError) as caught:
        spike.contour_extract(heights, width, height, levels=levels)
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.contour_extract(np.zeros((2, 2), np.float32), 2, 2, levels=[0.5]), TypeError),
        (lambda s: s.contour_extract(np.zeros(4, np.float64), 2, 2, levels=[0.5]), TypeError),
        (lambda s: s.contour_extract(np.zeros(4, np.float32), 2, 2), TypeError),  # levels is required
        (lambda s: s.contour_extract(heights=np.zeros(4, np.float32), width=2, height=2, levels=[0.5]), TypeError),
        (lambda s: s.contour_extract(np.zeros(4, np.float32), 2, 2, 1.0, 1.0, [0.5]), TypeError),
    ],
)
def test_contour_arguments_follow_the_signature(spike, call, error):
    with pytest.raises(error):
        call(spike)


def test_a_ramp_rising_one_per_column_has_slope_45_and_aspect_270(spike):
    heights = np.tile(np.arange(3, dtype=np.float32), 3)
    slope, aspect = spike.slope_aspect_compute(heights, 3, 3)
    assert slope.dtype == np.float32 and slope.shape == (9,)
    np.testing.assert_allclose(slope, 45.0, atol=1e-4)
    np.testing.assert_allclose(aspect, 270.0, atol=1e-4)
    slope, aspect = spike.slope_aspect_compute(heights, 3, 3, dx=2.0, dy=None)
    np.testing.assert_allclose(slope, np.degrees(np.arctan(0.5)), atol=1e-4)


@pytest.mark.parametrize(
    "heights, width, height, dx, message",
    [
        (np.zeros(9, np.float32), 3, 2, 1.0, "Heights array length 9 does not match dimensions 3x2=6"),
        (np.zeros(6, np.float32), 3, 2, 1.0, "Width and height must be at least 3 for finite differences"),
        (np.zeros(9, np.float32), 3, 3, 0.0, "dx and dy must be positive"),
    ],
)
def test_slope_refusals_are_runtime_errors(spike, heights, width, height, dx, message):
    with pytest.raises(RuntimeError) as caught:
        spike.slope_aspect_compute(heights, width, height, dx)
    assert str(caught.value) == message
