"""The terrain frame's finishing shaders on the GPU against numpy
implementations of their formulas, pixel by pixel on small synthetic
images: one direction of the depth-of-field blur (thin-lens and tilt
circles of confusion), the lens (distortion, colour fringes, vignette) and
the motion-blur resolve. The passes draw into half-float targets from
half-float inputs, so the references read the inputs rounded to halves."""

import numpy as np
import pytest

import _quarvex

if not hasattr(_quarvex, "_viewer_terrain_post_for_test"):
    pytest.skip("the terrain post-process hook is built with the tests only", allow_module_level=True)

# One 8-bit step: the bilinear taps of the GPU weigh with 8-bit fractions,
# and the results are half floats.
STEP = 1.0 / 255.0
# "Unchanged": a linear sample at a pixel's centre may still mix in a
# neighbour by the rounding of the interpolated position, which a half
# float shows as one unit in its last place (2 ** -10 below 2), far below
# an 8-bit step.
HALF_ULP = 2.0 ** -10


def run(stage, image, depth=None, params=()):
    return _quarvex._viewer_terrain_post_for_test(stage, image.astype(np.float32), depth, list(params))


def halves(image):
    return image.astype(np.float16).astype(np.float64)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def bilinear(image, u, v):
    """Linear filtering with clamped edges at texture coordinates (u, v)."""
    h, w = image.shape[:2]
    x = u * w - 0.5
    y = v * h - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    xi0 = np.clip(x0.astype(int), 0, w - 1)
    xi1 = np.clip(x0.astype(int) + 1, 0, w - 1)
    yi0 = np.clip(y0.astype(int), 0, h - 1)
    yi1 = np.clip(y0.astype(int) + 1, 0, h - 1)
    top = image[yi0, xi0] * (1 - fx) + image[yi0, xi1] * fx
    bottom = image[yi1, xi0] * (1 - fx) + image[yi1, xi1] * fx
    return top * (1 - fy) + bottom * fy


def pixel_uv(h, w):
    v, u = np.mgrid[0:h, 0:w]
    return (u + 0.5) / w, (v + 0.5) / h


def textured(h, w, seed=3):
    """A picture with detail at every scale: blurring it changes it."""
    rng = np.random.default_rng(seed)
    image = rng.uniform(0.0, 1.0, (h, w, 4))
    image[..., 3] = 1.0
    return image


# ---- depth of field ------------------------------------------------------

def dof_block(width, height, focus=50.0, f_stop=1.4, focal=200.0, max_blur=32.0, near=1.0, far=1000.0,
              direction=0.0, taps=8, strength=50.0, pitch=0.0, yaw=0.0):
    return [width, height, 1.0 / width, 1.0 / height, focus, f_stop, focal, max_blur,
            near, far, direction, float(taps), 24.0, strength, pitch, yaw]


def dof_reference(image, depth, block):
    """The blur shader's steps: linear depth, the thin-lens (or tilt) circle
    of confusion, the Gaussian taps along the direction, the blend."""
    image = halves(image)
    h, w = depth.shape
    u, v = pixel_uv(h, w)
    _, height = block[0], block[1]
    focus, f_stop, focal, max_blur = block[4:8]
    near, far, direction, taps = block[8:12]
    sensor, strength, pitch, yaw = block[12:16]
    distance = near * far / (far - depth * (far - near))
    f = focal / 1000.0
    aperture = f / max(f_stop, 1.4)
    coc = np.abs(aperture * f * (distance - focus) / (distance * max(focus - f, 0.001))) * height / (sensor / 1000.0)
    coc = coc * strength
    if abs(pitch) > 0.001 or abs(yaw) > 0.001:
        cx, cy = (u - 0.5) * 2.0, (v - 0.5) * 2.0
        coc = smoothstep(0.0, 1.0, np.abs(cy * np.sin(pitch) + cx * np.sin(yaw))) * max_blur
    coc = np.clip(coc, 0.0, max_blur)
    own = bilinear(image, u, v)[..., :3]
    n = max(int(taps), 1)
    du, dv = (1.0 / w, 0.0) if direction < 0.5 else (0.0, 1.0 / h)
    sigma = np.maximum(coc / 2.5, 1.0)
    total = np.zeros_like(own)
    weights = np.zeros(coc.shape)
    for i in range(-n, n + 1):
        at_u = np.clip(u + du * i * coc / n, 0.0, 1.0)
        at_v = np.clip(v + dv * i * coc / n, 0.0, 1.0)
        weight = np.exp(-0.5 * i * i / (sigma * sigma))
        total += bilinear(image, at_u, at_v)[..., :3] * weight[..., None]
        weights += weight
    blurred = total / np.maximum(weights, 0.001)[..., None]
    mix = smoothstep(0.5, 3.0, coc)[..., None]
    out = np.where((coc < 0.5)[..., None], own, own * (1 - mix) + blurred * mix)
    return np.concatenate([out, np.ones(coc.shape + (1,))], axis=-1), coc


