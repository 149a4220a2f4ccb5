"""A settings dictionary holding a key its function does not read is
refused, naming the key and the known key nearest to it, instead of
rendering with that setting at its default; the keys the function reads are
all taken. One case per form of camera and scene dictionary of the path
tracers, and the parameters of the mesh primitives."""

import numpy as np
import pytest

import _quarvex as q

HEIGHTS = np.zeros((8, 8), np.float32)
TRIANGLE = (np.array([[-1, -1, 0], [1, -1, 0], [0, 1, 0]], np.float32), np.array([[0, 1, 2]], np.uint32))
SPHERE = {"center": (0.0, 1.0, 0.0), "radius": 0.5}


def sphere_render(cam, item=SPHERE):
    return q._pt_render_gpu(4, 4, [item], cam, 0, 1)


def mesh_render(cam):
    return q._pt_render_gpu_mesh(4, 4, *TRIANGLE, cam, 0, 1, "lambert", 1.0, 0.0, 45.0, False, 0.5)


def primal(cam):
    return q.inverse_render_primal(HEIGHTS, 4, 4, cam, (0.5, 0.5, 0.5), spp=1, frames=1)


def terrain(cam):
    return q.hybrid_render_terrain_reference(HEIGHTS, 4, 4, cam, spp=1, max_frames=2, min_frames=2,
                                             variance_threshold=1e30)


def spectral(cam):
    return q.hybrid_render_voduza_spectral_reference(HEIGHTS, 4, 4, cam, spp=1)


def preview(camera):
    return q.hybrid_render(4, 4, None, camera)


LOOK = {"origin": (0.0, 1.0, 5.0), "look_at": (0.0, 1.0, 0.0)}

# (render, every key it reads with a value, a misspelling, the key meant)
CASES = [
    (sphere_render, {**LOOK, "up": (0.0, 1.0, 0.0), "fov_y": 0.8, "aspect": 1.0, "exposure": 1.0}, "lookat", "look_at"),
    (mesh_render, {**LOOK, "up": (0.0, 1.0, 0.0), "fov_y": 0.8, "aspect": 1.0, "exposure": 1.0}, "fov", "fov_y"),
    (primal, {**LOOK, "up": (0.0, 1.0, 0.0), "fov_y": 45.0, "exposure": 1.0}, "exposre", "exposure"),
    (terrain, {**LOOK, "up": (0.0, 1.0, 0.0), "exposure": 1.0, "model": "pinhole", "fov_y": 45.0,
               "half_height": 1.0, "sensor_rect": (0.0, 0.0, 1.0, 1.0)}, "lookat", "look_at"),
    (spectral, {**LOOK, "up": (0.0, 1.0, 0.0), "fov_y": 20.0}, "fov", "fov_y"),
    (preview, {"origin": (0.0, 0.0, 5.0), "target": (0.0, 0.0, 0.0), "up": (0.0, 1.0, 0.0), "fov_degrees": 45.0},
     "fov_deg", "fov_degrees"),
]


@pytest.mark.parametrize("render, keys, wrong, meant", CASES, ids=lambda v: getattr(v, "__name__", None))
def test_a_misspelt_camera_key_is_refused_with_the_key_meant(render, keys, wrong, meant):
    cam = {k: v for k, v in keys.items() if k != meant} | {wrong: keys[meant]}
    with pytest.raises(ValueError) as refused:
        render(cam)
    assert str(refused.value) == f"unknown key '{wrong}' in {'camera' if render is preview else 'cam'}; " \
                                 f"did you mean '{meant}'?"


@pytest.mark.parametrize("render, keys, wrong, meant", CASES, ids=lambda v: getattr(v, "__name__", None))
def test_every_key_a_camera_reads_is_taken(render, keys, wrong, meant):
    assert render(keys) is not None


def test_a_misspelt_scene_item_key_and_a_key_that_is_no_text_are_refused():
    with pytest.raises(ValueError, match=r"^unknown key 'roughnes' in scene item; did you mean 'roughness'\?$"):
        sphere_render(LOOK, {**SPHERE, "roughnes": 0.5})
    with pytest.raises(ValueError, match=r"^unknown key 3 in cam; did you mean "):
        sphere_render({**LOOK, 3: 0.5})
    item = {**SPHERE, "albedo": (1.0, 0.0, 0.0), "metallic": 0.0, "roughness": 0.5, "emissive": (0.0, 0.0, 0.0),
            "ior": 1.5, "ax": 0.1, "ay": 0.1}
    assert sphere_render(LOOK, item).shape[:2] == (4, 4)


