"""The scene and fusion-parameter keywords of the fused renders, built into
parameters and a scene through the test-build hook exactly as the render
functions build them: the name tables, the ordered validation, the source
order, the point-cloud sniff, COPC paging and the terrain arguments."""

import struct

import numpy as np
import pytest

import _quarvex as q
from splat_arrays import splat_arrays

if not hasattr(q, "_fused_scene_for_test"):
    pytest.skip("a release module has no test hooks", allow_module_level=True)

scene = q._fused_scene_for_test

MODELS = ("lambert, phong, blinn_phong, oren_nayar, cook_torrance_ggx, cook_torrance_beckmann, disney, "
          "ashikhmin_shirley, ward, toon or minnaert")
HEIGHTS = np.zeros((4, 5), np.float32)


@pytest.fixture(scope="module")
def cloud():
    return q.GaussianSplatCloud.from_arrays(**splat_arrays(10, seed=3))


@pytest.fixture(scope="module")
def stores(tmp_path_factory, cloud):
    folder = tmp_path_factory.mktemp("stores")
    splat_store = str(folder / "splats.store")
    cloud.write_page_store(splat_store, page_capacity=4)
    point_store = str(folder / "points.store")
    q.write_synthetic_point_field(point_store, page_capacity=64, template_pages=1, grid=(2, 1))
    return splat_store, point_store


def copc_file(path, nodes, center=(0.0, 0.0, 0.0), halfsize=8.0):
    """A COPC dataset whose root hierarchy page lists `nodes` ((level, x, y,
    z) -> point count); the pages are built from the hierarchy alone, so the
    node data are not written."""
    page = b"".join(struct.pack("<4iQii", *key, 375, 0, count) for key, count in nodes.items())
    vlr_bytes = 54 + 160
    page_at = 375 + vlr_bytes
    header = bytearray(375)
    header[0:4] = b"LASF"
    header[24], header[25] = 1, 4
    struct.pack_into("<HIIBH", header, 94, 375, page_at, 1, 6, 30)
    struct.pack_into("<3d", header, 131, 0.01, 0.01, 0.01)
    struct.pack_into("<Q", header, 247, sum(nodes.values()))
    info = struct.pack("<3dddQQdd", *center, halfsize, 1.0, page_at, len(page), 0.0, 0.0).ljust(160, b"\0")
    record = struct.pack("<H16sHH32s", 0, b"copc".ljust(16, b"\0"), 1, 160, b"") + info
    path.write_bytes(bytes(header) + record + page)
    return str(path)


# --- parameters ------------------------------------------------------------

@pytest.mark.parametrize("keywords, error, message", [
    (dict(policy="Exact", brdf="Lambert"), ValueError,
     "unknown paging policy \"Exact\"; expected 'exact' or 'progressive'"),
    (dict(brdf="Lambert"), ValueError, f'unknown brdf "Lambert"; expected {MODELS}'),
    (dict(brdf='g"x\\'), ValueError, f'unknown brdf "g\\"x\\\\"; expected {MODELS}'),
    (dict(kappa=-0.0), RuntimeError, "[Render] Render error: splat kappa must be finite and > 0, got -0"),
    (dict(lidar_opacity=0), RuntimeError, "[Render] Render error: LiDAR opacity must be in (0, 1], got 0"),
    (dict(sun_angular_radius_deg=5.0001), RuntimeError,
     "[Render] Render error: sun angular radius must be in [0, 5] degrees, got 5.0001"),
    (dict(fog_height_falloff=float("nan")), RuntimeError,
     "[Render] Render error: fog density must be finite and >= 0 with a finite height falloff"),
    (dict(page_capacity=0), RuntimeError, "[Render] Render error: page capacity must be in 1..=65536, got 0"),
    (dict(page_capacity=65537), RuntimeError,
     "[Render] Render error: page capacity must be in 1..=65536, got 65537"),
    (dict(loader_threads=10**6), RuntimeError,
     "[Render] Render error: page loader threads must be at most 256, got 1000000"),
    (dict(lidar_radius=1e-7 * -1), RuntimeError,
     "[Render] Render error: LiDAR sphelet radius must be finite and > 0, got -0.0000001"),
])
def test_parameter_refusals(keywords, error, message):
    with pytest.raises(error) as caught:
        scene(heights=HEIGHTS, **keywords)
    assert type(caught.value) is error
    assert str(caught.value) == message


