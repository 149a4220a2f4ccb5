"""The terrain volumetrics against references written here in NumPy: the
density generator (the seeded lattice hash, three octaves of value noise,
the shapes of the valley fog over a DEM, the plume and the localised haze,
and the clamps every volume passes through first), and the analytic fog
the pass draws over level ground, pixel by pixel through the viewer's own
terrain camera."""

import json

import numpy as np
import pytest
from PIL import Image

import _quarvex
from dem_files import SPAN, write_dem

MASK = np.uint64(0xFFFFFFFF)
TINY = 0.000001


def smooth(t):
    t = np.clip(t, 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def box(t, e):
    width = max(e, TINY)
    return smooth(t / width) * (1.0 - smooth((t - 1.0 + e) / width))


def u32(values):
    return np.asarray(values).astype(np.int64).astype(np.uint64) & MASK


def lattice(ix, iy, iz, seed, octave):
    h = (u32(ix) * np.uint64(0x9E3779B9)) & MASK
    h ^= np.uint64((seed + 811 * octave) & 0xFFFFFFFF)
    h ^= (u32(iy) * np.uint64(0x85EBCA6B)) & MASK
    h ^= (u32(iz) * np.uint64(0xC2B2AE35)) & MASK
    h ^= h >> np.uint64(16)
    h = (h * np.uint64(0x7FEB352D)) & MASK
    h ^= h >> np.uint64(15)
    h = (h * np.uint64(0x846CA68B)) & MASK
    h ^= h >> np.uint64(16)
    return h.astype(np.float64) / 2.0 ** 32


def value_noise(x, y, z, seed, octave):
    fx, fy, fz = np.floor(x), np.floor(y), np.floor(z)
    wx, wy, wz = smooth(x - fx), smooth(y - fy), smooth(z - fz)
    ix, iy, iz = fx.astype(np.int64), fy.astype(np.int64), fz.astype(np.int64)

    def corner(dx, dy, dz):
        return lattice(ix + dx, iy + dy, iz + dz, seed, octave)

    def lerp(a, b, t):
        return a + (b - a) * t

    x00 = lerp(corner(0, 0, 0), corner(1, 0, 0), wx)
    x10 = lerp(corner(0, 1, 0), corner(1, 1, 0), wx)
    x01 = lerp(corner(0, 0, 1), corner(1, 0, 1), wx)
    x11 = lerp(corner(0, 1, 1), corner(1, 1, 1), wx)
    return lerp(lerp(x00, x10, wy), lerp(x01, x11, wy), wz)


def noise(u, v, w, seed):
    total = 0.0
    for octave, (amplitude, frequency) in enumerate([(0.5, 1.0), (0.25, 2.0), (0.125, 4.0)]):
        total = total + amplitude * value_noise(u * 3.1 * frequency, v * 2.3 * frequency, w * 3.7 * frequency, seed,
                                                octave)
    return total / 0.875


DEFAULTS = dict(preset="valley_fog", center=(0.0, 0.0, 0.0), size=(128.0, 64.0, 128.0), resolution=(64, 32, 64),
                density_scale=1.0, edge_softness=0.25, noise_strength=0.35, floor_offset=0.0, ceiling=0.4,
                plume_spread=0.35, wind=(0.25, 1.0, 0.0), seed=0)


def normalised(volume):
    v = {**DEFAULTS, **volume}
    if v["preset"] not in ("plume", "localized_haze"):
        v["preset"] = "valley_fog"
    v["size"] = tuple(max(np.float32(s), 1.0) for s in v["size"])
    v["resolution"] = tuple(int(np.clip(r, 8, 96)) for r in v["resolution"])
    for key, low, high in [("density_scale", 0, 4), ("edge_softness", 0.02, 0.95), ("noise_strength", 0, 1),
                           ("ceiling", 0, 1), ("plume_spread", 0.05, 2)]:
        v[key] = float(np.clip(np.float32(v[key]), np.float32(low), np.float32(high)))
    for key in ("center", "size", "wind"):
        v[key] = tuple(float(np.float32(c)) for c in v[key])
    for key in ("floor_offset",):
        v[key] = float(np.float32(v[key]))
    return v


def ground_under(v, u, w, heights, min_h, height_scale):
    rows, cols = heights.shape
    if rows < 2 or cols < 2:
        return np.zeros(np.broadcast(u, w).shape)
    sx, sz = v["size"][0], v["size"][2]
    cx = np.clip((sx * u + v["center"][0] - sx / 2) / cols, 0, 1) * (cols - 1)
    cz = np.clip((sz * w + v["center"][2] - sz / 2) / rows, 0, 1) * (rows - 1)
    x0, z0 = np.floor(cx).astype(int), np.floor(cz).astype(int)
    x1, z1 = np.minimum(x0 + 1, cols - 1), np.minimum(z0 + 1, rows - 1)
    fx, fz = cx - x0, cz - z0
    h = heights.astype(np.float64)
    top = h[z0, x0] + (h[z0, x1] - h[z0, x0]) * fx
    bottom = h[z1, x0] + (h[z1, x1] - h[z1, x0]) * fx
    return (top + (bottom - top) * fz - min_h) * height_scale


def reference_density(volume, heights, min_h, height_scale):
    v = normalised(volume)
    rx, ry, rz = v["resolution"]
    w, y, x = np.meshgrid(np.arange(rz), np.arange(ry), np.arange(rx), indexing="ij")
    u, vv, w = x / (rx - 1), y / (ry - 1), w / (rz - 1)
    e0 = float(np.clip(0.35 * v["edge_softness"], 0.01, 0.49))
    e1 = float(np.clip(0.5 * v["edge_softness"], 0.01, 0.49))
    c = v["ceiling"]
    if v["preset"] == "plume":
        wind = np.array(v["wind"], np.float64)
        wind = np.array([0.0, 1.0, 0.0]) if wind @ wind < TINY else wind / np.linalg.norm(wind)
        axis_u, axis_w = 0.5 + 0.2 * wind[0] * vv, 0.5 + 0.2 * wind[2] * vv
        radius = 0.12 + 0.35 * v["plume_spread"] * vv
        rho = np.hypot(u - axis_u, w - axis_w)
        shape = (box(u, e0) * box(vv, e0) * box(w, e0) * (1 - smooth((rho - radius) / np.maximum(0.85 * radius, TINY)))
                 * smooth((vv - 0.02) / 0.14) * (1 - smooth((vv - 0.82) / 0.18)))
    elif v["preset"] == "localized_haze":
        r = np.sqrt((2 * u - 1) ** 2 + ((vv - c) / 0.32) ** 2 + (2 * w - 1) ** 2)
        shape = (np.maximum(1 - smooth((r - 0.55) / 0.55), 0.7 * (1 - smooth((np.abs(vv - c) - 0.25) / 0.65)))
                 * box(u, e1) * box(vv, e1) * box(w, e1))
    else:
        sy = v["size"][1]
        ground = ground_under(v, u, w, heights, min_h, height_scale)
        above = np.maximum(sy * vv + v["center"][1] - sy / 2 - (ground + v["floor_offset"]), 0.0)
        thickness = max(max(c, 0.08) * sy, 1.0)
        shape = (box(u, e1) * box(vv, e1) * box(w, e1) * (1 - smooth(above / thickness))
                 * (1 - smooth((vv - c) / max(1 - c, TINY))))
    n = noise(u, vv, w, v["seed"])
    modulation = 1 + v["noise_strength"] * (0.45 * n + 0.55 - 1)
    return np.clip(modulation * shape * v["density_scale"] * 0.028, 0, 1)


def generated(volume, heights=np.zeros((0, 0), np.float32), min_h=0.0, height_scale=1.0):
    return _quarvex._viewer_volume_density_for_test(volume, heights, min_h, height_scale)


# A DEM of 40 x 30 samples: a valley between two ridges, heights 200 to 260.
ROWS, COLS = 30, 40
_x = np.linspace(-1, 1, COLS)
DEM = (200.0 + 60.0 * np.abs(np.sin(np.pi * _x))[None, :] * np.ones((ROWS, 1))).astype(np.float32)

CASES = {
    "valley_fog over the DEM": (dict(preset="valley_fog", center=(20.0, 40.0, 15.0), size=(30.0, 80.0, 24.0),
                                     resolution=(24, 16, 20), noise_strength=0.6, ceiling=0.5, seed=3,
                                     floor_offset=2.0, density_scale=2.0), DEM, 200.0, 0.5),
    "valley_fog off the DEM's edge": (dict(center=(38.0, 20.0, 2.0), size=(20.0, 50.0, 10.0),
                                           resolution=(12, 10, 9), edge_softness=0.6, seed=11), DEM, 200.0, 1.0),
    "valley_fog without a DEM": (dict(resolution=(10, 12, 8)), np.zeros((0, 0), np.float32), 0.0, 1.0),
    "plume in the wind": (dict(preset="plume", resolution=(20, 24, 18), wind=(1.0, 0.5, -0.7), plume_spread=0.8,
                               noise_strength=1.0, seed=9), DEM, 200.0, 1.0),
    "plume with no wind": (dict(preset="plume", resolution=(16, 16, 16), wind=(0.0, 0.0, 0.0), seed=4294967295),
                           DEM, 200.0, 1.0),
    "localized_haze": (dict(preset="localized_haze", resolution=(18, 14, 22), ceiling=0.3, edge_softness=0.9,
                            density_scale=3.5, seed=77), DEM, 200.0, 1.0),
    "clamped values and an unknown preset": (dict(preset="smog", resolution=(4, 200, 8), size=(0.0, 0.0, 0.0),
                                                  density_scale=9.0, edge_softness=0.0, ceiling=2.0,
                                                  noise_strength=-1.0), DEM, 200.0, 1.0),
}


@pytest.mark.parametrize("name", list(CASES))
def test_the_generator_matches_the_reference(name):
    volume, heights, min_h, scale = CASES[name]
    got = generated(volume, heights, min_h, scale)
    want = reference_density(volume, heights, min_h, scale)
    assert got.dtype == np.float32
    assert got.shape == want.shape
    # Each case has fog in it, and what it holds is the reference's.
    assert want.max() > 0.005
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-6)