PRIMITIVE = {"resolution": (2, 2), "radial_segments": 8, "rings": 4, "height_segments": 1, "tube_segments": 6,
             "radius": 0.5, "tube_radius": 0.1, "include_caps": True}


@pytest.mark.parametrize("kind", ["plane", "sphere", "cylinder", "torus"])
def test_primitive_parameters_are_all_taken_and_a_misspelt_one_is_refused(kind):
    assert len(q.geometry_generate_primitive_py(kind, PRIMITIVE)["positions"]) > 0
    with pytest.raises(ValueError, match=r"^unknown key 'segments' in params; did you mean 'tube_segments'\?$"):
        q.geometry_generate_primitive_py(kind, {"segments": 8})


# --- the other settings dictionaries -----------------------------------------

def _terrarium_tile(path):
    """A 256 x 256 Terrarium tile of height 0 (red 128 is 0 m)."""
    from PIL import Image
    path.parent.mkdir(parents=True, exist_ok=True)
    Image.new("RGB", (256, 256), (128, 0, 0)).save(path)


GRID = np.arange(36, dtype=np.float32).reshape(6, 6)


def read_window(window, where):
    path = where / "grid.tif"
    if not path.exists():
        q.write_raster(str(path), GRID)
    return q.read_raster(str(path), window=window)["array"].tolist()


def resample(target, where):
    return q.resample_raster(np.zeros((4, 6), np.float32), target, method="nearest")["array"].shape


def projection(crs, where):
    return q.parse_crs(crs)["missing"]


def fetch(cache, where):
    return q.fetch_remote_geodata("https://example.invalid/items.json", cache)["status"]


def terrarium(cache, where):
    if "cache_dir" in cache:
        for x in (1, 2, 3):
            _terrarium_tile(where / "tiles" / "2" / str(x) / "1.png")
    cache = {k: str(where / "tiles") if k in ("cache_dir", "cach_dir") else v for k, v in cache.items()}
    return q.build_terrarium_dem((-80, 10, 170, 20), 2, cache)["tile_count"]


def terrain_camera(camera, where):
    if not hasattr(q, "_viewer_offscreen_for_test"):
        pytest.skip("the viewer's test bindings are built with the tests only")
    viewer = q._viewer_offscreen_for_test(16, 16)
    try:
        viewer.set_terrain_camera(camera)
        return viewer.terrain_camera()
    finally:
        viewer.close()


_renderers = []


def lights(light, where):
    if not _renderers:
        try:
            _renderers.append(q.TerrainRenderer(q.Session()))
        except RuntimeError as error:
            pytest.skip(f"no terrain renderer on this back-end: {error}")
    # A renderer of its own: its light override would light others' frames.
    return _renderers[0].set_lights([light])


def shadow_tip(solar_time, where):
    dem = np.full((24, 24), 100.0, np.float32)
    return q.terrain_shadow_tip(dem, 45.0, 10.12, solar_time, (10.0, 44.88, 10.24, 45.12), "ellipsoidal",
                                earth_model="flat", refraction_model="none")["solar_apparent_elevation_deg"]


def volume(config, where):
    if not hasattr(q, "_viewer_volume_density_for_test"):
        pytest.skip("the viewer's test bindings are built with the tests only")
    return q._viewer_volume_density_for_test(config, np.zeros((0, 0), np.float32), 0.0, 1.0).shape


TMERC = {"method": "tmerc", "a": 6378137.0, "inv_f": 298.257223563, "lat0": 0.0, "lon0": 9.0, "k0": 0.9996,
         "false_easting": 500000.0, "false_northing": 0.0}
SPOT = {"type": "spot", "intensity": 2.0, "color": [1.0, 0.5, 0.5], "position": [0.0, 5.0, 0.0],
        "direction": [0.0, -1.0, 0.0], "range": 20.0, "cone_angle": 40.0, "inner_angle": 20.0}
MOCK = {"mock_body": b"{}", "content_type": "application/json"}
SOLAR = {"utc": (2024, 6, 21, 12, 0, 0.0), "delta_t": 69.0, "delta_t_seconds": 69.0, "tz_offset_hours": 0.0,
         "observer_lat": 45.0, "observer_lon": 10.12, "observer_elev_m": 0.0, "pressure_mbar": 1013.25,
         "temperature_c": 15.0}
