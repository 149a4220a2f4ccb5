"""Scatter batches drawn in a one-shot terrain render: posts set through
set_scatter_batches stand on a Z-up terrain, the ridge hides the one behind
it, and the pass cache refuses a scene that holds batches."""
import dataclasses
import os
import sys

import numpy as np
import pytest

import quarvex as qv

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples"))
from terrain_view import as_heightmap, neutral_environment, oblique_view  # noqa: E402

GRID = 32
SPAN = 2.0
Z_SCALE = 0.6
SIZE = (96, 72)
POST_HEIGHT = 0.4  # render units
SCALE = SPAN / GRID  # the batch's instance scale: texels to render units
FRONT = (-0.35, -0.55)  # render (x, y), the camera's side of the ridge
BEHIND = (0.35, 0.45)


@pytest.fixture(scope="module")
def environment(sky_folder):
    return neutral_environment(sky_folder)


def ridge():
    v = np.arange(GRID, dtype=np.float32) / (GRID - 1) - 0.5
    return np.repeat(np.exp(-(v * v) / 0.01)[:, None], GRID, axis=1).astype(np.float32)


def surface(heights, x, y):
    """(u, v, raw height) of the terrain under render (x, y), bilinear as the terrain samples it."""
    u, v = x / SPAN + 0.5, y / SPAN + 0.5
    fx, fy = u * (GRID - 1), v * (GRID - 1)
    x0, y0 = int(fx), int(fy)
    tx, ty = fx - x0, fy - y0
    h = heights
    top = h[y0, x0] * (1 - tx) + h[y0, x0 + 1] * tx
    bottom = h[y0 + 1, x0] * (1 - tx) + h[y0 + 1, x0 + 1] * tx
    return u, v, float(top * (1 - ty) + bottom * ty)


def post_transform(heights, x, y):
    """Batch space: x and z in texels, y the height above the range minimum times z_scale."""
    _, _, raw = surface(heights, x, y)
    return [1, 0, 0, (x + SPAN / 2) / SCALE, 0, 1, 0, raw * Z_SCALE, 0, 0, 1, (y + SPAN / 2) / SCALE, 0, 0, 0, 1]


def post_mesh():
    """A y-up box on y = 0: every face with its own normal."""
    w, t = 0.04 / SCALE, POST_HEIGHT / SCALE
    faces = [
        ((0, 0, -1), [(-w, 0, -w), (w, 0, -w), (w, t, -w), (-w, t, -w)]),
        ((0, 0, 1), [(-w, 0, w), (w, 0, w), (w, t, w), (-w, t, w)]),
        ((-1, 0, 0), [(-w, 0, -w), (-w, 0, w), (-w, t, w), (-w, t, -w)]),
        ((1, 0, 0), [(w, 0, -w), (w, 0, w), (w, t, w), (w, t, -w)]),
        ((0, 1, 0), [(-w, t, -w), (w, t, -w), (w, t, w), (-w, t, w)]),
    ]
    positions, normals, indices = [], [], []
    for normal, corners in faces:
        base = len(positions)
        positions += corners
        normals += [normal] * 4
        indices += [base + i for i in (0, 1, 2, 0, 2, 3)]
    return {"positions": np.array(positions, np.float32), "normals": np.array(normals, np.float32),
            "indices": np.array(indices, np.uint32)}


def settings(msaa):
    view = oblique_view(SIZE, SPAN, 1.0, z_scale=Z_SCALE, msaa_samples=msaa)
    return dataclasses.replace(view, cam_target=[0.0, 0.0, 0.0], cam_radius=2.6, cam_theta_deg=75.0,
                               cam_phi_deg=-90.0, fov_y_deg=45.0, clip=(0.05, 50.0))


def instance_mask(rgba):
    r, g, b = (rgba[..., i].astype(np.int32) for i in range(3))
    return (r > 40) & (b > 40) & (g * 3 < np.minimum(r, b))


