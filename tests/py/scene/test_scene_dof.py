"""Scene: depth of field, its lens parameters and the blur it puts on the
frame by distance from the camera."""
import math

import numpy as np
import pytest
from PIL import Image

import _quarvex as q
from quarvex.diagnostics import render_certificate

from scene_views import project, save

NOT_ENABLED = "DOF not enabled. Call enable_dof() first."
EYE = np.array([0.0, 2.0, 4.0])


def coc_pixels(distance, aperture, focus, focal_length=50.0, sensor=36.0, max_radius=12.0):
    """The thin-lens blur diameter the shader uses, in pixels."""
    c = aperture * focal_length * abs(distance - focus) / (distance * (focus + focal_length)) * sensor
    return min(max(c, 0.0), max_radius)


def ridge_scene():
    """A roof along z: heights -0.5 |x|. The sun (from +x) lights the right
    slope more than the left, so the ridge is a sharp colour edge down the
    middle column while the distance across it is continuous. The camera
    looks along -z from above the near end: near ridge points low in the
    image, far ones high."""
    s = q.Scene(96, 64, 128)
    x = np.linspace(-1.5, 1.5, 129, dtype=np.float32)
    s.set_height_from_r32f(np.tile(-0.5 * np.abs(x), (129, 1)).astype(np.float32))
    s.set_camera_look_at(tuple(EYE), (0.0, -0.5, -1.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0)
    return s


# Parameters ---------------------------------------------------------------


def test_a_new_scene_has_the_default_lens_and_no_renderer():
    s = q.Scene(8, 8, 2)
    assert s.dof_enabled() is False
    assert s.get_dof_params() == (0.10000000149011612, 10.0, 50.0)
    s.set_dof_f_stop(2.0)
    assert s.get_dof_params()[0] == 0.5
    s.set_dof_focal_length(5)
    s.set_dof_focus_distance(0.05)
    assert s.get_dof_params() == (0.5, 0.05000000074505806, 5.0)
    assert s.get_stats()["passes_enabled"] == ["terrain"]


@pytest.mark.parametrize("call, args, message", [
    ("set_dof_camera_params", (0, -1, 50), "aperture must be finite and > 0"),
    ("set_dof_camera_params", (0.1, math.inf, 50), "focus_distance must be finite and > 0"),
    ("set_dof_camera_params", (0.1, 5, math.nan), "focal_length must be finite and > 0"),
    ("set_dof_camera_params", (1e-50, 5, 50), "aperture must be finite and > 0"),  # 0 as a 32-bit float
    ("set_dof_f_stop", (0.0,), "f_stop must be finite and > 0"),
    ("set_dof_focus_distance", (-2.0,), "focus_distance must be finite and > 0"),
    ("set_dof_focal_length", (math.inf,), "focal_length must be finite and > 0"),
])
def test_lens_values_must_be_finite_and_positive(call, args, message):
    s = q.Scene(8, 8, 2)
    with pytest.raises(RuntimeError) as caught:
        getattr(s, call)(*args)
    assert str(caught.value) == message
    assert s.get_dof_params() == (0.10000000149011612, 10.0, 50.0)


@pytest.mark.parametrize("call, args", [
    ("set_dof_coc_bias", (0.1,)), ("set_dof_bokeh_rotation", (0.5,)), ("set_dof_transition_ranges", (1.0, 2.0)),
    ("set_dof_method", ("separable",)), ("set_dof_debug_mode", (1,)), ("set_dof_show_coc", (True,)),
])
def test_blur_parameters_need_a_renderer_which_disable_keeps(call, args):
    s = q.Scene(8, 8, 2)
    with pytest.raises(RuntimeError) as caught:
        getattr(s, call)(*args)
    assert str(caught.value) == NOT_ENABLED
    s.enable_dof()
    s.disable_dof()
    assert s.dof_enabled() is False
    assert getattr(s, call)(*args) is None


@pytest.mark.parametrize("call, arg, error, message", [
    ("enable_dof", "Ultra", ValueError, "Invalid quality 'Ultra'. Use 'low', 'medium', 'high', or 'ultra'"),
    ("enable_dof", 3, TypeError, None),
    ("set_dof_method", "bokeh", ValueError, "Invalid method 'bokeh'. Use 'gather' or 'separable'"),
    ("set_dof_debug_mode", -1, OverflowError, None),
    ("set_dof_show_coc", 1, TypeError, None),
])
def test_names_and_types_are_checked_first(call, arg, error, message):
    s = q.Scene(8, 8, 2)
    with pytest.raises(error) as caught:
        getattr(s, call)(arg)
    if message is not None:
        assert str(caught.value) == message
    assert s.dof_enabled() is False


def test_enable_lists_the_pass_and_takes_none_as_medium():
    s = q.Scene(8, 8, 2)
    for quality in (None, "low", "high", "ultra"):
        s.enable_dof(quality)
        assert s.dof_enabled() is True
    assert s.get_stats()["passes_enabled"] == ["terrain", "dof"]


def test_without_multisampling_the_frame_is_refused(tmp_path):
    s = q.Scene(16, 8, 2)
    s.enable_dof()
    for render in (s.render_rgba, lambda: s.render_png(str(tmp_path / "never.png"))):
        with pytest.raises(RuntimeError) as caught:
            render()
        assert str(caught.value) == ("Depth-of-field rendering failed: DOF requires depth buffer. "
                                     "Enable MSAA (samples > 1) for depth buffer.")
    s.disable_dof()
    assert s.render_rgba().shape == (8, 16, 4)


# The picture ------------------------------------------------------------------


@pytest.mark.parametrize("method", ["gather", "separable"])
def test_the_far_ridge_blurs_while_the_focal_one_stays_sharp(tmp_path, method):
    # Focused at 3.5 from the eye (aperture 0.5): the ridge point at that
    # distance, z = 4 - sqrt(3.5^2 - 2^2), shows at row 43, where the blur
    # is below half a pixel and the frame is copied as it was. Higher up,
    # at row 26, the ridge lies about 5.6 away: a blur of several pixels,
    # which spreads the step between the two slopes over neighbouring
    # columns.
    s = ridge_scene()
    s.set_msaa_samples(4)
    plain = s.render_rgba().astype(int)
    s.enable_dof("medium")
    s.set_dof_camera_params(0.5, 3.5, 50.0)
    s.set_dof_method(method)
    path = tmp_path / "dof.png"
    s.render_png(str(path), certificate=True)
    passes = [p["label"] for p in render_certificate().report["passes"]]
    assert passes == ["scene.main", "scene.dof", "scene.readback_copy"]
    blurred = np.asarray(Image.open(path)).astype(int)
    save(f"dof_{method}", blurred)
    save("dof_plain", plain)

    z_focus = 4.0 - math.sqrt(3.5**2 - 2.0**2)
    focal_row = project(s, (0.0, 0.0, z_focus), 96, 64)
    assert focal_row == pytest.approx([48.0, 43.25], abs=0.05)
    # The far row's ridge point: walk z until it projects onto row 26.
    z_far = min(np.linspace(-1.5, 1.5, 3001), key=lambda z: abs(project(s, (0.0, 0.0, z), 96, 64)[1] - 26.5))
    far = np.linalg.norm(EYE - np.array([0.0, 0.0, z_far]))
    assert coc_pixels(np.linalg.norm(EYE - [0.0, 0.0, z_focus]), 0.5, 3.5) < 0.5
    assert coc_pixels(far, 0.5, 3.5) > 5.0

    # Focal row: every pixel across the ridge as rendered, within the
    # half-float round trip.
    assert np.abs(blurred[43, 36:61] - plain[43, 36:61]).max() <= 1
    # Far row: the ridge is the step between columns 47 and 48 (dark left,
    # lit right); blurred, each side takes on the other's colour and the
    # step shrinks to less than half.
    step = plain[26, 48, 1] - plain[26, 47, 1]
    assert step > 40
    assert blurred[26, 47, 1] > plain[26, 47, 1] + 5
    assert blurred[26, 48, 1] < plain[26, 48, 1] - 5
    assert abs(blurred[26, 48, 1] - blurred[26, 47, 1]) < step / 2
    # Far from the terrain the background stays the clear colour.
    assert np.array_equal(blurred[2:10, :], plain[2:10, :])
