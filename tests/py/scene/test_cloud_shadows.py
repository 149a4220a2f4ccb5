"""Scene cloud shadows: the generator's switch and parameters, the methods
shared with the real-time clouds, the refusals, and the shadows the terrain
shows under the generated clouds."""
import math

import numpy as np
import pytest

import _quarvex as q
from quarvex.diagnostics import render_certificate
from scene_pictures import keep, look_down, on_plane

NOT_ENABLED = "Cloud shadows not enabled. Call enable_cloud_shadows() first."
NEITHER = "Clouds not enabled. Call enable_clouds() or enable_cloud_shadows() first."
INITIAL = (0.6000000238418579, 0.4000000059604645, 0.699999988079071, 0.30000001192092896)


def shadow_scene():
    s = q.Scene(16, 16, 2)
    s.enable_cloud_shadows()
    return s


@pytest.mark.parametrize("quality", ["low", None, "medium", "high", "ultra"])
def test_enabling_installs_the_initial_parameters_at_any_quality(quality):
    s = q.Scene(16, 16, 2)
    assert s.is_cloud_shadows_enabled() is False
    s.enable_cloud_shadows(quality)
    assert s.is_cloud_shadows_enabled() is True
    assert s.get_cloud_params() == INITIAL
    assert s.get_stats()["passes_enabled"] == ["terrain", "cloud_shadows"]
    s.render_rgba()  # the generation runs in the frame


def test_an_unknown_quality_is_refused_naming_it():
    s = q.Scene(16, 16, 2)
    with pytest.raises(ValueError) as caught:
        s.enable_cloud_shadows("Ultra")
    assert str(caught.value) == "Invalid quality 'Ultra'. Use 'low', 'medium', 'high', or 'ultra'"
    assert s.is_cloud_shadows_enabled() is False


def test_disabling_pauses_and_keeps_the_parameters():
    s = shadow_scene()
    s.disable_cloud_shadows()
    assert s.is_cloud_shadows_enabled() is False
    assert "cloud_shadows" not in s.get_stats()["passes_enabled"]
    s.set_cloud_shadow_intensity(0.5)
    assert s.get_cloud_params()[2] == 0.5
    s.enable_cloud_shadows()  # a fresh generator with the initial values
    assert s.get_cloud_params() == INITIAL


@pytest.mark.parametrize(
    "call, generator",
    [
        (lambda s: s.set_cloud_density(1.5), (1.0, 0.4, 0.7, 0.3)),
        (lambda s: s.set_cloud_coverage(-2), (0.6, 0.0, 0.7, 0.3)),
        (lambda s: s.set_cloud_shadow_intensity(3), (0.6, 0.4, 1.0, 0.3)),
        (lambda s: s.set_cloud_shadow_softness(-1), (0.6, 0.4, 0.7, 0.0)),
        (lambda s: s.set_cloud_animation_preset("foggy"), INITIAL),  # the generator takes any name
    ],
)
def test_generator_setters_clamp(call, generator):
    s = shadow_scene()
    call(s)
    assert s.get_cloud_params() == pytest.approx(generator, rel=1e-6)


@pytest.mark.parametrize(
    "call, generator, realtime",
    [
        (lambda s: s.set_cloud_density(1.5), (1.0, 0.4, 0.7, 0.3), (1.5, 0.6, 200.0, 0.5)),
        (lambda s: s.set_cloud_coverage(0.9), (0.6, 0.9, 0.7, 0.3), (0.8, 0.9, 200.0, 0.5)),
        (lambda s: s.set_cloud_scale(0.05), INITIAL, (0.8, 0.6, 10.0, 0.5)),
        (lambda s: s.set_cloud_wind_vector(0, 1, 2), INITIAL, (0.8, 0.6, 200.0, 2.0)),
        (lambda s: s.set_cloud_wind(1.0, 5), INITIAL, (0.8, 0.6, 200.0, 2.0)),
        (lambda s: s.set_cloud_animation_preset("Gentle"), INITIAL, (0.8, 0.6, 200.0, 0.2)),
        (lambda s: s.set_cloud_animation_preset("windy"), INITIAL, (0.8, 0.6, 200.0, 1.2)),
    ],
)
def test_shared_methods_write_both_families(call, generator, realtime):
    s = shadow_scene()
    s.enable_clouds()
    call(s)
    assert s.get_cloud_params() == pytest.approx(generator, rel=1e-6)
    assert s.get_clouds_params() == pytest.approx(realtime, rel=1e-6)