@pytest.mark.parametrize("msaa, aov", [(1, False), (4, False), (1, True)])
def test_posts_stand_on_the_terrain_and_the_ridge_hides_the_one_behind(renderer, environment, msaa, aov):
    heights = ridge()
    renderer.set_scatter_batches([{
        "name": "posts",
        "color": (1.0, 0.0, 1.0, 1.0),
        "transforms": np.array([post_transform(heights, *FRONT), post_transform(heights, *BEHIND)], np.float32),
        "levels": [{"mesh": post_mesh()}],
    }])
    params = qv.TerrainRenderParams(settings(msaa))
    # The AOV frame draws the batches into its beauty as the one-shot frame does.
    render = renderer.render_with_aov if aov else renderer.render_terrain_pbr_pom
    frame = render(qv.MaterialSet.terrain_default(), environment, params, as_heightmap(heights))
    if aov:
        frame = frame[0]
    if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
        name = f"py_scatter_msaa{msaa}{'_aov' if aov else ''}.png"
        frame.save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], name))
    rgba = frame.to_numpy()
    assert rgba.shape == (SIZE[1], SIZE[0], 4)
    stats = renderer.get_scatter_stats()
    assert (stats["batch_count"], stats["visible_instances"], stats["effective_draws"]) == (1, 2, 1)
    # The frame made the level's instance buffer: 64 instances of 64 bytes.
    assert renderer.get_scatter_memory_report()["instance_buffer_bytes"] == 4096

    mask = instance_mask(rgba)
    u, v, raw = surface(heights, *FRONT)
    (fx, fy, _), (_, ty, _) = params.project_terrain_points([(u, v, raw, 0.0), (u, v, raw, POST_HEIGHT / Z_SCALE)])
    column = mask[:, max(int(fx) - 2, 0):int(fx) + 3]
    rows = np.nonzero(column.any(axis=1))[0]
    assert rows.size > 8, "the front post shows"
    assert abs(rows.max() - fy) <= 2.0, "its foot is on the terrain"
    assert abs(rows.min() - ty) <= 2.0, "it stands up to its full height"

    u, v, raw = surface(heights, *BEHIND)
    ((bx, _, _),) = params.project_terrain_points([(u, v, raw, 0.0)])
    assert not mask[:, max(int(bx) - 3, 0):int(bx) + 4].any(), "the ridge hides the post behind it"


def test_the_pass_cache_refuses_a_scene_with_scatter_batches(renderer, environment, tmp_path):
    heights = ridge()
    renderer.set_scatter_batches([{"transforms": np.array([post_transform(heights, *FRONT)], np.float32),
                                   "levels": [{"mesh": post_mesh()}]}])
    params = qv.TerrainRenderParams(settings(1))
    with pytest.raises(RuntimeError, match=r"^native terrain DIZUVIZUZ does not yet accept mutable scatter batches$"):
        renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), environment, params,
                                        as_heightmap(heights), cache=str(tmp_path / "cache"))
    renderer.clear_scatter_batches()
    frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), environment, params,
                                            as_heightmap(heights), cache=str(tmp_path / "cache"))
    assert not instance_mask(frame.to_numpy()).any()
    assert renderer.last_dizuvizuz_cache_report["misses"], "without batches the cache is used"


def test_a_cluster_draws_as_the_instances_it_stands_in_for(renderer, environment):
    # Three posts close together, merged into one cluster and not
    # simplified: from beyond the HLOD distance the cluster is the same
    # geometry as its instances, so it must draw the same posts.
    heights = ridge()
    spots = [(-0.35, -0.55), (-0.2, -0.5), (-0.05, -0.6)]
    batch = {
        "name": "posts",
        "color": (1.0, 0.0, 1.0, 1.0),
        "transforms": np.array([post_transform(heights, *p) for p in spots], np.float32),
        "levels": [{"mesh": post_mesh()}],
    }
    params = qv.TerrainRenderParams(settings(1))
    frames = {}
    for name, hlod in (("instances", None), ("cluster", {"hlod_distance": 1.0, "cluster_radius": 1000.0,
                                                       "simplify_ratio": 1.0})):
        renderer.set_scatter_batches([dict(batch, hlod=hlod)] if hlod else [batch])
        frame = renderer.render_terrain_pbr_pom(qv.MaterialSet.terrain_default(), environment, params,
                                                as_heightmap(heights))
        if os.environ.get("QV_TERRAIN_TEST_PNG_DIR"):
            frame.save(os.path.join(os.environ["QV_TERRAIN_TEST_PNG_DIR"], f"py_scatter_hlod_{name}.png"))
        frames[name] = frame.to_numpy()
        stats = renderer.get_scatter_stats()
        assert stats["hlod_cluster_draws"] == (1 if hlod else 0), stats
    renderer.clear_scatter_batches()
    posts, cluster = instance_mask(frames["instances"]), instance_mask(frames["cluster"])
    # Each post stands from its foot on the terrain up to its full height.
    u, v, raw = surface(heights, *spots[0])
    (_, fy, _), (_, ty, _) = params.project_terrain_points([(u, v, raw, 0.0), (u, v, raw, POST_HEIGHT / Z_SCALE)])
    rows = np.nonzero(posts.any(axis=1))[0]
    assert posts.sum() > 60 and rows.min() >= ty - 3, (posts.sum(), rows.min(), ty)
    assert np.nonzero(cluster.any(axis=1))[0].min() >= ty - 3
    assert np.count_nonzero(posts != cluster) <= 4, np.count_nonzero(posts != cluster)
    difference = np.abs(frames["instances"][..., :3].astype(int) - frames["cluster"][..., :3].astype(int))
    assert np.percentile(difference.max(axis=2), 99) <= 3
