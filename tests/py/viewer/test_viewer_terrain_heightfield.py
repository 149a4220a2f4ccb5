"""The PBR terrain's heightfield maps on the offscreen viewer: the ambient
occlusion and sun-visibility passes read back after a PBR frame and held
against numpy implementations of their marches over small relief DEMs (a
pit, a ridge), and the properties a reader of the maps relies on: a valley
is darker than a crest, the slope behind a ridge is in the shadow of a low
sun and the mirrored sun moves the shadow to the other side. The
references compute in float32 in the shader's order of operations."""

import json
import math

import numpy as np
import pytest

from dem_files import STEP, write_dem

PI = np.float32(3.14159265359)
N = 16
f32 = np.float32


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def pit_heights():
    """Flat at 100 with a 3 x 3 pit 40 deep in the middle."""
    h = np.full((N, N), 100.0, dtype=np.float32)
    h[7:10, 7:10] = 60.0
    return h


def ridge_heights():
    """A north-south ridge, its crest 80 above the plain at column 8."""
    x = np.arange(N, dtype=np.float32)
    profile = np.maximum(0.0, 80.0 - 20.0 * np.abs(x - 8.0)).astype(np.float32)
    return np.tile(100.0 + profile, (N, 1)).astype(np.float32)


def render_maps(viewer, tmp_path, heights, height_ao=None, sun_visibility=None, sun=None, frame="snapshot"):
    path = write_dem(tmp_path / "relief.tif", heights)
    assert request(viewer, "load_terrain", path=path) is None
    if sun is not None:
        assert request(viewer, "set_terrain", sun_azimuth=sun[0], sun_elevation=sun[1]) is None
    pbr = {"enabled": True}
    if height_ao is not None:
        pbr["height_ao"] = {"enabled": True, **height_ao}
    if sun_visibility is not None:
        pbr["sun_visibility"] = {"enabled": True, **sun_visibility}
    assert request(viewer, "set_terrain_pbr", **pbr) is None
    # Either terrain frame records the PBR frame's heightfield passes.
    if frame == "snapshot":
        viewer.terrain_snapshot_rgba(16, 12)
    else:
        assert viewer.render() is None
    terrain = viewer.terrain_scene()["scene"]["terrain"]
    return viewer.terrain_heightfield_maps(), terrain


class Field:
    """The shaders' height lookup and world extent over one DEM."""

    def __init__(self, heights, terrain):
        self.h = np.asarray(heights, dtype=np.float32)
        self.height, self.width = self.h.shape
        span = terrain["span"]
        self.spacing = np.array([span[0] / self.width, span[1] / self.height], dtype=np.float32)
        self.z_scale = f32(terrain["zscale"])
        self.min_h = f32(terrain["min_h"])
        self.size = np.array([self.width, self.height], dtype=np.float32)
        self.extent = self.spacing * self.size

    def at(self, uv):
        t = np.trunc(uv * self.size).astype(np.int64)
        x = min(max(t[0], 0), self.width - 1)
        y = min(max(t[1], 0), self.height - 1)
        return (self.h[y, x] - self.min_h) * self.z_scale

    def uv(self, col, row, out_w, out_h):
        return (np.array([col, row], dtype=np.float32) + f32(0.5)) / np.array([out_w, out_h], dtype=np.float32)

    def step(self, max_distance, steps):
        return f32(f32(max_distance) / max(self.extent[0], self.extent[1])) / f32(steps)


def inside(p):
    return not (p[0] < 0 or p[0] > 1 or p[1] < 0 or p[1] > 1)


