"""The pass cache keys a terrain render by everything the frame reads: every
setting the decoders read, changed alone on a cached render, misses the
cache, and random settings served from the cache are the pictures a fresh
render gives."""
import functools
import random
import sys
from pathlib import Path
from types import SimpleNamespace as NS

import numpy as np
import pytest
from PIL import Image

import quarvex as qv
from quarvex import terrain_params as tp

from helpers import keep_picture
from terrain_view import neutral_environment, oblique_view

sys.path.insert(0, str(Path(__file__).resolve().parent))
from terrain_settings_reads import get_path, leaf_paths, set_path  # noqa: E402

SIZE = (24, 16)


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def ridge(n=32):
    x = np.linspace(-1.0, 1.0, n, dtype=np.float32)
    return np.ascontiguousarray(np.tile(np.maximum(0.0, 0.4 - np.abs(x) * 0.6), (n, 1)).astype(np.float32))


def base_settings():
    s = oblique_view(SIZE, 1.0, 0.45, shadows=False, sky=False)
    s.cam_radius = 2.2
    s.cam_theta_deg = 25.0
    s.cam_phi_deg = 270.0
    return s


def render(renderer, inputs, s, **kwargs):
    materials, environment = inputs
    return renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), ridge(),
                                           **kwargs).to_numpy()