VOLUME = {"preset": "valley_fog", "center": (0.0, 0.0, 0.0), "size": (8.0, 4.0, 8.0), "resolution": (16, 8, 12),
          "density_scale": 1.0, "edge_softness": 0.25, "noise_strength": 0.35, "floor_offset": 0.0, "ceiling": 0.4,
          "plume_spread": 0.35, "wind": (0.25, 1.0, 0.0), "seed": 1}

# (call, every key it reads with a value, a misspelling, the key meant, the
# dict's name in the refusal)
FORMS = [
    (read_window, {"col_off": 1, "row_off": 2, "width": 3, "height": 4}, "widht", "width", "window"),
    (resample, {"shape": (2, 3)}, "shap", "shape", "target"),
    (projection, TMERC, "lat_0", "lat0", "crs"),
    (fetch, MOCK, "content_typ", "content_type", "cache"),
    (terrarium, {"cache_dir": None, "url_template": "http://127.0.0.1:9/{z}/{x}/{y}.png"}, "cach_dir", "cache_dir",
     "cache"),
    (terrain_camera, {"target": (0.0, 0.0, 0.0), "radius": 50.0, "phi_deg": 10.0, "theta_deg": 30.0, "fov_deg": 40.0},
     "fov", "fov_deg", "terrain camera"),
    (lights, SPOT, "cone_angel", "cone_angle", "light"),
    (shadow_tip, SOLAR, "observer_long", "observer_lon", "solar_time"),
    (volume, VOLUME, "noise_strenght", "noise_strength", "volume"),
]


@pytest.mark.parametrize("call, keys, wrong, meant, name", FORMS, ids=lambda v: getattr(v, "__name__", None))
def test_a_misspelt_settings_key_is_refused_with_the_key_meant(call, keys, wrong, meant, name, tmp_path):
    settings = {k: v for k, v in keys.items() if k != meant} | {wrong: keys[meant]}
    message = f"unknown key '{wrong}' in {name}; did you mean '{meant}'?"
    # A light's refusal comes inside the light list's own report.
    error, message = (RuntimeError, f"Failed to parse light 0: ValueError: {message}") if call is lights \
        else (ValueError, message)
    with pytest.raises(error) as refused:
        call(settings, tmp_path)
    assert str(refused.value) == message


@pytest.mark.parametrize("call, keys, expected", [
    (read_window, {"col_off": 1, "row_off": 2, "width": 3, "height": 4}, [GRID[2:6, 1:4].tolist()]),
    (resample, {"shape": (2, 3)}, (1, 2, 3)),
    (projection, TMERC, False),
    (fetch, MOCK, "fetched"),
    (terrarium, {"cache_dir": None, "url_template": "http://127.0.0.1:9/{z}/{x}/{y}.png"}, 3),
    (lights, SPOT, None),
    (shadow_tip, SOLAR, pytest.approx(67.057, abs=1e-3)),
    (volume, VOLUME, (12, 8, 16)),
], ids=lambda v: getattr(v, "__name__", None))
def test_every_key_a_settings_dictionary_reads_is_taken(call, keys, expected, tmp_path):
    assert call(keys, tmp_path) == expected


def test_the_terrain_camera_it_reports_is_taken_back():
    camera = terrain_camera(FORMS[5][1], None)
    assert terrain_camera(camera, None) == camera
    assert camera["fov_deg"] == pytest.approx(40.0) and camera["radius"] == pytest.approx(50.0)


def test_every_light_type_takes_its_aliases_and_refuses_another_types_key():
    assert lights({"type": "point", "power": 2.0, "rgb": [1.0, 1.0, 1.0], "pos": [0.0, 1.0, 0.0]}, None) is None
    with pytest.raises(RuntimeError, match=r"^Failed to parse light 0: ValueError: unknown key 'direction' in light; "):
        lights({"type": "point", "position": [0.0, 1.0, 0.0], "direction": [0.0, -1.0, 0.0]}, None)


# (a settings class or keyword-only call, a misspelt keyword, the one meant)
@pytest.mark.parametrize("call, wrong, meant", [
    (q.SmokeStepSettings, "dtt", "dt"),
    (q.render_fused, "widht", "width"),
], ids=lambda v: getattr(v, "__name__", None))
def test_a_misspelt_keyword_names_the_keyword_meant(call, wrong, meant):
    with pytest.raises(TypeError) as refused:
        call(**{wrong: 1})
    assert str(refused.value) == f"{call.__name__}() got an unexpected keyword argument '{wrong}'; " \
                                 f"did you mean '{meant}'?"
