"""The viewer's view modes and fog on the terrain, in both terrain pipelines
(basic and PBR) and both frames (snapshot and screen): the normal view shows
the encoded view-space normal of a flat and a tilted plane, the depth view
the linear view depth over the far plane at every pixel, the fog moves each
terrain pixel towards the fog's light by the factor its ray's optical depth
predicts, and the material, lit and GI views keep the shaded picture."""

import json
import math

import numpy as np
import pytest
from PIL import Image

from dem_files import SIZE, SPAN, ramp_heights, write_dem
from terrain_rays import Rays

W, H = 64, 48
TARGET = [80.0, 0.0, 80.0]
# The march's fixed values (the viewer's fog block).
FALLOFF, START, THRESHOLD = 0.1, 0.1, 1e-4
SCATTERING, AMBIENT = np.ones(3), np.array([0.2, 0.25, 0.3])


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def terrain_viewer(make_viewer, tmp_path, pipeline, heights=None, theta=40.0, radius=150.0, lines=()):
    v = make_viewer(W, H, formats=["Bgra8Unorm"])
    for line in lines:
        assert v.type_line(line)[1] is None, line
    flat = np.full((SIZE, SIZE), 100.0) if heights is None else heights
    assert request(v, "load_terrain", path=write_dem(tmp_path / "dem.tif", flat)) is None
    assert request(v, "set_terrain_camera", phi_deg=0, theta_deg=theta, radius=radius, fov_deg=40,
                   target=TARGET) is None
    if pipeline == "pbr":
        assert request(v, "set_terrain_pbr", enabled=True) is None
    return v


def picture(viewer, path, frame):
    """The snapshot written to `path`, or the frame the window presents."""
    if frame == "screen":
        assert viewer.render() is None
        return viewer.presented_rgba()[..., :3].astype(float)
    viewer.request_snapshot(str(path))
    assert viewer.render() is None
    return np.asarray(Image.open(path).convert("RGB")).astype(float)


def look(tmp_path, name, *pictures):
    Image.fromarray(np.concatenate(pictures, axis=1).astype(np.uint8)).resize(
        (8 * W * len(pictures), 8 * H), Image.NEAREST).save(tmp_path / name)


CASES = [(pipeline, frame) for pipeline in ("basic", "pbr") for frame in ("snapshot", "screen")]
IDS = [f"{p}-{f}" for p, f in CASES]


@pytest.mark.parametrize("pipeline, frame", CASES, ids=IDS)
@pytest.mark.parametrize("plane", ["flat-tilted-camera", "ramp-straight-down"])
def test_the_normal_view_shows_the_encoded_view_space_normal(make_viewer, tmp_path, pipeline, frame, plane):
    if plane == "flat-tilted-camera":
        v = terrain_viewer(make_viewer, tmp_path, pipeline, theta=40.0)
        world_normal = (0.0, 1.0, 0.0)
        # Texels at the border take one-sided differences: only the interior.
        margin = 12.0
    else:
        # 2 height units a texel along x, texels span / (size - 1) apart: the
        # central difference the surface's normal is made of.
        v = terrain_viewer(make_viewer, tmp_path, pipeline, heights=ramp_heights(), theta=0.0)
        world_normal = (-2.0 * 2 / (2 * SPAN / (SIZE - 1)), 1.0, 0.0)
        margin = 25.0
    shaded = picture(v, tmp_path / "shaded.png", frame)
    assert v.type_line(":viz normal")[1] is None
    normal = picture(v, tmp_path / "normal.png", frame)
    look(tmp_path, "shaded_normal.png", shaded, normal)
    rays = Rays(v.camera(), W, H)
    _, _, inside = rays.ground(margin)
    assert inside.sum() > 600
    expected = np.round((rays.view_normal(world_normal) * 0.5 + 0.5) * 255)
    assert np.abs(normal[inside] - expected).max() <= 1, (expected, normal[inside][:3])
    # Not the shaded colour: the mode took effect.
    assert np.abs(shaded[inside] - expected).max(axis=-1).min() > 20