def test_the_lattice_reference_holds_the_known_values():
    assert lattice(1, 0, 0, 0, 0) == 0.007765133399516344
    assert lattice(0, 0, 0, 7, 1) == 0.14642255660146475


def test_clamped_resolutions_set_the_grid_shape():
    assert generated(dict(resolution=(4, 200, 8))).shape == (8, 96, 8)
    # An unknown preset shapes like a valley fog.
    assert np.array_equal(generated(dict(preset="smog", resolution=(8, 8, 8))),
                          generated(dict(preset="valley_fog", resolution=(8, 8, 8))))


@pytest.mark.parametrize("volume, error", [
    (dict(resolution=(8, 8)), ValueError),
    (dict(center=(1.0, 2.0)), ValueError),
    ("not a dict", TypeError),
])
def test_malformed_volumes_are_refused(volume, error):
    with pytest.raises(error):
        generated(volume)


# The fog over a DEM in the offscreen viewer, through the viewer's own
# terrain camera: level ground at y = 0 (16 x 16 samples of 10 units at
# height 100), so the host knows where each pixel's ray meets it.

def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def srgb_to_linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)


def pixel_rays(camera, width, height):
    """Unit rays through every pixel centre of a right-handed perspective
    camera looking from the eye to the target (rows top to bottom)."""
    eye, target = np.array(camera["eye"]), np.array(camera["target"])
    forward = (target - eye) / np.linalg.norm(target - eye)
    side = np.cross(forward, np.array(camera["up"], np.float64))
    side /= np.linalg.norm(side)
    up = np.cross(side, forward)
    tan = np.tan(np.radians(camera["fov_y_deg"]) / 2)
    nx = ((np.arange(width) + 0.5) / width * 2 - 1) * tan * width / height
    ny = (1 - (np.arange(height) + 0.5) / height * 2) * tan
    rays = forward + side * nx[None, :, None] + up * ny[:, None, None]
    return rays / np.linalg.norm(rays, axis=-1, keepdims=True)