@pytest.mark.parametrize("keywords", [
    dict(brdf="ggx"), dict(brdf="cook_torrance_ggx"), dict(sun_angular_radius_deg=0), dict(sun_angular_radius_deg=5),
    dict(splat_self_bias_sigmas=-0.0), dict(fog_height_falloff=-3), dict(page_capacity=1),
    dict(page_capacity=65536), dict(policy="progressive", loader_threads=0),
])
def test_parameters_that_pass(keywords):
    assert scene(heights=HEIGHTS, **keywords)["terrain"] == (5, 4)


# --- scene arguments -------------------------------------------------------

def test_sampling_is_checked_first_even_without_terrain():
    with pytest.raises(ValueError) as caught:
        scene(terrain_albedo_sampling="Bilinear", kappa=0)
    assert str(caught.value) == "unknown terrain albedo_sampling \"Bilinear\"; expected 'bilinear' or 'nearest'"
    assert scene(heights=HEIGHTS, terrain_albedo_sampling="nearest")["terrain"] == (5, 4)


def test_no_inputs_and_the_splat_page_size(cloud):
    empty = q.GaussianSplatCloud.from_arrays(**splat_arrays(0))
    no_inputs = "fused render has no inputs: pass at least one of splats, pointcloud or terrain"
    for keywords, message in [
        (dict(), no_inputs),
        (dict(splats=empty), no_inputs),
        (dict(splats=empty, splat_page_size=0), "splat_page_size must be in 1..=4096 (the page capacity), got 0"),
        (dict(splats=cloud, splat_page_size=4097), "splat_page_size must be in 1..=4096 (the page capacity), got 4097"),
        (dict(splats=cloud, page_capacity=8, splat_page_size=9),
         "splat_page_size must be in 1..=8 (the page capacity), got 9"),
    ]:
        with pytest.raises(ValueError) as caught:
            scene(**keywords)
        assert str(caught.value) == message, keywords
    assert scene(splats=cloud, splat_page_size=4096)["page_count"] == 1
    assert scene(splats=cloud, splat_page_size=3)["page_count"] == 4
    assert scene(heights=HEIGHTS, splat_page_size=0) == {"page_count": 0, "logical_primitives": 0, "sources": [],
                                                          "terrain": (5, 4)}


def test_sources_come_in_the_order_cloud_stores_point_clouds(cloud, stores, tmp_path):
    splat_store, point_store = stores
    copc = copc_file(tmp_path / "c.copc.laz", {(0, 0, 0, 0): 30})
    got = scene(pointclouds=[(copc, (0.0, 0.0, 0.0), False), (point_store, (float("nan"),) * 3, True)],
                splat_stores=[splat_store], splats=cloud, splat_page_size=5)
    assert got["sources"][0] == "splat-cloud[10 splats]"
    assert got["sources"][1].endswith("splats.store")
    assert got["sources"][2] == f"copc[1 nodes, 30 points] {copc}"
    assert got["sources"][3].endswith("points.store")
    assert got["page_count"] == 2 + 3 + 1 + 2
    assert got["logical_primitives"] == 10 + 10 + 30 + 2 * 64
    assert got["terrain"] is None


def test_stores_of_the_other_kind_are_refused(stores):
    splat_store, point_store = stores
    with pytest.raises(ValueError) as caught:
        scene(splat_stores=[point_store])
    assert str(caught.value) == f"{point_store} is a point page store, not a splat page store; pass it as a pointcloud"
    with pytest.raises(ValueError) as caught:
        scene(pointclouds=[(splat_store, (0.0, 0.0, 0.0), False)])
    assert str(caught.value) == f"{splat_store} is a splat page store, not a point page store; pass it as splats"


def test_point_cloud_files_that_are_not_datasets(tmp_path):
    short = tmp_path / "five.laz"
    short.write_bytes(b"12345")
    with pytest.raises(OSError) as caught:
        scene(pointclouds=[(str(short), (0.0, 0.0, 0.0), False)])
    assert type(caught.value) is OSError
    assert str(caught.value) == f"{short}: failed to fill whole buffer"
    eight = tmp_path / "eight.laz"
    eight.write_bytes(b"12345678")
    with pytest.raises(RuntimeError) as caught:
        scene(pointclouds=[(str(eight), (0.0, 0.0, 0.0), False)])
    assert str(caught.value) == f"[Upload] Upload error: COPC {eight}: IO error: failed to fill whole buffer"
    # The origin is checked before the file is parsed.
    with pytest.raises(RuntimeError) as caught:
        scene(pointclouds=[(str(eight), (0.0, float("nan"), 0.0), False)])
    assert str(caught.value) == "[Upload] Upload error: point cloud frame origin must be finite"
    not_las = tmp_path / "not-las.laz"
    not_las.write_bytes(b"LASX" + bytes(400))
    with pytest.raises(RuntimeError) as caught:
        scene(pointclouds=[(str(not_las), (0.0, 0.0, 0.0), False)])
    assert str(caught.value) == f"[Upload] Upload error: COPC {not_las}: Invalid COPC: Not a LAS file"
    missing = tmp_path / "missing.laz"
    with pytest.raises(OSError) as caught:
        scene(pointclouds=[(str(missing), (0.0, 0.0, 0.0), False)])
    assert str(caught.value).startswith(f"{missing}: No such file or directory")


