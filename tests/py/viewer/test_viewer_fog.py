"""The viewer's volumetric fog on the GPU: the full-resolution march against
a host march of the same parameters, the temporal blend and its restart, a
surface within the start distance, the sun below the horizon, the plain
bilinear upsample of the half-resolution march, and the froxel volume seen
in the composite over a quad."""

import math

import numpy as np
import pytest
from PIL import Image

import _quarvex

W, H = 64, 48
START, FAR = 0.1, 1000.0
AMBIENT = np.array([0.2, 0.25, 0.3])
# Half floats carry 11 significant bits: one unit in the last place of a
# value below 2 is at most 2 ** -10.
HALF_ULP = 2.0 ** -10
QUAD = [(-0.5, -0.5, 0.0), (0.5, -0.5, 0.0), (0.5, 0.5, 0.0), (-0.5, 0.5, 0.0)]
QUAD_INDICES = [0, 1, 2, 0, 2, 3]


@pytest.fixture(autouse=True)
def real_fog_shaders():
    yield
    _quarvex._viewer_fog_shader_overrides_for_test(None, None)


def jitter(px, py, frame):
    """Interleaved gradient noise, in single precision as the shader has it."""
    q = np.float32(frame % 64)
    qx, qy = np.float32(px) + q, np.float32(py) + q
    inner = np.float32(np.float32(0.06711056) * qx + np.float32(0.00583715) * qy)
    inner = inner - np.floor(inner)
    outer = np.float32(np.float32(52.9829189) * inner)
    return float(outer - np.floor(outer))


def pixel_ray(eye, target, px, py, width, height, fov_deg=45.0):
    """The world direction through the centre of pixel (px, py) of the
    right-handed look-at camera (up +Y), and its cosine to the view axis."""
    eye, target = np.array(eye, float), np.array(target, float)
    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(f, [0.0, 1.0, 0.0])
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    t = math.tan(math.radians(fov_deg) / 2.0)
    x = 2.0 * (px + 0.5) / width - 1.0
    y = 1.0 - 2.0 * (py + 0.5) / height
    d = np.array([x * t * width / height, y * t, -1.0])
    d /= np.linalg.norm(d)
    return d[0] * s + d[1] * u - d[2] * f, -d[2]


def host_march(eye, ray, march, fog, sun_dir, sun_intensity, jitter_value, lit=None):
    """The march of one pixel: exponential height density, Henyey-Greenstein
    phase towards the sun, ambient, `steps` steps from the start distance
    shifted by the jitter; `lit(p)` (1 everywhere when not given) says
    whether the sun reaches a point."""
    density, g, steps = fog["density"], fog["g"], fog["steps"]
    sun = np.array(sun_dir, float) / np.linalg.norm(sun_dir)
    cos_theta = float(np.dot(ray, sun))
    phase = (1 - g * g) / (4 * math.pi * (1 + g * g - 2 * g * cos_theta) ** 1.5)
    sunlight = np.ones(3) * phase * sun_intensity
    step = march / steps
    t = START + jitter_value * step * 0.8
    transmittance, light = 1.0, np.zeros(3)
    for _ in range(steps):
        if t >= march:
            break
        p = np.array(eye) + ray * t
        rho = density * math.exp(-max(p[1], 0.0) * 0.1)
        if rho > 0.0001:
            scatter = sunlight * (1.0 if lit is None else lit(p)) + AMBIENT * 0.5
            e = math.exp(-rho * step)
            light += scatter * (1 - e) / max(rho, 0.0001) * transmittance * rho
            transmittance *= e
            if transmittance < 0.001:
                break
        t += step
    return np.array([*light, 1 - transmittance])


def fog_viewer(make_viewer, lines, width=W, height=H, sun=(30.0, 40.0, 2.0), eye=(0.0, 1.0, 5.0),
               target=(0.0, 1.5, 0.0)):
    v = make_viewer(width, height, formats=["Bgra8Unorm"])
    assert v.set_look_at(eye, target) is None
    for line in [":fog on"] + lines:
        assert v.type_line(line)[1] is None, line
    v.apply_manual_sun(*sun)
    return v