def depth_of_distance(distance, near=1.0, far=1000.0):
    """The depth-buffer value of a distance, for the near and far planes."""
    return far * (distance - near) / (distance * (far - near))


def two_plane_depth(h, w, focus):
    """The left half at the focus distance, the right half 150 units beyond."""
    distance = np.full((h, w), focus)
    distance[:, w // 2:] = focus + 150.0
    return depth_of_distance(distance).astype(np.float32)


@pytest.mark.parametrize("direction", [0.0, 1.0])
def test_the_blur_matches_the_reference_and_keeps_pixels_at_the_focus_distance(direction):
    h, w = 32, 32
    image = textured(h, w)
    depth = two_plane_depth(h, w, 50.0)
    block = dof_block(w, h, direction=direction)
    got = run("dof", image, depth, block)
    want, coc = dof_reference(image, depth, block)
    # The focus plane is sharp, the far one blurred by the largest circle.
    assert coc[:, : w // 2].max() < 1e-3
    assert coc[:, w // 2 + 2:].min() > 3.0
    np.testing.assert_allclose(got, want, atol=STEP)
    # Sharp pixels are their own colour exactly.
    np.testing.assert_allclose(got[:, : w // 2, :3], halves(image)[:, : w // 2, :3], rtol=0, atol=HALF_ULP)
    assert np.abs(got[:, w // 2 + 2:, :3] - halves(image)[:, w // 2 + 2:, :3]).mean() > 0.05


def test_an_f_stop_below_1_4_opens_no_wider_than_1_4():
    h, w = 32, 32
    image = textured(h, w, seed=5)
    # Far enough behind the focus that f/1.4 blurs by a few pixels only.
    depth = depth_of_distance(np.full((h, w), 51.5)).astype(np.float32)
    wide = run("dof", image, depth, dof_block(w, h, f_stop=1.0))
    np.testing.assert_array_equal(wide, run("dof", image, depth, dof_block(w, h, f_stop=1.4)))
    want, coc = dof_reference(image, depth, dof_block(w, h, f_stop=1.4))
    assert 0.5 < coc.min() and coc.max() < 32.0
    np.testing.assert_allclose(wide, want, atol=STEP)


def test_a_tilt_of_half_a_milliradian_is_no_tilt():
    h, w = 32, 32
    image = textured(h, w, seed=7)
    depth = two_plane_depth(h, w, 50.0)
    untilted = run("dof", image, depth, dof_block(w, h))
    for pitch, yaw in [(0.0005, 0.0), (0.0, -0.0005), (0.0005, 0.0005)]:
        np.testing.assert_array_equal(run("dof", image, depth, dof_block(w, h, pitch=pitch, yaw=yaw)), untilted)


def test_a_tilt_of_90_degrees_keeps_a_sharp_band_through_the_centre_and_blurs_the_edges_fully():
    h, w = 64, 32
    image = textured(h, w, seed=11)
    # Everything in focus: only the tilt blurs.
    depth = depth_of_distance(np.full((h, w), 50.0)).astype(np.float32)
    block = dof_block(w, h, direction=1.0, pitch=np.pi / 2, taps=32)
    got = run("dof", image, depth, block)
    want, coc = dof_reference(image, depth, block)
    np.testing.assert_allclose(got, want, atol=STEP)
    # The two rows about the centre blur by a quarter pixel or less.
    assert coc[h // 2 - 1: h // 2 + 1].max() < 0.5
    np.testing.assert_allclose(got[h // 2 - 1: h // 2 + 1, :, :3], halves(image)[h // 2 - 1: h // 2 + 1, :, :3],
                               rtol=0, atol=HALF_ULP)
    # The top and bottom rows: the full 32 pixels (to the smoothstep's 0.3 %).
    for row in (0, h - 1):
        assert coc[row].min() > 31.9
        assert np.abs(got[row, :, :3] - halves(image)[row, :, :3]).mean() > 0.1


def test_the_taps_a_side_follow_the_block():
    h, w = 16, 48
    image = textured(h, w, seed=13)
    depth = two_plane_depth(h, w, 50.0)
    results = {}
    for taps in (4, 8, 16, 32):
        block = dof_block(w, h, taps=taps)
        results[taps] = run("dof", image, depth, block)
        np.testing.assert_allclose(results[taps], dof_reference(image, depth, block)[0], atol=STEP)
    # Coarser tap sets see other texels.
    assert np.abs(results[4] - results[32]).max() > 0.02


# ---- lens ------------------------------------------------------------------

def lens_reference(image, distortion, aberration, strength, radius, softness):
    image = halves(image)
    h, w = image.shape[:2]
    u, v = pixel_uv(h, w)
    au, av = u, v
    if abs(distortion) > 0.001:
        cu, cv = u - 0.5, v - 0.5
        scale = 1.0 + distortion * (cu * cu + cv * cv)
        au, av = cu * scale + 0.5, cv * scale + 0.5

    def at(su, sv):
        return bilinear(image, np.clip(su, 0.001, 0.999), np.clip(sv, 0.001, 0.999))

    if aberration > 0.001:
        cu, cv = au - 0.5, av - 0.5
        color = np.stack([at(cu * (1 + aberration) + 0.5, cv * (1 + aberration) + 0.5)[..., 0],
                          at(au, av)[..., 1],
                          at(cu * (1 - aberration) + 0.5, cv * (1 - aberration) + 0.5)[..., 2]], axis=-1)
    else:
        color = at(au, av)[..., :3]
    d = 2.0 * np.hypot(u - 0.5, v - 0.5)
    if strength > 0.001:
        vignette = 1.0 - smoothstep(radius - softness, radius + softness, d)
        color = color * (1.0 + (vignette - 1.0) * strength)[..., None]
    return np.concatenate([color, np.ones(d.shape + (1,))], axis=-1), d


def test_the_initial_lens_values_pass_the_input_through():
    image = textured(32, 32, seed=17)
    got = run("lens", image, params=[0.0, 0.0, 0.0, 0.7, 0.3])
    np.testing.assert_allclose(got[..., :3], halves(image)[..., :3], rtol=0, atol=HALF_ULP)
    np.testing.assert_array_equal(got[..., 3], 1.0)


def test_the_vignette_keeps_the_centre_halves_at_0_7_and_blackens_the_corners():
    # 30 x 33: the middle row lies on the centre line and column 25's centre
    # is 0.35 right of it, so there d = 0.7 exactly.
    h, w = 33, 30
    white = np.ones((h, w, 4))
    got = run("lens", white, params=[0.0, 0.0, 1.0, 0.7, 0.3])
    want, d = lens_reference(white, 0.0, 0.0, 1.0, 0.7, 0.3)
    np.testing.assert_allclose(got, want, atol=STEP)
    assert abs(d[16, 25] - 0.7) < 1e-6
    assert abs(got[16, 25, 0] - 0.5) <= 2 * STEP
    # The centre pixel (d = 1/30) is untouched, the corners (d = 1.37) black.
    np.testing.assert_allclose(got[16, 14:16, :3], 1.0, atol=STEP)
    for row, col in [(0, 0), (0, w - 1), (h - 1, 0), (h - 1, w - 1)]:
        assert d[row, col] > 1.0
        np.testing.assert_array_equal(got[row, col, :3], 0.0)
    # Darker from the centre out along the diagonal.
    diagonal = [got[i, int(i * (w - 1) / (h - 1)), 0] for i in range(h // 2, h)]
    assert all(a >= b for a, b in zip(diagonal, diagonal[1:]))


def test_distortion_moves_points_where_the_formula_puts_them():
    h, w = 32, 32
    image = textured(h, w, seed=19)
    got = run("lens", image, params=[0.5, 0.0, 0.0, 0.7, 0.3])
    want, _ = lens_reference(image, 0.5, 0.0, 0.0, 0.7, 0.3)
    np.testing.assert_allclose(got, want, atol=STEP)
    # The corner pixel samples (0.999, 0.999): within the last texel, whose
    # colour it shows unmixed.
    np.testing.assert_allclose(got[h - 1, w - 1, :3], halves(image)[h - 1, w - 1, :3], rtol=0, atol=HALF_ULP)
    # One bright texel at column 28, row 16 (uv 0.890625, 0.515625) appears
    # where the barrel pulls it in: column 27 samples u' = 0.8826 (28.24
    # texels), a quarter texel short of its centre, and no pixel lands
    # closer.
    dot = np.zeros((h, w, 4))
    dot[16, 28, :3] = 1.0
    out = run("lens", dot, params=[0.5, 0.0, 0.0, 0.7, 0.3])
    u, v = pixel_uv(h, w)
    cu, cv = u - 0.5, v - 0.5
    scale = 1.0 + 0.5 * (cu * cu + cv * cv)
    landing = np.hypot((cu * scale + 0.5) * w - 28.5, (cv * scale + 0.5) * h - 16.5)
    row, col = np.unravel_index(np.argmin(landing), landing.shape)
    assert (row, col) == (16, 27)
    assert np.argmax(out[..., 0]) == np.ravel_multi_index((row, col), (h, w))


def test_colour_fringes_match_the_reference():
    image = textured(32, 32, seed=23)
    got = run("lens", image, params=[0.2, 0.1, 0.5, 0.6, 0.2])
    np.testing.assert_allclose(got, lens_reference(image, 0.2, 0.1, 0.5, 0.6, 0.2)[0], atol=STEP)
    # Red and blue sample away from green near the edge, not at the centre.
    plain = run("lens", image, params=[0.2, 0.0, 0.5, 0.6, 0.2])
    assert np.abs(got[0, :, 0] - plain[0, :, 0]).max() > 0.05
    np.testing.assert_array_equal(got[..., 1], plain[..., 1])


# ---- motion blur ---------------------------------------------------------

def test_eight_identical_sub_frames_resolve_to_the_sub_frame():
    frame = textured(32, 32, seed=29)
    accumulation = halves(frame) * 8.0
    accumulation[..., 3] = 1.0
    got = run("motion_blur", accumulation, params=[8])
    np.testing.assert_allclose(got[..., :3], halves(frame)[..., :3], atol=STEP)
    np.testing.assert_array_equal(got[..., 3], 1.0)


def test_a_sample_count_of_zero_divides_by_one():
    accumulation = textured(16, 16, seed=31) * 3.0
    got = run("motion_blur", accumulation, params=[0])
    np.testing.assert_allclose(got[..., :3], halves(accumulation)[..., :3], rtol=0, atol=4 * HALF_ULP)


def test_the_hook_refuses_what_it_cannot_run():
    image = np.zeros((4, 4, 4), np.float32)
    cases = [
        (("dof", image, None, dof_block(4, 4)), TypeError),
        (("dof", image, np.zeros((4, 5), np.float32), dof_block(4, 4)), ValueError),
        (("lens", image, None, [0.0]), ValueError),
        (("lens", np.zeros((4, 4, 3), np.float32), None, [0, 0, 0, 0.7, 0.3]), ValueError),
        (("lens", np.zeros((0, 4, 4), np.float32), None, [0, 0, 0, 0.7, 0.3]), ValueError),
        (("blur", image, None, []), ValueError),
    ]
    for args, error in cases:
        with pytest.raises(error):
            _quarvex._viewer_terrain_post_for_test(*args[:3], list(args[3]))