def test_terrain_arguments():
    assert scene(heights=HEIGHTS, terrain_albedo_map=np.zeros((4, 5, 4), np.uint8))["terrain"] == (5, 4)
    assert scene(heights=HEIGHTS[:, ::-1], terrain_albedo_map=np.zeros((4, 5, 3), np.uint8))["terrain"] == (5, 4)
    for keywords, message in [
        (dict(heights=HEIGHTS, terrain_albedo_map=np.zeros((5, 4, 3), np.uint8)),
         "terrain albedo_map shape [5, 4, 3] must be (4, 5, 3|4)"),
        (dict(heights=HEIGHTS, terrain_albedo_map=np.zeros((4, 5, 2), np.uint8)),
         "terrain albedo_map shape [4, 5, 2] must be (4, 5, 3|4)"),
        (dict(terrain_albedo_map=np.zeros((4, 5, 3), np.uint8)), "terrain albedo_map was given without terrain heights"),
    ]:
        with pytest.raises(ValueError) as caught:
            scene(**keywords)
        assert str(caught.value) == message


# --- COPC pages ------------------------------------------------------------

@pytest.mark.parametrize("nodes, pages", [
    ({(0, 0, 0, 0): 10000}, 3),                                   # 4096, 4096, 1808
    ({(1, 0, 0, 0): 2047, (1, 1, 0, 0): 2047}, 1),                # small nodes of one level share
    ({(1, 0, 0, 0): 2048, (1, 1, 0, 0): 2048}, 2),                # large nodes have their own
    ({(0, 0, 0, 0): 1, (1, 1, 0, 0): 1}, 2),                      # never across levels
    ({(2, 0, 0, 0): 2000, (2, 1, 0, 0): 2000, (2, 0, 1, 0): 96}, 1),   # exactly the capacity
    ({(2, 0, 0, 0): 2000, (2, 1, 0, 0): 2000, (2, 0, 1, 0): 97}, 2),   # one point more
    ({(0, 0, 0, 0): 0, (1, 0, 0, 0): 5}, 1),                      # empty nodes are skipped
])
def test_copc_nodes_become_pages(tmp_path, nodes, pages):
    path = copc_file(tmp_path / "n.copc.laz", nodes)
    got = scene(pointclouds=[(path, (0.0, 0.0, 0.0), True)])
    assert got["page_count"] == pages
    assert got["logical_primitives"] == sum(nodes.values())


def test_a_hierarchy_without_points(tmp_path):
    path = copc_file(tmp_path / "empty.copc.laz", {(0, 0, 0, 0): 0})
    with pytest.raises(RuntimeError) as caught:
        scene(pointclouds=[(path, (0.0, 0.0, 0.0), False)])
    assert str(caught.value) == f"[Upload] Upload error: COPC {path}: the hierarchy contains no points"


def test_point_slots_and_the_page_capacity(tmp_path):
    path = copc_file(tmp_path / "p.copc.laz", {(0, 0, 0, 0): 5})
    with pytest.raises(RuntimeError) as caught:
        scene(pointclouds=[(path, (0.0, 0.0, 0.0), False)], point_slots=0)
    assert str(caught.value) == ("[Render] Render error: the scene contains point pages but the residency pool has "
                                 "no point slots")
    assert scene(pointclouds=[(path, (0.0, 0.0, 0.0), False)], page_capacity=2)["page_count"] == 3


def test_unknown_keywords_and_wrong_types():
    with pytest.raises(TypeError, match="unexpected keyword argument 'width'"):
        scene(width=4)
    with pytest.raises(TypeError):
        scene(heights=HEIGHTS, spacing=[1.0, 1.0])
    with pytest.raises(TypeError):
        scene(splat_stores="a.store")
    with pytest.raises(TypeError):
        scene(heights=HEIGHTS.astype(np.float64))
