"""The reflection test scene through ":load-ssr-preset" in an offscreen
viewer, run in a temporary working folder: the printed lines, the mesh
counts the statistics publish, the preset cached by the first apply, the
camera, and frames whose backdrop and spheres show the painted albedo where
the projection and the picture's formulas put it."""

import json
import math

import numpy as np
import pytest
from PIL import Image

import _quarvex
from ssr_preset_files import PRESET, default_spheres, write_preset

W, H = 320, 240
FOV = 45.0
LOADED = "[SSR] Loaded scene preset"
PLANE_VERTICES, PLANE_INDICES = 33 * 33, 32 * 32 * 6
SPHERE_VERTICES, SPHERE_INDICES = 49 * 65, 48 * 64 * 6


def stats():
    return json.loads(_quarvex._viewer_ipc_stats_json_for_test())


def f32(x):
    return float(np.float32(x))


# The default preset's members the pictures and the placement use.
DEFAULT = dict(
    background_top=(0.04, 0.07, 0.12),
    background_bottom=(0.24, 0.42, 0.62),
    floor_horizon=0.58,
    stripe=dict(center_y=0.68, half_thickness=0.02, inner_color=(1.0, 1.0, 0.95), outer_color=(1.0, 0.8, 0.25),
                glow_strength=1.5),
    floor=dict(start_y=0.63, color_top=(0.16, 0.15, 0.13), color_bottom=(0.08, 0.08, 0.07), reflection_strength=0.2,
               reflection_power=3.0),
    spheres=default_spheres(),
    camera_distance=3.0,
    camera_height=1.0,
)


def albedo_rows(p):
    """The 1024 row colours of the albedo picture as bytes, from its formulas."""
    h = min(round(min(max(p["floor_horizon"], 0.0), 1.0) * 1024), 1023)
    s = p["stripe"]
    c, w0 = 1024 * s["center_y"], max(1024 * s["half_thickness"], 1.0)
    rows = np.zeros((1024, 3))
    for y in range(1024):
        if y < h:
            t = min(max((y / h) ** 0.9, 0.0), 1.0)
            colour = [a + t * (b - a) for a, b in zip(p["background_top"], p["background_bottom"])]
        else:
            t = min((y - h) / (1024 - h), 1.0)
            colour = [a + t * (b - a) for a, b in zip(p["floor"]["color_top"], p["floor"]["color_bottom"])]
        byte = [math.floor(min(max(v, 0.0), 1.0) * 255 + 0.5) for v in colour]
        d = abs(y - c) / w0
        if d < 1:
            k = (1 - d) ** 2 * s["glow_strength"]
            along = min(y / 1024, 1.0)
            glow = [k * (a + along * (b - a)) for a, b in zip(s["inner_color"], s["outer_color"])]
            byte = [math.floor(min(max(x / 255 * (1 - k) + g, 0.0), 1.0) * 255 + 0.5) for x, g in zip(byte, glow)]
        rows[y] = byte
    return rows


def linear(byte):
    """An sRGB-encoded byte as the texture sampler decodes it."""
    c = byte / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def sampled(rows_linear, v):
    """The albedo at texture coordinate v, filtered linearly between row centres and clamped at the edges."""
    texel = np.clip(v * 1024.0 - 0.5, 0.0, 1023.0)
    r0 = np.floor(texel).astype(int)
    r1 = np.minimum(r0 + 1, 1023)
    f = (texel - r0)[..., None]
    return rows_linear[r0] * (1 - f) + rows_linear[r1] * f


def pixel_rays(eye, target):
    """Unit world directions through every pixel centre, for the viewer's
    right-handed perspective with +y up on screen."""
    eye, target = np.array(eye, float), np.array(target, float)
    forward = (target - eye) / np.linalg.norm(target - eye)
    right = np.cross(forward, (0.0, 1.0, 0.0))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    h = 1.0 / math.tan(math.radians(FOV) / 2.0)
    xs = (2.0 * (np.arange(W) + 0.5) / W - 1.0) * (W / H) / h
    ys = (1.0 - 2.0 * (np.arange(H) + 0.5) / H) / h
    d = forward[None, None, :] + xs[None, :, None] * right[None, None, :] + ys[:, None, None] * up[None, None, :]
    return d / np.linalg.norm(d, axis=2, keepdims=True)