def test_a_preset_the_realtime_renderer_does_not_know_changes_neither_family():
    s = shadow_scene()
    s.enable_clouds()
    s.set_cloud_animation_preset("stormy")
    with pytest.raises(ValueError) as caught:
        s.set_cloud_animation_preset("Foggy")
    assert str(caught.value) == "Preset must be one of: static, gentle, moderate, stormy (got 'foggy')"
    assert s.get_clouds_params()[3] == pytest.approx(1.2)


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.set_cloud_speed(1, 1),
        lambda s: s.set_cloud_shadow_intensity(0.5),
        lambda s: s.set_cloud_noise_params(1, 1),
        lambda s: s.set_cloud_debug_mode(1),
        lambda s: s.set_cloud_show_clouds_only(True),
        lambda s: s.get_cloud_params(),
    ],
)
def test_generator_methods_need_the_generator_even_with_realtime_clouds(call):
    s = q.Scene(16, 16, 2)
    s.enable_clouds()
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NOT_ENABLED


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.set_cloud_scale(1),
        lambda s: s.set_cloud_density(1),
        lambda s: s.set_cloud_coverage(1),
        lambda s: s.set_cloud_wind(0, 1),
        lambda s: s.set_cloud_wind_vector(1, 0, 1),
        lambda s: s.set_cloud_animation_preset("calm"),
        lambda s: s.update_cloud_animation(1.0),
    ],
)
def test_shared_methods_need_one_family(call):
    s = q.Scene(16, 16, 2)
    with pytest.raises(RuntimeError) as caught:
        call(s)
    assert str(caught.value) == NEITHER


@pytest.mark.parametrize(
    "call, error, word",
    [
        (lambda s: s.set_cloud_debug_mode(-1), OverflowError, "mode"),
        (lambda s: s.set_cloud_show_clouds_only(1), TypeError, "show"),
        (lambda s: s.set_cloud_speed("1", 0), TypeError, "speed_x"),
        (lambda s: s.enable_cloud_shadows(2), TypeError, "quality"),
    ],
)
def test_arguments_are_converted_first(call, error, word):
    s = shadow_scene()
    with pytest.raises(error) as caught:
        call(s)
    assert word in str(caught.value)
    assert s.get_cloud_params() == INITIAL


# The picture ----------------------------------------------------------------------

# From 7.5445 units straight above a flat terrain at height 0, one unit is
# 32 / (7.5445 tan 22.5°) = 10.24 px.
HEIGHT = 7.5445
PIXELS_PER_UNIT = 10.24


def shaded_scene(samples=1):
    """A flat terrain (x, z in [-1.5, 1.5]) under the clouds: the shadow
    texture spans it once, as the heights do, at u = (x + 1.5) / 3 and
    v = (z + 1.5) / 3."""
    s = q.Scene(96, 64, 64)
    s.set_height_from_r32f(np.zeros((8, 8), np.float32))
    look_down(s, HEIGHT)
    s.set_msaa_samples(samples)
    return s


def require_cloud_shadow_group(s):
    """Devices allowing fewer than six bind groups draw the terrain with the
    minimal program, which has no cloud-shadow group (a degradation the
    terrain pipeline records): there the terrain cannot show the shadows."""
    s.render_rgba(certificate=True)
    if "zk.Terrain.shader.minimal" in render_certificate().report["engine"]["wgsl_module_hashes"]:
        pytest.skip("the device's terrain program has no cloud-shadow group")


def clouded(s):
    # Scale 6: six noise cells across the texture, so about two across
    # every unit of terrain, each some 170 texels of the "high" texture.
    require_cloud_shadow_group(s)
    s.enable_cloud_shadows("high")
    s.set_cloud_scale(6.0)
    s.set_cloud_coverage(1.0)
    s.set_cloud_density(1.0)
    s.set_cloud_shadow_intensity(1.0)
    s.set_cloud_wind(0.0, 0.0)