def ao_reference(field, directions=6, steps=16, max_distance=200.0, strength=1.0, out=None):
    out_w, out_h = out or (field.width, field.height)
    step = field.step(max_distance, steps)
    result = np.zeros((out_h, out_w), dtype=np.float32)
    for row in range(out_h):
        for col in range(out_w):
            uv = field.uv(col, row, out_w, out_h)
            c = field.at(uv)
            total = f32(0)
            for d in range(directions):
                angle = f32(f32(d) / f32(directions)) * f32(2) * PI
                direction = np.array([np.cos(angle), np.sin(angle)], dtype=np.float32)
                highest, found = f32(-999), False
                for s in range(1, steps + 1):
                    p = uv + direction * step * f32(s)
                    if not inside(p):
                        break
                    distance = f32(np.linalg.norm((p - uv) * field.extent))
                    if distance > 0.001:
                        highest = max(highest, f32((field.at(p) - c) / distance))
                        found = True
                if found:
                    total += f32(np.clip(np.arctan(highest) / (PI / 2), 0, 1))
            ao = 1 - total / f32(directions)
            result[row, col] = 1 + (ao - 1) * f32(strength)
    return result


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def sun_reference(field, sun_dir, samples=4, steps=24, max_distance=400.0, softness=1.0, bias=0.01, hard=False):
    if hard:
        samples, softness = 1, 0.0
    sun = np.asarray(sun_dir, dtype=np.float32)
    horizontal = np.array([sun[0], sun[2]], dtype=np.float32)
    length = f32(np.linalg.norm(horizontal))
    result = np.ones((field.height, field.width), dtype=np.float32)
    if length < 0.001:
        return result
    march = horizontal / length
    slope = sun[1] / length
    step = field.step(max_distance, steps)
    for row in range(field.height):
        for col in range(field.width):
            uv = field.uv(col, row, field.width, field.height)
            c = field.at(uv)
            total = f32(0)
            for s in range(samples):
                offset = f32(f32(s) - f32(samples - 1) * f32(0.5)) * f32(0.1)
                direction = march + np.array([offset, -offset], dtype=np.float32)
                direction = direction / f32(np.linalg.norm(direction))
                visibility, occlusion = f32(1), f32(0)
                for t in range(1, steps + 1):
                    p = uv + direction * step * f32(t)
                    if not inside(p):
                        break
                    distance = f32(np.linalg.norm((p - uv) * field.extent))
                    diff = field.at(p) - (c + f32(bias) + distance * slope)
                    if diff > 0:
                        if softness > 0:
                            occlusion = max(occlusion, f32(smoothstep(0.0, softness, diff)))
                        else:
                            visibility = f32(0)
                            break
                if softness > 0:
                    visibility = 1 - occlusion
                total += visibility
            result[row, col] = total / f32(samples)
    return result


def sun_direction(azimuth, elevation):
    az, el = math.radians(azimuth), math.radians(elevation)
    return [math.cos(el) * math.sin(az), math.sin(el), math.cos(el) * math.cos(az)]


# ---- ambient occlusion ----------------------------------------------------