def phase(cos_theta, g):
    return 1.5 * (1 - g * g) * (1 + cos_theta ** 2) / ((2 + g * g) * (1 + g * g - 2 * g * cos_theta) ** 1.5)


def analytic_uniform_fog(settings, p, ray, distance, terrain_width, sun, sun_intensity):
    """The fog amount and colour of mode "uniform" at points p (relative to
    the render anchor) seen along `ray` from `distance` away."""
    dn = distance / max(0.3 * terrain_width, 100.0)
    horizon = 1 - np.abs(ray[..., 1])
    k = 0.001 * p[..., 0] + 0.0013 * p[..., 2] + 0.0007 * p[..., 1]
    variation = 1 + 0.15 * np.sin(17.3 * k) + 0.1 * np.sin(31.7 * k)
    amount = (1 - np.exp(-settings["density"] * dn * variation)) * (1 + 0.25 * horizon ** 2) \
        + 0.05 * (1 - np.exp(-0.02 * dn))
    amount = np.clip(amount, 0, 0.6)
    db = np.clip(dn, 0, 1)[..., None]
    colour = np.array([0.82, 0.82, 0.80]) + (np.array([0.72, 0.78, 0.86]) - np.array([0.82, 0.82, 0.80])) * 0.6 * db
    colour = colour + (np.array([0.55, 0.68, 0.88]) - colour) * 0.05 * db ** 2
    scattering = settings["scattering"]
    sun_mix = np.clip(phase(ray @ sun, min(max(scattering + 0.1, 0), 0.9)) * sun_intensity * scattering * 1.2, 0, 0.5)
    colour = colour + (np.array([1.0, 0.92, 0.78]) - colour) * sun_mix[..., None]
    colour = colour + np.array([0.08, 0.05, 0.02]) * 0.12 * (horizon ** 2 * sun_intensity)[..., None]
    colour = np.clip(colour * (1 - 0.15 * settings["absorption"]), 0, 1.2)
    return amount, colour