@pytest.mark.parametrize("pipeline, frame", CASES, ids=IDS)
def test_the_depth_view_shows_linear_view_depth_over_the_far_plane(make_viewer, tmp_path, pipeline, frame):
    v = terrain_viewer(make_viewer, tmp_path, pipeline, theta=55.0, lines=[":viz depth"])
    depth_view = picture(v, tmp_path / "depth.png", frame)
    look(tmp_path, "depth_x8.png", np.clip(depth_view * 8, 0, 255))
    rays = Rays(v.camera(), W, H)
    depth, _, inside = rays.ground(2.0)
    assert inside.sum() > 1000
    expected = 255 * depth / rays.far
    assert np.abs(depth_view[..., 0][inside] - expected[inside]).max() <= 1.0
    assert (depth_view[..., 1:][inside] == 0).all()
    # The ray through the picture's centre meets the target, a radius away.
    centre = depth_view[H // 2 - 1:H // 2 + 1, W // 2 - 1:W // 2 + 1, 0]
    assert np.abs(centre - 255 * 150.0 / rays.far).max() <= 1.5
    # Farther up the picture is farther away: the red never falls going up
    # a column, and it spans several levels.
    column = depth_view[:, W // 2, 0][inside[:, W // 2]]
    assert (np.diff(column) <= 0).all() and column[0] - column[-1] >= 5


def fog_light(rays, point, inside, fog, lighting):
    """The fog of each terrain pixel the march would gather with endless
    steps: its opacity and the light it scatters towards the eye."""
    density, g = fog["density"], fog["g"]
    to_point = point - rays.eye
    distance = np.where(inside, np.linalg.norm(np.where(inside[..., None], to_point, 1.0), axis=-1), 1.0)
    end = np.minimum(np.where(inside, distance, START), rays.far)
    ray = np.where(inside[..., None], to_point, 1.0) / distance[..., None]
    # Midpoint sums along every ray, fine enough to be the integral.
    n = 2000
    frac = ((np.arange(n) + 0.5) / n).astype(np.float32)
    length = np.maximum(end - START, 0.0).astype(np.float32)
    t = START + frac[None, None, :] * length[..., None]
    y = rays.eye[1] + t * ray[..., 1:2]
    rho = density * np.exp(-np.maximum(y, 0.0) * FALLOFF)
    rho = np.where(rho > THRESHOLD, rho, 0.0)
    opacity = 1 - np.exp(-rho.sum(axis=-1) * length / n)
    sun = np.array(lighting["lit_sun_dir"], float)
    sun /= np.linalg.norm(sun)
    intensity = lighting["lit_sun_intensity"] * lighting["lit_light_scale"] if sun[1] > 0 else 0.0
    cos_theta = ray @ sun
    phase = (1 - g * g) / (4 * math.pi * (1 + g * g - 2 * g * cos_theta) ** 1.5)
    scattered = SCATTERING * (phase * intensity)[..., None] + AMBIENT * 0.5
    return opacity, scattered * opacity[..., None]


@pytest.mark.parametrize("pipeline, frame", CASES, ids=IDS)
@pytest.mark.parametrize("fog", [dict(density=0.02, g=0.0), dict(density=0.06, g=0.6)],
                         ids=["default", "dense-forward"])
def test_the_fog_moves_terrain_pixels_towards_its_light_by_the_predicted_factor(make_viewer, tmp_path, pipeline,
                                                                               frame, fog):
    # A low eye: near rays cross the thin fog above the ground, far rays
    # run long in the thick fog along it.
    v = terrain_viewer(make_viewer, tmp_path, pipeline, theta=78.0)
    v.apply_manual_sun(200.0, 20.0, 2.0)
    clear = picture(v, tmp_path / "clear.png", frame)
    for line in [":fog on", f":fog-density {fog['density']}", f":fog-g {fog['g']}"]:
        assert v.type_line(line)[1] is None, line
    fogged = picture(v, tmp_path / "fogged.png", frame)
    look(tmp_path, "clear_fogged.png", clear, fogged)
    rays = Rays(v.camera(), W, H)
    _, point, inside = rays.ground(2.0)
    assert inside.sum() > 1000
    opacity, light = fog_light(rays, point, inside, fog, v.lighting())
    expected = clear * (1 - opacity[..., None]) + 255 * light
    assert np.abs(fogged[inside] - expected[inside]).max() <= 2.0
    # Up the middle column the rays get longer and run lower: the fog
    # thickens from the nearest terrain row to the farthest, whose pixels
    # moved well towards the fog's own colour.
    rows = np.flatnonzero(inside[:, W // 2])
    column = opacity[rows, W // 2]
    assert (np.diff(column) <= 1e-9).all() and column[0] > 0.7 and column[0] > column[-1] + 0.2
    far = (rows[0], W // 2)
    fog_colour = 255 * light[far] / opacity[far]
    assert np.abs(fogged[far] - fog_colour).sum() < 0.5 * np.abs(clear[far] - fog_colour).sum()


@pytest.mark.parametrize("pipeline", ["basic", "pbr"])
def test_the_shaded_views_keep_the_terrain_picture_and_a_mode_given_first_holds(make_viewer, tmp_path, pipeline):
    v = terrain_viewer(make_viewer, tmp_path, pipeline)
    shaded = picture(v, tmp_path / "default.png", "snapshot")
    views = {}
    for mode in ["lit", "gi", "normal", "depth", "material"]:
        assert v.type_line(f":viz {mode}")[1] is None
        views[mode] = picture(v, tmp_path / f"{mode}.png", "snapshot")
    look(tmp_path, "views.png", shaded, *views.values())
    for mode in ["lit", "gi", "material"]:
        np.testing.assert_array_equal(views[mode], shaded, err_msg=mode)
    # A view chosen before the terrain is loaded is the one its first frame
    # shows.
    early = terrain_viewer(make_viewer, tmp_path, pipeline, lines=[":viz normal"])
    np.testing.assert_array_equal(picture(early, tmp_path / "early.png", "snapshot"), views["normal"])
    # Fog off again gives the unfogged picture back.
    for line in [":fog on", ":fog off"]:
        assert v.type_line(line)[1] is None
    np.testing.assert_array_equal(picture(v, tmp_path / "fog_off.png", "snapshot"), shaded)
