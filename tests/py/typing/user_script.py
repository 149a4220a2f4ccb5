"""A user's script over thirty public names of the package, written the way
its types read in the stub; the typing tests check it under mypy --strict.
It is only type-checked, never run."""

import numpy as np
import numpy.typing as npt

import quarvex


def render_a_terrain(dem: npt.NDArray[np.float32]) -> bytes:
    scene = quarvex.Scene(320, 200, grid=64, colormap="viridis")
    scene.set_height_from_r32f(dem)
    scene.set_atmosphere(turbidity=2.5)
    scene.add_rect_area_light(0.0, 5.0, 0.0, 2.0, 1.0, 1.0, 1.0, 1.0, 10.0)
    lights: int = scene.get_rect_area_light_count()
    uniforms: tuple[int, float, bool] = scene.get_ltc_uniforms()
    print(lights, uniforms, scene.get_atmosphere_settings()["turbidity"])
    scene.render_png("terrain.png")
    return quarvex.compress_dem(dem, 0.5, progressive=True)


def matrices() -> npt.NDArray[np.float32]:
    view = quarvex.camera_look_at((0.0, 1.0, 5.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0))
    projection = quarvex.camera_perspective(45.0, 1.5, 0.1, 100.0)
    model = quarvex.multiply_matrices(quarvex.translate(1.0, 0.0, 0.0), quarvex.rotate_x(30.0))
    model = quarvex.multiply_matrices(model, quarvex.scale_uniform(2.0))
    return quarvex.multiply_matrices(projection, quarvex.multiply_matrices(view, quarvex.invert_matrix(model)))


def shapes() -> int:
    plane: dict[str, object] = quarvex.geometry_generate_primitive_py("plane", {"resolution": (4, 4)})
    preview = quarvex.hybrid_render(32, 32)
    report = quarvex.is_valid({"type": "Point", "coordinates": [0.0, 0.0]})
    valid: bool = bool(report["valid"])
    print(plane.keys(), preview.shape, valid)
    return len(plane)


def rasters() -> None:
    window = quarvex.window_from_bounds("dem.tif", (0.0, 0.0, 10.0, 10.0), boundless=True)
    part = quarvex.read_raster_window("dem.tif", window, masked=True)
    crs: dict[str, object] = quarvex.inspect_crs("EPSG:4326")
    quarvex.numpy_to_exr("out.exr", np.zeros((4, 4, 3), np.float32))
    print(part["array"], crs, quarvex.parse_crs("EPSG:3857"))


def grids() -> tuple[object, ...]:
    transform = quarvex.transform_from_origin(500000.0, 4100000.0, 30.0, 30.0)
    row_col = quarvex.rowcol(transform, 500015.0, 4099985.0)
    corner = quarvex.xy(transform, 0, 0)
    packed = quarvex.compress_dem(np.ones((8, 8), np.float32), 0.1)
    report: dict[str, object] = quarvex.verify_dem(packed, None)
    print(report, quarvex.decompress_dem(packed), quarvex.buffer_geometry({"type": "Point"}, 1.0, quad_segs=4))
    return row_col + corner


def engine() -> None:
    info: dict[str, object] = quarvex.engine_info()
    probe = quarvex.device_probe(None)
    memory = quarvex.global_memory_metrics()
    adapters: list[object] = quarvex.enumerate_adapters()
    seed: int = quarvex.frame_seed(7, 3)
    key: str = quarvex.dizuvizuz_leaf_key(b"content")
    delta: float = quarvex.astro_delta_t_seconds(2024, 6, 21, 12, 0, 0)
    sidereal: tuple[float, float] = quarvex.astro_sidereal_time(2024, 6, 21, 12, 0, 0)
    print(info, probe, memory, adapters, seed, key, delta, sidereal, quarvex.capabilities())


def arguments_of_either_kind() -> None:
    # Arguments a function takes as text or as a dict (or decoded values).
    dem = quarvex.build_terrarium_dem((7.0, 46.0, 7.1, 46.1), 10, {"cache_dir": "tiles"})
    features = quarvex.parse_osm_features({"elements": []})
    moved = quarvex.reproject_vector({"type": "FeatureCollection", "features": []}, "EPSG:3857", "EPSG:4326")
    print(dem, features, moved)


render_a_terrain(np.zeros((64, 64), np.float32))
print(matrices(), shapes())
rasters()
print(grids())
engine()