@pytest.mark.parametrize("axis", ["x", "z"])
def test_the_clouds_shadow_the_terrain_and_drift_with_the_wind_by_the_predicted_distance(axis):
    # The texel at (u, v) holds the clouds at (u + speed_x t + 0.1 t,
    # v + speed_y t) * scale (the wind direction is 0, its strength 0, so
    # the speed stays as set). At t = 4 pi the cells' own pulse (sin(t / 2
    # + ...)) is back where it started, so the pattern has only moved, by
    # the speed times t (plus 0.1 t along u) in texture units. The texture
    # spans the 3 units of terrain once: a move of 8 px, 0.78125 units, is
    # 0.2604 of it. Along x the terrain pixel at column c then shows what
    # column c + 8 showed at t = 0; along z (image up is -z) the pixel at
    # row r shows what row r + 8 showed. Had the texture spanned 200 units
    # of world instead, the pattern would have moved 67 times as far.
    bare_scene = shaded_scene()
    bare = keep("cloud_shadows_bare", bare_scene.render_rgba())
    s = shaded_scene()
    clouded(s)
    t = 4.0 * math.pi
    shift = 8.0 / PIXELS_PER_UNIT / 3.0
    s.set_cloud_speed(-0.1 + shift / t, 0.0) if axis == "x" else s.set_cloud_speed(-0.1, shift / t)
    start = keep(f"cloud_shadows_t0_{axis}", s.render_rgba())
    s.update_cloud_animation(t)
    moved = keep(f"cloud_shadows_t4pi_{axis}", s.render_rgba())

    u = s.debug_uniforms_f32()
    left, right = on_plane(u, 34, 32, 96, 64, 0.0), on_plane(u, 42, 32, 96, 64, 0.0)
    assert (right[0] - left[0]) == pytest.approx(8.0 / PIXELS_PER_UNIT, abs=1e-3)
    terrain = (np.abs(bare[..., :3] - bare[32, 48, :3]).max(axis=2) == 0)
    # Pixels whose centre lies at least 1 px inside the terrain's edges.
    points = np.array([[on_plane(u, c, r, 96, 64, 0.0) for c in range(96)] for r in range(64)])
    inside = (np.abs(points[..., [0, 2]]).max(axis=2) < 1.5 - 1.0 / PIXELS_PER_UNIT)
    assert terrain[inside].all() and inside.sum() > 700  # 28 x 28 of the 31 x 31 terrain pixels
    if axis == "x":
        pairs = inside[:, :-8] & inside[:, 8:]
        got, want = moved[:, :-8][pairs], start[:, 8:][pairs]
    else:
        pairs = inside[:-8] & inside[8:]
        got, want = moved[:-8][pairs], start[8:][pairs]
    assert pairs.sum() > 500
    assert np.abs(got - want).max() <= 1
    assert np.abs(moved[inside] - start[inside]).max() > 10  # it did move

    # Shadows only darken, only the terrain, and vary across all of it:
    # some pixels lie under thick cloud, others under a thin one, in every
    # quarter of the terrain.
    darkening = bare[..., 1] - start[..., 1]
    assert np.array_equal(start[~terrain], bare[~terrain])
    assert darkening[terrain].min() >= 0
    rows = np.flatnonzero(terrain.any(axis=1))
    columns = np.flatnonzero(terrain.any(axis=0))
    for top in (rows[:len(rows) // 2], rows[len(rows) // 2:]):
        for side in (columns[:len(columns) // 2], columns[len(columns) // 2:]):
            quarter = darkening[np.ix_(top, side)]
            assert quarter.max() - quarter.min() > 15, (top[0], side[0], quarter.min(), quarter.max())


def test_without_cloud_density_nothing_is_shadowed_and_a_paused_generator_keeps_its_last_texture():
    bare = shaded_scene().render_rgba()
    s = shaded_scene()
    clouded(s)
    shadowed = s.render_rgba()
    assert not np.array_equal(shadowed, bare)
    s.disable_cloud_shadows()
    s.set_cloud_density(0.0)  # not generated while paused
    assert np.array_equal(s.render_rgba(), shadowed)
    s.enable_cloud_shadows("high")
    s.set_cloud_density(0.0)
    assert np.array_equal(s.render_rgba(), bare)
    # A new generator paused before its first frame leaves the terrain in
    # full sun, not under the old generator's last clouds.
    clouded(s)
    assert np.array_equal(s.render_rgba(), shadowed)
    s.enable_cloud_shadows("high")
    s.disable_cloud_shadows()
    assert np.array_equal(s.render_rgba(), bare)


def test_shadows_survive_a_new_sample_count():
    bare = shaded_scene(4).render_rgba().astype(int)
    s = shaded_scene()
    clouded(s)
    s.set_msaa_samples(4)
    shadowed = keep("cloud_shadows_msaa4", s.render_rgba())
    assert (bare[32, 36:60, 1] - shadowed[32, 36:60, 1]).max() > 25


def linear_from_bytes(b):
    """Undoes the terrain program's tone curve x / (1 + x) and gamma 1 / 2.2."""
    x = (np.asarray(b, np.float64) / 255.0) ** 2.2
    return x / (1.0 - x)


def bytes_from_linear(linear):
    x = linear / (1.0 + linear)
    return np.round(x ** (1 / 2.2) * 255.0)


@pytest.mark.parametrize("view", [lambda s: s.set_cloud_debug_mode(1), lambda s: s.set_cloud_show_clouds_only(True)])
def test_the_density_views_store_the_clouds_where_the_shadow_view_stores_their_shadow(view):
    # The flat terrain's colour is base * (0.15 + 0.85 * sun * r), with r
    # the texel's red and sun = 0.7155 (the sun's height over a flat
    # ground). The shadow view stores r = 1 - d at full intensity, the
    # density views r = d: so the two colours add up to base * (0.3 + 0.85
    # sun) at every terrain pixel, wherever the clouds are.
    bare = keep("cloud_shadows_bare", shaded_scene().render_rgba())
    s = shaded_scene()
    clouded(s)
    shadow = s.render_rgba().astype(int)
    view(s)
    density = keep("cloud_shadows_density_view", s.render_rgba())
    sun = 0.7155418
    base = linear_from_bytes(bare[..., :3]) / (0.15 + 0.85 * sun)
    want = bytes_from_linear(base * (0.3 + 0.85 * sun) - linear_from_bytes(shadow[..., :3]))
    terrain = np.abs(bare[..., :3] - bare[32, 48, :3]).max(axis=2) == 0
    assert terrain.sum() > 800
    assert np.abs(density[..., :3] - want)[terrain].max() <= 3
    assert np.array_equal(density[~terrain], bare[~terrain])


# The clouds at the initial settings -------------------------------------------------
#
# The generator's formula in float32, texel by texel, as the compute shader
# evaluates it (the same hash, octaves, cells and steps).

F = np.float32


def _hash(x, y):
    s = np.sin(x * F(12.9898) + y * F(78.233)).astype(F) * F(43758.5453123)
    return s - np.floor(s)


def _value_noise(x, y):
    ix, iy = np.floor(x), np.floor(y)
    fx, fy = x - ix, y - iy
    a, b = _hash(ix, iy), _hash(ix + F(1), iy)
    c, e = _hash(ix, iy + F(1)), _hash(ix + F(1), iy + F(1))
    wx, wy = fx * fx * (F(3) - F(2) * fx), fy * fy * (F(3) - F(2) * fy)
    return (a + (b - a) * wx) + (c - a) * wy * (F(1) - wx) + (e - b) * wx * wy


def _octaves(x, y, count, ridged):
    total, amplitude, frequency = np.zeros_like(x), F(0.5), F(1.0)
    for _ in range(count):
        n = _value_noise(x * frequency, y * frequency)
        total = total + amplitude * (np.abs(F(2) * n - F(1)) if ridged else n)
        amplitude, frequency = amplitude * F(0.5), frequency * F(2)
    return total


def _cellular(x, y):
    ix, iy = np.floor(x), np.floor(y)
    fx, fy = x - ix, y - iy
    nearest = np.ones_like(x)
    for oy in (-1, 0, 1):
        for ox in (-1, 0, 1):
            q = _hash(ix + F(ox), iy + F(oy)) * F(0.5) + F(0.25)
            moved = F(0.5) + F(0.5) * np.sin(F(6.2831) * q).astype(F)  # at time 0
            nearest = np.minimum(nearest, np.hypot(F(ox) + moved - fx, F(oy) + moved - fy).astype(F))
    return nearest


def _smoothstep(low, high, x):
    t = np.clip((x - F(low)) / F(high - low), F(0), F(1))
    return t * t * (F(3) - F(2) * t)


def reference_density(size, octaves, coverage=0.4, density=0.6, scale=2.0):
    """The density texture (rows v, columns u) at time 0, without wind."""
    uv = np.arange(size, dtype=F) / F(size)
    x, y = np.meshgrid(uv * F(scale), uv * F(scale))
    raw = _octaves(x, y, octaves, False) + _octaves(x * F(0.5), y * F(0.5), 3, True) * F(0.3)
    raw = raw - _cellular(x * F(2), y * F(2)) * F(0.4)
    centre = F(0.5) * (F(1) - F(0.5) ** octaves) - F(0.08)
    d = np.clip((raw - (centre - F(0.2))) / F(0.4), F(0), F(1))
    d = np.clip((d - (F(1) - F(coverage))) / max(F(coverage), F(1e-4)) * F(density), F(0), F(1))
    return _smoothstep(0.1, 0.9, d)


def sampled(texture, uv):
    """The terrain's linear sample of an 8-bit texture (rows v) at points uv
    (n x 2), with repeat addressing."""
    size = texture.shape[0]
    stored = np.round(texture.astype(np.float64) * 255.0) / 255.0
    t = uv * size - 0.5
    i = np.floor(t).astype(int)
    f = t - i
    x0, y0, x1, y1 = i[:, 0] % size, i[:, 1] % size, (i[:, 0] + 1) % size, (i[:, 1] + 1) % size
    return (stored[y0, x0] * (1 - f[:, 0]) * (1 - f[:, 1]) + stored[y0, x1] * f[:, 0] * (1 - f[:, 1])
            + stored[y1, x0] * (1 - f[:, 0]) * f[:, 1] + stored[y1, x1] * f[:, 0] * f[:, 1])


SUN = 0.7155418  # the sun's lambert term on flat ground
QUALITIES = [("low", 256, 3), ("medium", 512, 4), ("high", 1024, 5), ("ultra", 2048, 6)]


def terrain_uv(s, terrain):
    """Rows, columns and texture coordinates of the terrain pixels."""
    u = s.debug_uniforms_f32()
    rows, columns = np.nonzero(terrain)
    points = np.array([on_plane(u, c, r, 96, 64, 0.0) for r, c in zip(rows, columns)])
    return rows, columns, (points[:, [0, 2]] + 1.5) / 3.0


def density_seen(picture, bare):
    """The red the density view stored under each pixel, from the green
    channel (the brightest of the terrain's colour): picture / bare =
    (0.15 + 0.85 sun d) / (0.15 + 0.85 sun) in linear light."""
    ratio = linear_from_bytes(picture[..., 1]) / linear_from_bytes(bare[..., 1])
    return (ratio * (0.15 + 0.85 * SUN) - 0.15) / (0.85 * SUN)


@pytest.mark.parametrize("quality, size, octaves", QUALITIES)
def test_the_initial_settings_leave_a_plausible_share_of_the_ground_under_cloud(quality, size, octaves):
    # The terrain spans the texture once, so its 900 pixels sample the
    # whole texture evenly. A coverage of 0.4 at density 0.6 leaves about a
    # third of the texture under cloud, up to smoothstep(0.1, 0.9, 0.6) =
    # 0.684 thick, a shadow of 0.48 at intensity 0.7.
    bare = keep("cloud_shadows_bare", shaded_scene().render_rgba())
    terrain = np.abs(bare[..., :3] - bare[32, 48, :3]).max(axis=2) == 0
    assert terrain.sum() > 800
    reference = reference_density(size, octaves)
    covered = (reference > 0).mean()
    assert 0.25 < covered < 0.45, covered
    assert reference.max() == pytest.approx(0.684, abs=1e-3)
    assert 0.04 < 0.7 * reference.mean() < 0.12, reference.mean()

    s = shaded_scene()
    require_cloud_shadow_group(s)
    s.enable_cloud_shadows(quality)
    s.set_cloud_debug_mode(1)
    seen = density_seen(keep(f"cloud_shadows_initial_density_{quality}", s.render_rgba()), bare)
    rows, columns, uv = terrain_uv(s, terrain)
    want = sampled(reference, uv)
    assert np.abs(seen[rows, columns] - want).max() < 0.03
    assert abs((seen[rows, columns] > 0.03).mean() - (want > 0.03).mean()) < 0.02
    assert 0.2 < (want > 0.03).mean() < 0.45


@pytest.mark.parametrize(
    "name, settings, coverage, density, darkened",
    [
        ("initial", lambda s: None, 0.4, 0.6, 50),
        ("no_coverage", lambda s: s.set_cloud_coverage(0.0), 0.0, 0.6, 0),
        ("full_cover", lambda s: (s.set_cloud_coverage(1.0), s.set_cloud_density(1.0)), 1.0, 1.0, 500),
    ],
)
def test_the_terrain_shows_the_shadow_of_the_reference_clouds(name, settings, coverage, density, darkened):
    # The shadow view stores r = 1 - 0.7 d and the terrain's colour is
    # base * (0.15 + 0.85 sun r): from the bare frame's colour and the
    # reference clouds every terrain pixel is predicted.
    bare = keep("cloud_shadows_bare", shaded_scene().render_rgba())
    terrain = np.abs(bare[..., :3] - bare[32, 48, :3]).max(axis=2) == 0
    s = shaded_scene()
    require_cloud_shadow_group(s)
    s.enable_cloud_shadows()
    settings(s)
    shadowed = keep(f"cloud_shadows_{name}", s.render_rgba())
    rows, columns, uv = terrain_uv(s, terrain)
    sun_left = sampled(1.0 - 0.7 * reference_density(512, 4, coverage, density), uv)
    base = linear_from_bytes(bare[rows, columns, :3]) / (0.15 + 0.85 * SUN)
    want = bytes_from_linear(base * (0.15 + 0.85 * SUN * sun_left[:, None]))
    assert np.abs(shadowed[rows, columns, :3] - want).max() <= 3
    darkening = bare[..., 1] - shadowed[..., 1]
    assert darkening.min() >= 0
    assert np.array_equal(shadowed[~terrain], bare[~terrain])
    if darkened:
        assert (darkening >= 10).sum() >= darkened
    else:
        assert np.array_equal(shadowed, bare)


@pytest.mark.parametrize("coverage, density", [(0.2, 0.6), (0.4, 1.0), (0.7, 0.6), (1.0, 1.0)])
def test_the_coverage_is_about_the_share_of_the_ground_under_cloud(coverage, density):
    bare = shaded_scene().render_rgba().astype(int)
    terrain = np.abs(bare[..., :3] - bare[32, 48, :3]).max(axis=2) == 0
    s = shaded_scene()
    require_cloud_shadow_group(s)
    s.enable_cloud_shadows()
    s.set_cloud_coverage(coverage)
    s.set_cloud_density(density)
    s.set_cloud_debug_mode(1)
    seen = density_seen(keep(f"cloud_shadows_coverage_{coverage}_{density}", s.render_rgba()), bare)
    rows, columns, uv = terrain_uv(s, terrain)
    assert np.abs(seen[rows, columns] - sampled(reference_density(512, 4, coverage, density), uv)).max() < 0.03
    share = (seen[rows, columns] > 0.03).mean()
    assert coverage - 0.2 < share <= coverage, share
