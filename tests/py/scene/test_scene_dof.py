"""Scene: depth of field, its lens parameters and the blur it puts on the
frame by distance from the camera."""
import math

import numpy as np
import pytest
from PIL import Image

import _quarvex as q
from quarvex.diagnostics import render_certificate

from scene_pictures import pixel_ray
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


def hill_scene():
    """A round hill in the middle of a flat square, x and z in [-1.5, 1.5] at
    height 0, seen from (3, 2, 3) by the default camera with multisampling:
    the square's far edges cross the upper frame in front of the clear
    background, its near edges the lower frame, and the picture is mirrored
    about column 127.5."""
    s = q.Scene(256, 192, 64)
    x = np.linspace(-1.0, 1.0, 64, dtype=np.float32)
    gx, gz = np.meshgrid(x, x)
    s.set_height_from_r32f(np.exp(-(gx**2 + gz**2) / 0.15).astype(np.float32))
    s.set_msaa_samples(4)
    return s


def square_edge(scene, column, far):
    """Where the square's far (upper) or near (lower) edge crosses a column:
    the row coordinate of the silhouette (pixel rows span [r, r + 1)), the
    camera distance of the edge there and how many rows the edge falls per
    column."""
    uniforms = scene.debug_uniforms_f32()

    def ground(col, row):  # the ground hit of the ray through (col + 0.5, row)
        eye, direction = pixel_ray(uniforms, col, row - 0.5, 256, 192)
        t = -eye[1] / direction[1]
        point = eye + t * direction
        return max(abs(point[0]), abs(point[2])) <= 1.5, t

    def crossing(col):
        inside = [ground(col, r + 0.5)[0] for r in range(192)]
        first = inside.index(True) if far else 191 - inside[::-1].index(True)
        lo, hi = (first - 0.5, first + 0.5) if far else (first + 0.5, first + 1.5)
        for _ in range(40):
            mid = (lo + hi) / 2
            if ground(col, mid)[0] == far:
                hi = mid
            else:
                lo = mid
        return (lo + hi) / 2

    row = crossing(column)
    return row, ground(column, row)[1], crossing(column + 1) - row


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
    # at row 30, the ridge lies about 4.65 away: a blur of four pixels,
    # which spreads the step between the two slopes over neighbouring
    # columns. (The far edge of the roof, at row 23, is out of focus too:
    # its silhouette fades over the rows around it, which row 30 stays clear
    # of.)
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
    # The far row's ridge point: walk z until it projects onto row 30.
    z_far = min(np.linspace(-1.5, 1.5, 3001), key=lambda z: abs(project(s, (0.0, 0.0, z), 96, 64)[1] - 30.5))
    far = np.linalg.norm(EYE - np.array([0.0, 0.0, z_far]))
    assert coc_pixels(np.linalg.norm(EYE - [0.0, 0.0, z_focus]), 0.5, 3.5) < 0.5
    assert coc_pixels(far, 0.5, 3.5) > 4.0
    assert 30 - project(s, (0.0, 0.0, -1.5), 96, 64)[1] > coc_pixels(far, 0.5, 3.5) + 2

    # Focal row: every pixel across the ridge as rendered, within the
    # half-float round trip.
    assert np.abs(blurred[43, 36:61] - plain[43, 36:61]).max() <= 1
    # Far row: the ridge is the step between columns 47 and 48 (dark left,
    # lit right); blurred, each side takes on the other's colour and the
    # step shrinks to less than half.
    step = plain[30, 48, 1] - plain[30, 47, 1]
    assert step > 40
    assert blurred[30, 47, 1] > plain[30, 47, 1] + 5
    assert blurred[30, 48, 1] < plain[30, 48, 1] - 5
    assert abs(blurred[30, 48, 1] - blurred[30, 47, 1]) < step / 2
    # Far from the terrain the background stays the clear colour.
    assert np.array_equal(blurred[2:10, :], plain[2:10, :])


@pytest.fixture(scope="module")
def hill_frames():
    """The hill scene as rendered and through both blur methods, focused at
    4 with aperture 0.5: the far edges lie about 5.4 away and blur over more
    than four pixels, the near edges at the sides lie at the focus distance."""
    s = hill_scene()
    frames = {"plain": s.render_rgba().astype(int)}
    s.enable_dof("medium")
    s.set_dof_camera_params(0.5, 4.0, 50.0)
    for method in ("gather", "separable"):
        s.set_dof_method(method)
        frames[method] = s.render_rgba().astype(int)
        save(f"dof_hill_{method}", frames[method])
    save("dof_hill_plain", frames["plain"])
    return s, frames


CLEAR_GREEN = 5  # the clear colour's green in 8 bits
MAX_BLUR = 12.0  # medium quality