def reference(v, fog, px, py, frame, eye=(0.0, 1.0, 5.0), target=(0.0, 1.5, 0.0)):
    width, height = v.surface_size
    ray, cos_axis = pixel_ray(eye, target, px, py, width, height)
    light = v.lighting()
    # Nothing drawn: the ray runs to the far plane, clamped to the far distance.
    march = min(FAR / cos_axis, FAR)
    intensity = light["lit_sun_intensity"] * light["lit_light_scale"] if light["lit_sun_dir"][1] > 0 else 0.0
    return host_march(eye, ray, march, fog, light["lit_sun_dir"], intensity, jitter(px, py, frame))


def save(tmp_path, name, fog):
    """The fog as a picture: light in colour, opacity in alpha."""
    Image.fromarray((np.clip(fog, 0, 1) * 255).round().astype(np.uint8)).save(tmp_path / name)


@pytest.mark.parametrize(
    "fog, sun, frames",
    [
        (dict(density=0.02, g=0.0, steps=64), (30.0, 40.0, 2.0), 1),
        (dict(density=0.05, g=0.6, steps=24), (10.0, 60.0, 3.0), 1),
        (dict(density=0.01, g=-0.3, steps=100), (200.0, 25.0, 1.5), 3),
    ],
)
def test_the_centre_pixel_matches_a_host_march(make_viewer, tmp_path, fog, sun, frames):
    v = fog_viewer(make_viewer, [f":fog-density {fog['density']}", f":fog-g {fog['g']}",
                                 f":fog-steps {fog['steps']}", ":fog-temporal 0"], sun=sun)
    for _ in range(frames):
        assert v.render() is None
    out = v.fog_texture()
    save(tmp_path, "fog.png", out)
    assert v.fog_state() == dict(history_valid=True, frame_index=frames)
    # The last frame marched with the jitter of frame index frames - 1.
    expected = reference(v, fog, W // 2, H // 2, frames - 1)
    assert 0.05 < expected[3] < 0.999
    assert np.abs(out[H // 2, W // 2] - expected).max() <= 1 / 255
    # A corner of the same frame too: another ray, another jitter.
    assert np.abs(out[0, W - 1] - reference(v, fog, W - 1, 0, frames - 1)).max() <= 1 / 255


def test_the_history_is_blended_from_the_second_frame_and_ignored_after_a_resize(make_viewer):
    fog = dict(density=0.02, g=0.0, steps=64)
    v = fog_viewer(make_viewer, [":fog-temporal 0.9"])
    assert v.render() is None
    first = v.fog_texture()
    # The first fog frame of a viewer ignores the history, whatever the weight.
    assert np.abs(first[H // 2, W // 2] - reference(v, fog, W // 2, H // 2, 0)).max() <= 1 / 255
    assert v.render() is None
    second = v.fog_texture()
    fresh = reference(v, fog, W // 2, H // 2, 1)
    blended = 0.1 * fresh + 0.9 * first[H // 2, W // 2]
    assert np.abs(second[H // 2, W // 2] - blended).max() <= 1 / 255
    v.resize(80, 60)
    assert v.fog_state() == dict(history_valid=False, frame_index=0)
    assert v.render() is None
    resized = v.fog_texture()
    assert resized.shape == (60, 80, 4)
    assert np.abs(resized[30, 40] - reference(v, fog, 40, 30, 0)).max() <= 1 / 255


def test_a_surface_within_the_start_distance_gets_no_fog(make_viewer, tmp_path):
    # The terrain camera's near plane (a thousandth of its radius) lets the
    # quad sit 0.05 in front of the eye, inside the 0.1 the march starts at.
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    v.set_terrain_camera(dict(target=(0.0, 0.0, 0.0), radius=10.0, phi_deg=90.0, theta_deg=90.0))
    eye_z = v.camera()["eye"][2]
    assert v.upload_mesh(QUAD, QUAD_INDICES) is None
    v.set_object_transform(translation=(0.0, 0.0, eye_z - 0.05), scale=(0.01, 0.01, 1.0))
    assert v.type_line(":fog on")[1] is None
    for _ in range(2):  # the second frame has a history to blend, and still none here
        assert v.render() is None
    out = v.fog_texture()
    save(tmp_path, "near.png", out)
    # The quad spans +-0.005 at distance 0.05: +-0.1 / tan(22.5 deg) of the
    # half height, which is 24 pixels.
    half = 0.1 / math.tan(math.radians(22.5)) * (H / 2)
    ys, xs = np.mgrid[0:H, 0:W] + 0.5
    inside = (np.abs(xs - W / 2) < half - 1) & (np.abs(ys - H / 2) < half - 1)
    outside = (np.abs(xs - W / 2) > half + 1) | (np.abs(ys - H / 2) > half + 1)
    assert inside.sum() > 50 and outside.sum() > 1000
    assert (out[inside] == 0.0).all()
    assert (out[outside][:, 3] > 0.1).all()


def test_with_the_sun_below_the_horizon_only_the_ambient_scatters(make_viewer, tmp_path):
    v = fog_viewer(make_viewer, [":fog-g 0.8"], sun=(0.0, -20.0, 5.0))
    assert v.render() is None
    out = v.fog_texture()
    save(tmp_path, "night.png", out)
    # Ambient alone sums to ambient / 2 times the opacity the march gathered.
    alpha = out[..., 3:4]
    assert (alpha > 0.05).all()
    assert np.abs(out[..., :3] - AMBIENT * 0.5 * alpha).max() <= 2 * HALF_ULP


def bilinear(image, bx, by):
    """Bilinear reads of image (rows, columns[, channels]) at texel-space
    positions (bx, by) measured from texel centres, clamped at the edges."""
    h, w = image.shape[:2]
    x0, y0 = np.floor(bx).astype(int), np.floor(by).astype(int)
    fx, fy = bx - x0, by - y0
    if image.ndim == 3:
        fx, fy = fx[..., None], fy[..., None]

    def at(y, x):
        return image[np.clip(y, 0, h - 1), np.clip(x, 0, w - 1)]

    return ((1 - fx) * (1 - fy) * at(y0, x0) + fx * (1 - fy) * at(y0, x0 + 1) +
            (1 - fx) * fy * at(y0 + 1, x0) + fx * fy * at(y0 + 1, x0 + 1))


def destination_in_source(half, width, height):
    """Each destination pixel centre in the source's texel space."""
    hy, hx = half.shape[:2]
    ys, xs = np.mgrid[0:height, 0:width]
    return (xs + 0.5) / width * hx - 0.5, (ys + 0.5) / height * hy - 0.5


def test_without_edges_the_upsample_is_bilinear_of_the_half_resolution_fog(make_viewer, tmp_path):
    v = fog_viewer(make_viewer, [":fog-half on", ":fog-edges off", ":fog-temporal 0"])
    assert v.render() is None
    half = v.fog_texture("viewer.fog.output.half").astype(float)
    full = v.fog_texture()
    save(tmp_path, "half.png", half)
    save(tmp_path, "full.png", full)
    assert half.shape == (H // 2, W // 2, 4) and full.shape == (H, W, 4)
    bx, by = destination_in_source(half, W, H)
    assert np.abs(full - bilinear(half, bx, by)).max() <= 2 * HALF_ULP
    # The upsample is no copy of the nearest texel.
    nearest = half[np.clip(np.round(by).astype(int), 0, H // 2 - 1), np.clip(np.round(bx).astype(int), 0, W // 2 - 1)]
    assert np.abs(full - nearest).max() > 1e-3


def test_with_edges_the_upsample_keeps_the_sky_fog_off_a_quad(make_viewer, tmp_path):
    # The facing quad 3 in front of the eye: view depth 3 on it, 0 (nothing
    # drawn) around it.
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    assert v.upload_mesh(QUAD, QUAD_INDICES) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    for line in [":fog on", ":fog-half on", ":fog-temporal 0", ":fog-density 0.05"]:
        assert v.type_line(line)[1] is None
    assert v.render() is None
    half = v.fog_texture("viewer.fog.output.half").astype(float)
    full = v.fog_texture()
    save(tmp_path, "half.png", half)
    save(tmp_path, "full.png", full)
    inside, _ = quad_pixels(W, H, margin=0.0)
    depth = np.where(inside, 3.0, 0.0)
    sigma = 0.02
    # The depth-aware weights: bilinear ones, each times exp(-|d_ref - d| / sigma)
    # with d the depth under the source texel's centre.
    bx, by = destination_in_source(half, W, H)
    x0, y0 = np.floor(bx).astype(int), np.floor(by).astype(int)
    fx, fy = bx - x0, by - y0
    d_ref = depth
    total, weights = np.zeros((H, W, 4)), np.zeros((H, W))
    hy, hx = half.shape[:2]
    for a, b in [(0, 0), (1, 0), (0, 1), (1, 1)]:
        tx, ty = x0 + a, y0 + b
        # The centre of source texel t is at full-resolution texel 2t + 0.5.
        d = bilinear(depth, 2.0 * tx + 0.5, 2.0 * ty + 0.5)
        w = (fx if a else 1 - fx) * (fy if b else 1 - fy) * np.exp(-np.abs(d_ref - d) / sigma)
        total += w[..., None] * half[np.clip(ty, 0, hy - 1), np.clip(tx, 0, hx - 1)]
        weights += w
    expected = total / np.maximum(weights, 1e-6)[..., None]
    assert np.abs(full - expected).max() <= 2 * HALF_ULP
    # Along the quad's rim the plain interpolation would mix in the far fog.
    plain = bilinear(half, bx, by)
    quad_alpha = full[inside][:, 3]
    assert quad_alpha.max() < 0.2
    assert (plain[inside][:, 3] > 0.3).sum() > 10


def quad_pixels(width, height, eye_z=3.0, fov_deg=45.0, margin=1.0):
    """Pixels whose centres lie inside, respectively outside, the facing unit
    quad seen from (0, 0, eye_z), keeping `margin` pixels off its edges."""
    h = 1.0 / math.tan(math.radians(fov_deg) / 2.0)
    x0, x1 = [((h * height / width) * x / eye_z + 1.0) / 2.0 * width for x in (-0.5, 0.5)]
    y0, y1 = [(1.0 - h * y / eye_z) / 2.0 * height for y in (0.5, -0.5)]
    ys, xs = np.mgrid[0:height, 0:width] + 0.5
    inside = (xs > x0 + margin) & (xs < x1 - margin) & (ys > y0 + margin) & (ys < y1 - margin)
    outside = (xs < x0 - margin) | (xs > x1 + margin) | (ys < y0 - margin) | (ys > y1 + margin)
    return inside, outside


def test_froxel_fog_over_a_quad_is_thinner_than_over_the_sky_behind_it(make_viewer, tmp_path):
    width, height = 160, 120
    v = make_viewer(width, height, formats=["Bgra8Unorm"])
    # A black sky: what the fog adds over it is the fog's own light.
    v.set_sky(enabled=False)
    assert v.upload_mesh(QUAD, QUAD_INDICES) is None
    assert v.set_look_at((0.0, 0.0, 3.0), (0.0, 0.0, 0.0)) is None
    v.render()
    clear = v.presented_rgba().astype(int)
    for line in [":fog on", ":fog-mode froxels"]:
        assert v.type_line(line)[1] is None
    assert v.scene_state()["fog"]["froxels"] is True
    assert v.render() is None
    fog = v.fog_texture()
    image = v.presented_rgba().astype(int)
    save(tmp_path, "froxel_fog.png", fog)
    Image.fromarray(clear.astype(np.uint8)).save(tmp_path / "clear.png")
    Image.fromarray(image.astype(np.uint8)).save(tmp_path / "froxels.png")
    inside, outside = quad_pixels(width, height)
    # The quad 3 away holds a thin veil, the sky behind it fog to the far plane.
    assert fog[inside][:, 3].max() < 0.1
    assert fog[outside][:, 3].min() > 0.3
    assert fog[inside][:, 3].max() < fog[outside][:, 3].min()
    # The volume's first row lies along the rays near the top of the screen,
    # which climb out of the height fog: the top of the picture is clearer.
    assert fog[0, :, 3].max() < fog[-1, :, 3].min()
    # In the picture: the fog adds little light over the quad and much over the sky.
    added = image[..., :3] - clear[..., :3]
    assert np.abs(added[inside]).max() <= 0.1 * 255
    assert added[outside].mean() > 2 * np.abs(added[inside]).mean() + 10


def test_switching_fog_off_and_on_keeps_the_history(make_viewer):
    v = fog_viewer(make_viewer, [])
    assert v.fog_state() == dict(history_valid=False, frame_index=0)
    assert v.render() is None
    assert v.type_line(":fog off")[1] is None
    for _ in range(2):
        assert v.render() is None
    # No fog frame ran while off; the history of the last one stays valid.
    assert v.fog_state() == dict(history_valid=True, frame_index=1)
    assert v.type_line(":fog on")[1] is None
    assert v.render() is None
    assert v.fog_state() == dict(history_valid=True, frame_index=2)


def test_a_window_one_pixel_wide_marches_a_half_resolution_column(make_viewer):
    v = fog_viewer(make_viewer, [":fog-half on"], width=1, height=48)
    assert v.target_sizes()["viewer.fog.output.half"] == (1, 24)
    assert v.render() is None
    half = v.fog_texture("viewer.fog.output.half")
    assert half.shape == (24, 1, 4)
    assert (half[..., 3] > 0.05).all()
    assert np.isfinite(v.fog_texture()).all()


def broken(*entries):
    """WGSL that compiles, but whose entry points write a storage buffer
    where the layouts hold uniforms and textures."""
    return "\n".join(
        f"@group(0) @binding(0) var<storage, read_write> data_{i}: array<f32>;\n"
        f"@compute @workgroup_size(8, 8, 1) fn {name}(@builtin(global_invocation_id) id: vec3<u32>) "
        f"{{ data_{i}[id.x] = 1.0; }}"
        for i, name in enumerate(entries))


def test_a_refused_fog_pipeline_is_only_recorded_and_that_pass_skipped(make_viewer):
    _quarvex._viewer_fog_shader_overrides_for_test(
        broken("cs_volumetric", "cs_build_froxels", "cs_apply_froxels"), None)
    _quarvex.clear_native_degradations()
    v = fog_viewer(make_viewer, [])
    recorded = [(d["kind"], d["name"]) for d in _quarvex.native_degradations()]
    for label in ["viewer.fog.pipeline", "viewer.fog.froxel.build", "viewer.fog.froxel.apply"]:
        assert ("validation_error", label) in recorded
    assert ("validation_error", "viewer.fog.upsample.pipeline") not in recorded
    for line in [None, ":fog-mode froxels", ":fog-half on"]:
        if line:
            assert v.type_line(line)[1] is None
        assert v.render() is None
        assert v.fog_state() == dict(history_valid=False, frame_index=0)
    assert (v.fog_texture() == 0.0).all()


def test_a_refused_upsample_pipeline_skips_only_the_half_resolution_fog(make_viewer):
    _quarvex._viewer_fog_shader_overrides_for_test(None, broken("cs_main"))
    _quarvex.clear_native_degradations()
    v = fog_viewer(make_viewer, [":fog-half on"])
    recorded = [(d["kind"], d["name"]) for d in _quarvex.native_degradations()]
    assert ("validation_error", "viewer.fog.upsample.pipeline") in recorded
    assert ("validation_error", "viewer.fog.pipeline") not in recorded
    assert v.render() is None
    assert v.fog_state() == dict(history_valid=False, frame_index=0)
    assert v.type_line(":fog-half off")[1] is None
    assert v.render() is None
    assert v.fog_state() == dict(history_valid=True, frame_index=1)
    assert (v.fog_texture()[..., 3] > 0.05).all()


# The shafts: a wall 11 in front of the eye ends every ray, and a roof high
# above, out of view, holds the sun (straight overhead) off the column of fog
# below it, right of the view axis.
EYE, LOOK = (0.0, 1.0, 8.0), (0.0, 1.0, 0.0)
WALL_Z, ROOF_Y = -3.0, 10.0
ROOF_X, ROOF_Z = (0.5, 4.0), (-2.5, 3.0)
SHAFT_SCENE = ([(-10.0, -10.0, WALL_Z), (10.0, -10.0, WALL_Z), (10.0, 10.0, WALL_Z), (-10.0, 10.0, WALL_Z),
                (ROOF_X[0], ROOF_Y, ROOF_Z[0]), (ROOF_X[1], ROOF_Y, ROOF_Z[0]), (ROOF_X[1], ROOF_Y, ROOF_Z[1]),
                (ROOF_X[0], ROOF_Y, ROOF_Z[1])],
               [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7])
SHAFT_FOG = dict(density=0.1, g=0.0, steps=64)
# The first cascade spans 500 units over 2048 texels, and the fog compares
# 3 x 3 of them: the shaft's edges blur by about half a unit.
EDGE = 0.6


def in_shaft(margin):
    def lit(p):
        inside = (ROOF_X[0] + margin <= p[0] <= ROOF_X[1] - margin and
                  ROOF_Z[0] + margin <= p[2] <= ROOF_Z[1] - margin and p[1] < ROOF_Y)
        return 0.0 if inside else 1.0
    return lit


def shaft_references(v, px, py):
    """The host march of a pixel unshadowed, and the shadowed march with the
    shaft narrowed and widened by its blurred edge: the light between them."""
    width, height = v.surface_size
    ray, cos_axis = pixel_ray(EYE, LOOK, px, py, width, height)
    light = v.lighting()
    march = (EYE[2] - WALL_Z) / cos_axis
    args = (EYE, ray, march, SHAFT_FOG, light["lit_sun_dir"], light["lit_sun_intensity"], jitter(px, py, 0))
    return host_march(*args), host_march(*args, lit=in_shaft(EDGE)), host_march(*args, lit=in_shaft(-EDGE))


@pytest.mark.parametrize("shadows", [False, True])
def test_a_roof_between_the_sun_and_the_fog_casts_a_shaft(make_viewer, tmp_path, shadows):
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    assert v.upload_mesh(*SHAFT_SCENE, normals=[(0, 0, 1)] * 4 + [(0, -1, 0)] * 4) is None
    assert v.set_look_at(EYE, LOOK) is None
    lines = [":fog on", f":fog-density {SHAFT_FOG['density']}", ":fog-temporal 0",
             f":fog-shadow {'on' if shadows else 'off'}"]
    for line in lines:
        assert v.type_line(line)[1] is None, line
    assert v.scene_state()["fog"]["shadow"] is shadows
    v.apply_manual_sun(0.0, 90.0, 5.0)
    assert v.render() is None
    out = v.fog_texture()
    save(tmp_path, f"shaft_{'on' if shadows else 'off'}.png", out)
    row = H // 2
    shaft = []
    for px in range(W):
        free, narrow, wide = shaft_references(v, px, row)
        got = out[row, px]
        if not shadows:
            assert np.abs(got - free).max() <= 1 / 255, px
            continue
        # Between the march of the narrowed shaft and that of the widened one.
        lo, hi = np.minimum(narrow, wide), np.maximum(narrow, wide)
        assert (got >= lo - 1 / 255).all() and (got <= hi + 1 / 255).all(), px
        if free[0] - narrow[0] > 0.02:
            shaft.append(px)
    if shadows:
        # The rays right of the axis cross the shaft; their mirror images on
        # the left, as long and as lit, do not.
        assert len(shaft) > 10 and min(shaft) > W // 2
        for px in shaft:
            assert (out[row, px, :3] < out[row, W - 1 - px, :3] - 0.02).all(), px
    else:
        for px in range(W // 2, W):
            assert np.abs(out[row, px] - out[row, W - 1 - px]).max() <= 0.01, px