def test_a_section_set_after_a_cached_render_is_not_served_stale(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    render(renderer, inputs, base_settings(), cache=root)
    s = base_settings()
    s.fog = NS(density=5.0, inscatter=[1.0, 0.0, 0.0])
    cached = render(renderer, inputs, s, cache=root)
    assert renderer.last_dizuvizuz_cache_report["misses"]
    fresh = render(renderer, inputs, s)
    assert np.array_equal(cached, fresh)
    # Thick red fog: the centre of the picture is red, not the fog-free terrain.
    r, g, b = cached[SIZE[1] // 2, SIZE[0] // 2, :3].astype(int)
    assert r > 200 and g < 30 and b < 30


def test_the_package_defaults_are_the_engines_own(renderer, inputs, tmp_path):
    # The key is the decoded settings: a plain settings tree that leaves out
    # every optional value and section decodes to the engine's defaults, so
    # it is the same render as the package's settings only if every default
    # of the package is the engine's.
    import terrain_settings_fixture
    root = tmp_path / "cache"
    s = base_settings()
    render(renderer, inputs, s, cache=root)
    plain = terrain_settings_fixture.make_settings()
    for name in ("size_px", "terrain_span", "cam_radius", "cam_theta_deg", "cam_phi_deg", "clip", "fov_y_deg",
                 "cam_target", "z_scale", "camera_mode"):
        setattr(plain, name, getattr(s, name))
    for section in ("light", "shadows", "triplanar", "pom", "lod", "sampling", "clamp"):
        setattr(plain, section, NS(**vars(getattr(s, section))))
    plain.sky = None
    plain.volumetrics = None
    render(renderer, inputs, plain, cache=root)
    assert renderer.last_dizuvizuz_cache_report["misses"] == []


# ---- every setting the decoders read ---------------------------------------

VT_SOURCE = 64  # texels per side of the virtual texture's sources


def register_vt_sources(renderer):
    """Sources for the families the settings below name (the module's
    renderer drops them when the module ends)."""
    image = np.zeros((VT_SOURCE, VT_SOURCE, 4), np.uint8)
    image[..., 1] = 160
    image[..., 3] = 255
    half = np.ascontiguousarray(image[: VT_SOURCE // 2, : VT_SOURCE // 2])
    for material in range(qv.MaterialSet.terrain_default().material_count):
        for family in ("albedo", "normal"):
            renderer.register_material_vt_source(material, family, image, (VT_SOURCE, VT_SOURCE))
        renderer.register_material_vt_source(material, "mask", half, (VT_SOURCE // 2, VT_SOURCE // 2))


def gated_settings(png):
    """The base settings with every section that is read only when switched
    on switched on, and every optional value present, so that decoding them
    reads every setting there is."""
    s = base_settings()
    s.sky = tp.Sky()
    s.volumetrics = tp.Volumetrics()
    s.height_curve_mode = "lut"
    s.height_curve_lut = [i / 255.0 for i in range(256)]
    s.probes.enabled = True
    s.reflection_probes.enabled = True
    s.vt.enabled = True
    s.vt.layers = [tp.VirtualTextureLayer(family="albedo", virtual_size_px=(VT_SOURCE, VT_SOURCE), tile_size=28,
                                          tile_border=2)]
    s.water.optics = tp.WaterOptics(mode="physical", roughness=0.2, color=[0.1, 0.2, 0.3],
                                    surface_height=[[0.0] * 32] * 32, surface_normals=[[[0.0, 0.0, 1.0]] * 32] * 32)
    s.detail.detail_normal_path = png
    return s


# Settings read but, by design, not part of what the frame draws: changing
# them must keep the cached frame.
UNUSED = {
    "light.light_type": "checked for being a text; it changes nothing",
    "ibl": "kept for the `ibl` property; the render's lighting is its `env_maps` argument",
}

def with_compiled_frame(s):
    """A compiled frame, which the seed and sample count must match."""
    frame = qv.compile_frame(3, 11, s.aa_samples, "{}", "{}")
    s.vidovez_frame_json = frame.to_json()
    s.aa_seed = frame.frame_seed


@functools.cache
def fewer_orders_tables():
    """Sky tables for the same physical values as the shipped ones, baked
    with fewer scattering orders. The bake takes some 20 CPU-seconds and
    always gives the same tables, whose handle cannot be changed, so the
    module's tests share one."""
    return qv.atmosphere_bake_luts(scattering_orders=2)


def with_baked_tables(s):
    """The table-driven sky with tables of its own (fewer_orders_tables)."""
    s.sky.model = "voduza"
    s.sky.lut_handle = fewer_orders_tables()


def with_smaller_virtual_texture(s):
    """A layer half the size, of the family whose sources are that size."""
    s.vt.layers[0].family = "mask"
    s.vt.layers[0].virtual_size_px = (VT_SOURCE // 2, VT_SOURCE // 2)


# A store file is opened by the frame: a path to none is refused, which no
# cached frame may hide.
REFUSED = {"vt_store": "Rendering failed: "}


# Settings whose changed value needs more than halving or negating a value
# (texts, absent values); each maps to the value it is changed to, or to a
# function that changes the settings.
def replacement_values(png, layer):
    return {
        "camera_mode": "screen", "albedo_mode": "colormap", "height_curve_mode": "pow", "culling": "none",
        "shading": "visibility", "vt_store": str(Path(png).with_suffix(".qvxvt")),
        "material_layer_centers": [0.2, 0.4, 0.6, 0.8], "clamp.height_range": (0.0, 0.3), "nodata_height_below": -1.0, "aa_seed": 5, "terrain_data_revision": 3,
        "vidovez_frame_json": with_compiled_frame, "overlays": [layer],
        "shadows.technique": "PCF", "sampling.mag_filter": "Nearest", "sampling.min_filter": "Nearest",
        "sampling.mip_filter": "Nearest", "sampling.address_u": "ClampToEdge", "sampling.address_v": "ClampToEdge",
        "sampling.address_w": "ClampToEdge", "sky.model": "preetham", "sky.lut_handle": with_baked_tables,
        "sun_visibility.mode": "soft", "materials.normal_path": png, "materials.roughness_path": png,
        "materials.mask_path": png, "materials.albedo_path": png, "detail.detail_normal_path": png + ".copy.png",
        "tonemap.operator": "reinhard", "tonemap.lut_path": png, "aov.output_dir": str(Path(png).parent),
        "aov.format": "exr", "dof.method": "separable", "dof.quality": "high", "motion_blur.seed": 5,
        "denoise.method": "none", "volumetrics.mode": "height", "probes.origin": (0.5, 0.5),
        "probes.spacing": (0.25, 0.25), "probes.fallback_blend_distance": 1.0, "reflection_probes.origin": (0.5, 0.5),
        "reflection_probes.spacing": (0.25, 0.25), "reflection_probes.fallback_blend_distance": 1.0,
        "vt.layers[0].family": "normal", "vt.layers[0].virtual_size_px": with_smaller_virtual_texture,
        "vt.layers[0].tile_size": 60, "vt.layers[0].tile_border": 18, "water.optics.mode": "procedural",
    }


def halved(value):
    """Numbers halved (0 becomes 0.25, an int below 2 grows by one), switches
    flipped, lists item by item; None for anything else."""
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value // 2 if value >= 2 else value + 1
    if isinstance(value, float):
        return value * 0.5 if value else 0.25
    if isinstance(value, (list, tuple)) and value:
        items = [halved(item) for item in value]
        return None if any(item is None for item in items) else type(value)(items)
    return None


def test_every_setting_the_decoders_read_reaches_the_cache_key(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    png = str(tmp_path / "map.png")
    # The map files are pictures the renderer made.
    renderer.render_terrain_pbr_pom(*inputs, qv.TerrainRenderParams(base_settings()), ridge()).save(png)
    Path(png + ".copy.png").write_bytes(Path(png).read_bytes())
    layer = qv.OverlayLayer.from_raster_rgba(np.full((2, 2, 4), 200, dtype=np.uint8))
    replacements = replacement_values(png, layer)
    register_vt_sources(renderer)

    gated = gated_settings(png)
    paths = leaf_paths(gated)
    assert len(paths) > 250, "every section's settings are read"
    unchanged = [path for path in paths
                 if path not in UNUSED and path not in replacements and halved(get_path(gated, path)) is None]
    assert unchanged == [], "each setting read needs a changed value here"

    stale, failed = [], {}
    render(renderer, inputs, gated, cache=root)
    for path in paths:
        if path in UNUSED:
            continue
        s = gated_settings(png)
        value = replacements[path] if path in replacements else halved(get_path(s, path))
        if callable(value):
            value(s)
        else:
            set_path(s, path, value)
        try:
            render(renderer, inputs, s, cache=root)
        except (RuntimeError, ValueError) as error:
            if not str(error).startswith(REFUSED.get(path, "\0")):
                failed[path] = str(error)
            continue
        assert path not in REFUSED, path
        if not renderer.last_dizuvizuz_cache_report["misses"]:
            stale.append(path)
    assert stale == [] and failed == {}


def test_a_setting_the_frame_does_not_read_keeps_the_cached_frame(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    render(renderer, inputs, base_settings(), cache=root)
    s = base_settings()
    s.light.light_type = "point"
    render(renderer, inputs, s, cache=root)
    assert renderer.last_dizuvizuz_cache_report["misses"] == []


def test_sky_tables_for_the_same_values_are_told_apart_by_their_content(renderer, inputs, tmp_path):
    root = tmp_path / "cache"
    s = base_settings()
    s.sky = tp.Sky(model="voduza", lut_handle=qv.atmosphere_bake_luts())
    render(renderer, inputs, s, cache=root)
    s.sky.lut_handle = fewer_orders_tables()
    render(renderer, inputs, s, cache=root)
    assert "terrain.forward" in renderer.last_dizuvizuz_cache_report["misses"]


# ---- random settings --------------------------------------------------------

CHOICES = {
    "exposure": [0.5, 1.0, 2.0], "gamma": [1.8, 2.2], "ao_weight": [0.0, 1.0], "lambert_contrast": [0.0, 0.6],
    "output_srgb_eotf": [False, True], "hue_variation_strength": [0.0, 0.2], "material_slope_bias": [0.0, 1.0],
    "colormap_strength": [0.0, 1.0], "height_curve_strength": [0.0, 1.0], "height_curve_mode": ["linear", "pow"],
    "cam_theta_deg": [20.0, 30.0], "light.azimuth_deg": [90.0, 270.0], "light.elevation_deg": [20.0, 60.0],
    "light.color": [[1.0, 1.0, 1.0], [1.0, 0.3, 0.2]], "light.intensity": [1.0, 3.0],
    "fog.density": [0.0, 2.0], "fog.inscatter": [[1.0, 1.0, 1.0], [0.2, 0.2, 1.0]],
    "tonemap.operator": ["aces", "reinhard"], "materials.snow_enabled": [False, True],
    "materials.snow_altitude_min": [0.0, 2000.0], "materials.rock_enabled": [False, True],
    "materials.rock_slope_min": [5.0, 45.0], "triplanar.scale": [0.2, 1.0], "clamp.height_range": [(0.0, 0.45),
                                                                                                    (0.0, 0.2)],
}


def random_settings(rng):
    s = base_settings()
    for path, values in CHOICES.items():
        set_path(s, path, rng.choice(values))
    return s


def test_random_settings_from_the_cache_are_the_fresh_pictures(renderer, inputs, tmp_path):
    rng = random.Random(20240607)
    root = tmp_path / "cache"
    seeds = [rng.randrange(1 << 30) for _ in range(200)]
    # Every fourth render repeats an earlier one, which the cache must serve.
    seeds = [seeds[rng.randrange(i)] if i and i % 4 == 0 else seed for i, seed in enumerate(seeds)]
    first_seen, served, distinct = {}, 0, set()
    for seed in seeds:
        s = random_settings(random.Random(seed))
        cached = render(renderer, inputs, s, cache=root)
        report = renderer.last_dizuvizuz_cache_report
        distinct.add(cached.tobytes())
        if seed in first_seen:
            assert report["misses"] == [] and np.array_equal(cached, first_seen[seed])
            served += 1
        elif report["hits"]:
            # Only a pass whose inputs are another render's may come back.
            assert np.array_equal(cached, render(renderer, inputs, s)), seed
        first_seen.setdefault(seed, cached)
    assert served >= 30 and len(distinct) > 100


# ---- map files named by path -------------------------------------------------

# A map's file, and the switches that make the frame read it.
MAP_FILES = {
    "materials.normal_path": {},
    "detail.detail_normal_path": {"detail.enabled": True, "detail.detail_strength": 1.0,
                                  "detail.normal_strength": 1.0},
}


@pytest.mark.parametrize("path", sorted(MAP_FILES))
def test_a_map_file_rewritten_under_the_same_path_misses_the_cache(renderer, inputs, tmp_path, path):
    # The settings keep the path; only the file's content says the frame
    # now draws another map: flat normals, then normals tilted towards +x.
    root = tmp_path / "cache"
    png = str(tmp_path / "map.png")
    s = base_settings()
    for name, value in MAP_FILES[path].items():
        set_path(s, name, value)
    set_path(s, path, png)
    Image.fromarray(np.full((8, 8, 3), (128, 128, 255), np.uint8)).save(png)
    first = render(renderer, inputs, s, cache=root)
    Image.fromarray(np.full((8, 8, 3), (255, 128, 255), np.uint8)).save(png)
    cached = render(renderer, inputs, s, cache=root)
    assert "terrain.forward" in renderer.last_dizuvizuz_cache_report["misses"]
    assert np.array_equal(cached, render(renderer, inputs, s))
    for name, picture in (("flat", first), ("tilted", cached)):
        keep_picture(Image.fromarray(picture), f"map_rewritten_{path}_{name}.png")
    assert not np.array_equal(cached, first), "the tilted map changes the picture"