def test_uniform_fog_over_level_ground_follows_the_analytic_fog(make_viewer, tmp_path):
    width, height = 96, 72
    viewer = make_viewer(width, height)
    assert request(viewer, "load_terrain", path=write_dem(tmp_path / "flat.tif", np.full((16, 16), 100.0))) is None
    clear = viewer.terrain_snapshot_rgba(width, height)
    fog = {"enabled": True, "mode": "uniform", "density": 0.3, "scattering": 0.6, "absorption": 0.2}
    assert request(viewer, "set_terrain_pbr", volumetrics=fog) is None
    fogged = viewer.terrain_snapshot_rgba(width, height)
    Image.fromarray(np.concatenate([clear, fogged], axis=1)).save(tmp_path / "fog.png")

    camera = viewer.camera()
    t = viewer.terrain_scene()["scene"]["terrain"]
    az, el = np.radians(t["sun_azimuth"]), np.radians(t["sun_elevation"])
    sun = np.array([np.cos(el) * np.sin(az), np.sin(el), np.cos(el) * np.cos(az)])
    eye = np.array(camera["eye"])
    rays = pixel_rays(camera, width, height)
    with np.errstate(divide="ignore", invalid="ignore"):
        distance = -eye[1] / rays[..., 1]
    ground = eye + rays * distance[..., None]
    # Pixels whose ray meets the footprint well inside its edges, and those
    # that miss it altogether (the sky around it).
    inside = (distance > 0) & np.all((ground[..., [0, 2]] > 2) & (ground[..., [0, 2]] < SPAN - 2), axis=-1)
    outside = ~((distance > 0) & np.all((ground[..., [0, 2]] > -2) & (ground[..., [0, 2]] < SPAN + 2), axis=-1))
    assert inside.sum() > 1000 and outside.sum() > 1000

    p = ground - np.array(camera["frame_anchor_origin"])
    amount, colour = analytic_uniform_fog(fog, p, rays, distance, SPAN, sun, t["sun_intensity"])
    scene = srgb_to_linear(clear[..., :3] / 255.0)
    want = linear_to_srgb(scene + (colour - scene) * amount[..., None]) * 255.0
    error = np.abs(fogged[..., :3].astype(np.float64) - want)[inside]
    assert error.max() <= 3.0, error.max()
    assert np.array_equal(fogged[outside], clear[outside])
    assert np.all(fogged[..., 3] == 255)
    # The far half of the ground is fogged more than the near half.
    near, far = inside & (distance < np.median(distance[inside])), inside & (distance > np.median(distance[inside]))
    assert amount[far].mean() > amount[near].mean() + 0.05
    shift = np.abs(fogged[..., :3].astype(np.float64) - clear[..., :3]).sum(axis=-1)
    assert shift[far].mean() > shift[near].mean()