def predict(p, eye, target):
    """What the material view shows: per pixel the covering shape's albedo
    (linear, 0 to 255), which shape it is (-1 none, 0 backdrop, 1 + i sphere
    i) and the albedo row it samples."""
    eye = np.array(eye, float)
    rays = pixel_rays(eye, target)
    depth = np.full((H, W), np.inf)
    shape = np.full((H, W), -1)
    v = np.zeros((H, W))
    # The backdrop: x in [-2, 2], y in [-1.5, -0.5] on z = 0, v = 0 on its top edge.
    with np.errstate(divide="ignore", invalid="ignore"):
        t = -eye[2] / rays[..., 2]
    hit = eye + t[..., None] * rays
    on = (t > 0) & (np.abs(hit[..., 0]) < 2.0) & (hit[..., 1] > -1.5) & (hit[..., 1] < -0.5)
    depth[on], shape[on], v[on] = t[on], 0, (-0.5 - hit[..., 1])[on]
    for i, s in enumerate(p["spheres"]):
        r = max(3 * s["radius"], 0.05)
        centre = np.array([(s["offset_x"] - 0.5) * 6, 3 * s["center_y"], 0.5 + 0.01 * i])
        oc = eye - centre
        b = rays @ oc
        disc = b * b - (oc @ oc - r * r)
        t = -b - np.sqrt(np.maximum(disc, 0.0))
        on = (disc > 0) & (t > 0) & (t < depth)
        normal = (eye + t[..., None] * rays - centre) / r
        # The sphere's uv: v = 1 - polar angle / pi, so its top shows the picture's bottom.
        depth[on], shape[on] = t[on], 1 + i
        v[on] = (1.0 - np.arccos(np.clip(normal[..., 1], -1, 1)) / math.pi)[on]
    colour = sampled(linear(albedo_rows(p)), v) * 255.0
    colour[shape < 0] = 0.0
    return colour, shape, v * 1024.0


def away_from_edges(p, row, margin=6):
    """Rows away from the picture's sharp changes, the horizon and the
    stripe: there a sphere's flat facets, which carry the uv linearly, sample
    rows visibly apart from the round sphere's."""
    horizon = min(round(p["floor_horizon"] * 1024), 1023)
    s = p["stripe"]
    stripe = abs(row - 1024 * s["center_y"]) < max(1024 * s["half_thickness"], 1.0) + margin
    return (np.abs(row - horizon) > margin) & ~stripe


def interior(mask, by=2):
    """The pixels of the mask whose neighbours `by` pixels away are in it too."""
    out = mask.copy()
    for axis in (0, 1):
        for shift in range(1, by + 1):
            out &= np.roll(mask, shift, axis) & np.roll(mask, -shift, axis)
    return out


def inside_spheres(shape):
    """Pixels well inside one sphere: away from its outline and from the
    spheres in front of or behind it."""
    out = np.zeros(shape.shape, dtype=bool)
    for s in np.unique(shape[shape > 0]):
        out |= interior(shape == s)
    return out


@pytest.fixture
def in_working_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def test_the_default_scene_loads_and_shows_the_sphere_row(make_viewer, capfd, in_working_folder):
    viewer = make_viewer(W, H, formats=["Bgra8Unorm"])
    # Black, not the sky, where the scene leaves the picture empty.
    viewer.set_sky(enabled=False)
    capfd.readouterr()
    assert viewer.type_line(":load-ssr-preset")[1] is None
    out, err = capfd.readouterr()
    # Without the reflection effect there is nobody to hand the environment to.
    assert out.splitlines()[-1] == LOADED and "[SSR] Updating environment texture" not in out
    fallback = (f"[P5] Falling back to default SSR scene ({PRESET}); reason: read SSR scene preset {PRESET}: "
                "No such file or directory (os error 2)")
    assert fallback in err.splitlines()
    counts = (PLANE_VERTICES + 9 * SPHERE_VERTICES, PLANE_INDICES + 9 * SPHERE_INDICES)
    assert viewer.mesh_counts == (*counts, True)
    published = stats()
    assert (published["vb_ready"], published["vertex_count"], published["index_count"],
            published["scene_has_mesh"]) == (True, *counts, True)
    camera = viewer.camera()
    assert camera["fly_position"] == (3.0, 1.0, 0.0)
    assert camera["orbit_target"] == (0.0, 0.5, 0.0)

    viewer.render()
    image = viewer.presented_rgba()
    Image.fromarray(image).save(in_working_folder / "ssr_default.png")
    colour, shape, row = predict(DEFAULT, (3.0, 1.0, 0.0), (0.0, 0.5, 0.0))
    # From the preset's camera the backdrop is seen edge-on and the first
    # spheres of the row stack up in the top left corner.
    assert not (shape == 0).any()
    spheres = inside_spheres(shape) & away_from_edges(DEFAULT, row)
    assert spheres.sum() > 500 and len(np.unique(shape[spheres])) >= 4
    error = np.abs(image[..., :3].astype(float) - colour)
    assert error[spheres].max() <= 3
    assert (image[interior(shape < 0)] == (0, 0, 0, 255)).all()