# Columns in mirrored pairs (c, 255 - c), so that a tap pattern that leans
# to one side would show as a difference between the two; far edges have the
# square below the silhouette, near edges above it.
@pytest.mark.parametrize("method", ["gather", "separable"])
@pytest.mark.parametrize("column, far", [(60, True), (195, True), (80, False), (175, False)])
def test_an_out_of_focus_silhouette_fades_over_its_blur(hill_frames, method, column, far):
    s, frames = hill_frames
    plain, blurred = frames["plain"][:, column, 1], frames[method][:, column, 1]
    edge, distance, slope = square_edge(s, column, far)
    coc = coc_pixels(distance, 0.5, 4.0, max_radius=MAX_BLUR)
    assert coc > 2.0
    # The CoC is a radius across the edge; down a column the edge runs at a
    # slant, so the blur covers that many rows times the slant's length.
    along = math.hypot(1.0, slope)
    # A background pixel gathers the terrain only as far as the terrain's
    # blur reaches; the separable passes have no depth test, so there the
    # background's own, larger blur spreads the terrain (across both axes).
    reach = coc * along if method == "gather" else MAX_BLUR * (1.0 + abs(slope))

    # From deep in the background across the edge into the terrain.
    rows = np.arange(192)
    centre_offset = (rows + 0.5 - edge) * (1 if far else -1)  # < 0 background
    order = np.argsort(centre_offset)
    window = order[(centre_offset[order] > -reach - 8) & (centre_offset[order] < coc * along + 8)]
    profile = blurred[window]
    terrain = plain[window][-1]
    contrast = terrain - CLEAR_GREEN
    assert contrast > 100

    # A ramp: it never turns back by more than the rounding of two
    # conversions, so no line stands apart from the edge.
    assert np.all(np.diff(profile) >= -2), profile
    # The background beyond the blur is the clear colour, all the way out.
    background = rows[centre_offset < -(reach + 1.5)]
    assert np.all(blurred[background] == CLEAR_GREEN), blurred[background][blurred[background] != CLEAR_GREEN]
    # The terrain beyond the blur is as rendered.
    inside = rows[(centre_offset > coc * along + 1.5) & (centre_offset < coc * along + 8)]
    assert np.abs(blurred[inside] - plain[inside]).max() <= 2
    # On both sides of the silhouette the row next to it takes a good share
    # of the other side: the edge is spread, not kept as a step.
    outer = rows[(centre_offset > -1.5) & (centre_offset < -0.5)][0]
    inner = rows[(centre_offset > 0.5) & (centre_offset < 1.5)][0]
    assert blurred[outer] > CLEAR_GREEN + 0.2 * contrast
    assert blurred[inner] < terrain - 0.2 * contrast
    # The graded rows span about the blur's width across the edge.
    graded = np.count_nonzero((profile > CLEAR_GREEN + 0.1 * contrast) & (profile < terrain - 0.1 * contrast))
    if method == "gather":
        assert 2 * coc * along - 2.5 <= graded <= 2 * coc * along + 2
    else:
        assert graded >= 2 * coc * along - 2.5


@pytest.mark.parametrize("method", ["gather", "separable"])
@pytest.mark.parametrize("column", [60, 195])
def test_a_silhouette_at_the_focus_distance_stays_sharp(hill_frames, method, column):
    s, frames = hill_frames
    plain, blurred = frames["plain"][:, column, 1], frames[method][:, column, 1]
    edge, distance, _ = square_edge(s, column, far=False)
    assert coc_pixels(distance, 0.5, 4.0) < 0.5
    # The terrain up to its edge is copied as rendered, the partly covered
    # pixel on the edge too.
    terrain = np.arange(int(edge) - 20, int(edge) + 1)
    assert np.abs(blurred[terrain] - plain[terrain]).max() <= 1
    background = np.arange(int(edge) + 1, int(edge) + 20)
    assert np.all(plain[background] == CLEAR_GREEN)
    if method == "gather":
        # A sharp surface in front does not bleed into the blurred
        # background behind it. (The separable passes weigh no depth, so
        # there the background blurs the terrain's colour into itself.)
        assert np.all(blurred[background] == CLEAR_GREEN), blurred[background]


@pytest.mark.parametrize("column, far", [(60, True), (195, True), (80, False), (175, False)])
def test_the_coc_view_changes_at_the_silhouette(hill_frames, column, far):
    # The blur reads the CoC where the colour is: not flipped, not shifted,
    # and a pixel the terrain covers in part takes the terrain's distance.
    s, frames = hill_frames
    s.set_dof_method("gather")
    s.set_dof_debug_mode(1)
    try:
        grey = s.render_rgba().astype(int)[:, column, 0]
    finally:
        s.set_dof_debug_mode(0)
    edge, distance, _ = square_edge(s, column, far)
    edge_row = int(math.floor(edge))  # the row the silhouette runs through
    inward = 1 if far else -1
    covered = edge_row + inward * np.arange(3)
    clear = edge_row - inward * np.arange(1, 4)
    assert np.all(frames["plain"][clear, column, 1] == CLEAR_GREEN)
    assert np.all(frames["plain"][covered, column, 1] > CLEAR_GREEN)
    assert np.all(grey[clear] == 255)
    # The grey is the CoC over the largest blur; the silhouette's own row
    # shows the edge's, the rows further in differ by a few levels each.
    expected = coc_pixels(distance, 0.5, 4.0, max_radius=MAX_BLUR) / MAX_BLUR * 255
    assert abs(grey[edge_row] - expected) <= 2
    assert np.abs(grey[covered] - expected).max() <= 10