@pytest.mark.parametrize("frame", ["snapshot", "screen"])
def test_the_ao_map_of_a_pit_is_the_horizon_march(make_viewer, tmp_path, frame):
    viewer = make_viewer(32, 24)
    settings = {"directions": 8, "steps": 12, "max_distance": 57.0, "strength": 1.0, "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, pit_heights(), height_ao=settings, frame=frame)
    assert maps["sun_visibility"] is None
    ao = maps["height_ao"]
    assert ao.shape == (N, N)
    field = Field(pit_heights(), terrain)
    want = ao_reference(field, 8, 12, 57.0, 1.0)
    np.testing.assert_allclose(ao, want, atol=1e-5, rtol=0)
    # The pit floor sees the rim above it all round; the plain far away
    # sees open sky.
    assert ao[8, 8] < 0.75
    assert ao[1, 1] == pytest.approx(1.0, abs=1e-6)


def test_a_valley_beside_a_ridge_is_more_occluded_than_the_crest(make_viewer, tmp_path):
    viewer = make_viewer(32, 24)
    settings = {"directions": 6, "steps": 16, "max_distance": 60.0, "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, ridge_heights(), height_ao=settings)
    ao = maps["height_ao"]
    np.testing.assert_allclose(ao, ao_reference(Field(ridge_heights(), terrain), 6, 16, 60.0), atol=1e-5, rtol=0)
    crest, foot = ao[8, 8], ao[8, 4]
    assert crest == pytest.approx(1.0, abs=1e-6)
    assert foot < crest - 0.1


@pytest.mark.parametrize("strength, check", [
    (0.0, lambda ao, ref: np.testing.assert_array_equal(ao, np.ones_like(ao))),
    (2.0, lambda ao, ref: np.testing.assert_allclose(ao, ref, atol=2e-5, rtol=0)),
])
def test_strength_scales_the_darkening(make_viewer, tmp_path, strength, check):
    viewer = make_viewer(32, 24)
    settings = {"directions": 8, "steps": 12, "max_distance": 57.0, "strength": strength, "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, pit_heights(), height_ao=settings)
    ref = ao_reference(Field(pit_heights(), terrain), 8, 12, 57.0, strength)
    check(maps["height_ao"], ref)
    if strength == 2.0:
        # Twice the pit floor's darkening: mix beyond 1 may pass below 0.
        once = ao_reference(Field(pit_heights(), terrain), 8, 12, 57.0, 1.0)
        assert 1 - maps["height_ao"][8, 8] == pytest.approx(2 * (1 - once[8, 8]), abs=2e-5)


def test_a_corner_texel_divides_by_every_direction(make_viewer, tmp_path):
    # Four directions of one long step (0.6 of the terrain): from the
    # corner texel two leave the terrain at once, two land on walls whose
    # tangent is 1 (atan 1 / (pi / 2) = 0.5). Dividing by all four gives
    # 0.75; dividing by the two that found a horizon would give 0.5.
    heights = np.zeros((N, N), dtype=np.float32)
    wall = 0.6 * N * STEP
    heights[0, 10] = wall
    heights[10, 0] = wall
    viewer = make_viewer(32, 24)
    settings = {"directions": 4, "steps": 8, "max_distance": 8 * wall, "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, heights, height_ao=settings)
    assert maps["height_ao"][0, 0] == pytest.approx(0.75, abs=1e-5)


# ---- sun visibility -------------------------------------------------------

def test_a_sun_straight_overhead_lights_every_texel(make_viewer, tmp_path):
    viewer = make_viewer(32, 24)
    maps, _ = render_maps(viewer, tmp_path, ridge_heights(), sun_visibility={"resolution_scale": 1.0},
                          sun=(90.0, 90.0))
    np.testing.assert_array_equal(maps["sun_visibility"], np.ones((N, N), dtype=np.float32))


# The ridge's crest stands 80 above the plain at column 8 and falls 20 a
# column; a sun 60 degrees high rises 17.3 a column. Marching towards the
# sun from the foot and the slope behind the crest (columns 4 to 7), the
# ray passes the crest's texel well below 80: shadowed. From columns 0 and 1
# it clears the crest by more than 30: lit, as is the whole slope facing the
# sun.
BEHIND_THE_RIDGE = [4, 5, 6, 7]
CLEAR_OF_THE_SHADOW = [0, 1] + list(range(9, 16))


@pytest.mark.parametrize("azimuth, mirror", [(90.0, False), (270.0, True)])
def test_hard_sun_visibility_shadows_the_band_behind_the_ridge(make_viewer, tmp_path, azimuth, mirror):
    viewer = make_viewer(32, 24)
    settings = {"mode": "hard", "samples": 8, "softness": 2.0, "steps": 32, "max_distance": 150.0,
                "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, ridge_heights(), sun_visibility=settings, sun=(azimuth, 60.0))
    sun = maps["sun_visibility"]
    # Binary whatever the samples and softness say.
    assert set(np.unique(sun)) <= {0.0, 1.0}
    want = sun_reference(Field(ridge_heights(), terrain), sun_direction(azimuth, 60.0), steps=32,
                         max_distance=150.0, hard=True)
    np.testing.assert_array_equal(sun, want)
    # Sun in the east (+x) shadows the west; the mirrored sun the east.
    column = (lambda c: 16 - c) if mirror else (lambda c: c)
    for c in BEHIND_THE_RIDGE:
        assert (sun[:, column(c)] == 0.0).all(), c
    for c in CLEAR_OF_THE_SHADOW:
        if 0 <= column(c) < N:
            assert (sun[:, column(c)] == 1.0).all(), c


def test_soft_sun_visibility_is_the_mean_of_its_fanned_marches(make_viewer, tmp_path):
    viewer = make_viewer(32, 24)
    settings = {"mode": "soft", "samples": 4, "softness": 4.0, "steps": 24, "max_distance": 100.0,
                "bias": 0.05, "resolution_scale": 1.0}
    maps, terrain = render_maps(viewer, tmp_path, ridge_heights(), sun_visibility=settings, sun=(100.0, 25.0))
    want = sun_reference(Field(ridge_heights(), terrain), sun_direction(100.0, 25.0), samples=4, steps=24,
                         max_distance=100.0, softness=4.0, bias=0.05)
    np.testing.assert_allclose(maps["sun_visibility"], want, atol=1e-5, rtol=0)
    # Partial shadow: softness spreads it between 0 and 1.
    assert ((want > 0.01) & (want < 0.99)).any()