def test_a_preset_file_is_read_once_and_its_scene_drawn_where_the_camera_predicts(make_viewer, capfd,
                                                                                 in_working_folder):
    preset = dict(DEFAULT)
    preset["spheres"] = [dict(offset_x=0.3, center_y=0.4, radius=0.2, roughness=0.5),
                         dict(offset_x=0.7, center_y=0.4, radius=0.01, roughness=0.2)]
    preset["camera_distance"], preset["camera_height"] = 5.0, 2.0
    path = write_preset(in_working_folder, {k: preset[k] for k in ("spheres", "camera_distance", "camera_height")})
    viewer = make_viewer(W, H, formats=["Bgra8Unorm"])
    viewer.set_sky(enabled=False)
    capfd.readouterr()
    assert viewer.type_line(":load-ssr-preset")[1] is None
    out, err = capfd.readouterr()
    assert LOADED in out.splitlines()
    assert "Falling back" not in err
    counts = (PLANE_VERTICES + 2 * SPHERE_VERTICES, PLANE_INDICES + 2 * SPHERE_INDICES, True)
    assert viewer.mesh_counts == counts
    assert viewer.camera()["fly_position"] == (5.0, 2.0, 0.0)
    assert viewer.camera()["orbit_target"] == (0.0, 1.0, 0.0)

    # The file is not read again: a second apply after deleting it keeps
    # the cached preset and prints no fallback.
    path.unlink()
    assert viewer.type_line(":load-ssr-preset")[1] is None
    out, err = capfd.readouterr()
    assert LOADED in out.splitlines() and "Falling back" not in err
    assert viewer.mesh_counts == counts
    assert stats()["vertex_count"] == counts[0]

    # Seen from the front the backdrop shows the picture upright (sky, the
    # horizon at 58 %, the stripe, the floor) and the spheres above it.
    eye = (0.0, 0.0, 8.0)
    assert viewer.set_look_at(eye, (0.0, 0.0, 0.0)) is None
    viewer.render()
    image = viewer.presented_rgba()
    Image.fromarray(image).save(in_working_folder / "ssr_front.png")
    colour, shape, row = predict(preset, eye, (0.0, 0.0, 0.0))
    backdrop = interior(shape == 0)
    sphere = interior(shape == 1) & away_from_edges(preset, row)
    assert backdrop.sum() > 4000 and sphere.sum() > 300 and (shape == 2).sum() > 8
    error = np.abs(image[..., :3].astype(float) - colour)
    # The backdrop is flat, so it samples the rows the projection predicts
    # everywhere, the stripe and the horizon included.
    assert error[backdrop].max() <= 3
    assert error[sphere].max() <= 3
    assert (image[interior(shape < 0)] == (0, 0, 0, 255)).all()


def test_a_camera_the_viewer_refuses_fails_the_command_after_the_scene_is_built(make_viewer, capfd,
                                                                                in_working_folder):
    # Five million units out: beyond what a render frame can hold.
    write_preset(in_working_folder, {"camera_distance": 5e6})
    viewer = make_viewer(32, 24, formats=["Bgra8Unorm"])
    before = viewer.camera()["fly_position"]
    capfd.readouterr()
    refused = viewer.type_line(":load-ssr-preset")[1]
    out, err = capfd.readouterr()
    assert refused == ("[SSR] Failed to load preset: SSR scene camera rejected: out_of_render_frame_residual: "
                       "role=Target residual=5000000 bound=1000000")
    assert refused in err.splitlines()
    assert LOADED not in out
    assert viewer.applied_command_revision == 0
    # The steps before the camera stay done; the camera stays where it was.
    assert viewer.mesh_counts == (PLANE_VERTICES + 9 * SPHERE_VERTICES, PLANE_INDICES + 9 * SPHERE_INDICES, True)
    assert viewer.camera()["fly_position"] == before


def test_the_reflection_effect_receives_the_band_environment(make_viewer, capfd, in_working_folder):
    viewer = make_viewer(64, 48, formats=["Bgra8Unorm"])
    viewer.enable_effect("ssr")
    capfd.readouterr()
    assert viewer.type_line(":load-ssr-preset")[1] is None
    lines = capfd.readouterr().out.splitlines()
    assert lines[-2:] == ["[SSR] Updating environment texture", LOADED]
    # A frame draws with the six-layer environment bound as a cube.
    assert viewer.render() is None
    assert viewer.gate_flags == dict(gi=True, pipe=True, cam=True, vb=True, z=True, bgl=True)
    assert "error" not in capfd.readouterr().err.lower()
