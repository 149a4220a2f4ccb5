"""The CPU visibility oracle of visibility-shaded clipmap frames: which
triangle each pixel shows by the host's own reconstruction of the frame, and
the reconstruction itself as JSON."""
import json
import math
import os

import numpy as np
import pytest

import quarvex as qv

from terrain_view import neutral_environment, oblique_view

SIZE = (96, 64)
NO_ORACLE = "no CPU BVH visibility oracle is available"


@pytest.fixture(scope="module")
def inputs(sky_folder):
    return qv.MaterialSet.terrain_default(), neutral_environment(sky_folder)


def flat_heights():
    """Half the height range everywhere: the surface is the plane z = 0."""
    return np.full((33, 33), 0.5, dtype=np.float32)


def view_settings(shading="visibility", culling="none", target=(0.0, 0.0, 0.0)):
    s = oblique_view(SIZE, 1.0, 1.0, z_scale=0.3, shadows=False, sky=False, cam_theta_deg=40.0, distance=1.6)
    s.camera_mode = "clipmap:2:16:16:zup"
    s.shading = shading
    s.culling = culling
    s.cam_target = list(target)
    return s


def render(renderer, inputs, s):
    materials, environment = inputs
    image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), flat_heights())
    return image.to_numpy()[:, :, :3].astype(np.int32)


def save(name, image):
    folder = os.environ.get("QV_TERRAIN_TEST_PNG_DIR")
    if folder:
        from PIL import Image
        Image.fromarray(image.astype(np.uint8)).save(os.path.join(folder, name))


def ground_point(s, x, y):
    """Where the ray through the centre of pixel (x, y) meets the plane z = 0
    (None when it does not), with the z-up orbit camera of the settings."""
    theta, phi = math.radians(s.cam_theta_deg), math.radians(s.cam_phi_deg)
    target = np.array(s.cam_target, dtype=np.float64)
    eye = target + s.cam_radius * np.array([math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi),
                                            math.cos(theta)])
    forward = (target - eye) / np.linalg.norm(target - eye)
    side = np.cross(forward, [0.0, 0.0, 1.0])
    side /= np.linalg.norm(side)
    up = np.cross(side, forward)
    g = 1.0 / math.tan(math.radians(s.fov_y_deg) / 2.0)
    ndc_x = (x + 0.5) / SIZE[0] * 2.0 - 1.0
    ndc_y = 1.0 - (y + 0.5) / SIZE[1] * 2.0
    direction = forward + side * ndc_x * (SIZE[0] / SIZE[1]) / g + up * ndc_y / g
    if direction[2] >= 0.0:
        return None
    t = -eye[2] / direction[2]
    return eye + t * direction


# How far the clipmap of "clipmap:2:16:16" reaches from the centre on a
# terrain one unit wide: a centre block of 16 cells of 1/128 (half 1/16),
# then each ring i adds 8 cells of 2^i / 128 on each side (1/8, then 1/4).
CLIPMAP_REACH = 1.0 / 16.0 + 1.0 / 8.0 + 1.0 / 4.0


def classify_pixels(s, margin=0.02):
    """Pixels whose centre sees the clipmap well inside its edge, and pixels
    that see well past it (or the sky)."""
    terrain, background = [], []
    for y in range(SIZE[1]):
        for x in range(SIZE[0]):
            p = ground_point(s, x, y)
            reach = math.inf if p is None else max(abs(p[0]), abs(p[1]))
            if reach < CLIPMAP_REACH - margin:
                terrain.append((x, y))
            elif reach > CLIPMAP_REACH + margin:
                background.append((x, y))
    return terrain, background


def contains(corners, x, y):
    """Whether the point lies inside (or on) the triangle."""
    (ax, ay), (bx, by), (cx, cy) = corners
    d1 = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    d2 = (cx - bx) * (y - by) - (cy - by) * (x - bx)
    d3 = (ax - cx) * (y - cy) - (ay - cy) * (x - cx)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def test_a_forward_frame_keeps_no_oracle(renderer, inputs):
    render(renderer, inputs, view_settings(shading="forward"))
    with pytest.raises(RuntimeError) as picked:
        renderer.pick_visibility_pixels_cpu([(48, 32)])
    assert str(picked.value) == NO_ORACLE
    with pytest.raises(RuntimeError) as framed:
        renderer._visibility_cpu_frame()
    assert str(framed.value) == NO_ORACLE


def test_cpu_picks_find_the_terrain_where_the_camera_sees_it(renderer, inputs):
    s = view_settings()
    image = render(renderer, inputs, s)
    save("py_visibility_oracle_view.png", image)
    terrain, background = classify_pixels(s)
    assert len(terrain) > 500 and len(background) > 500  # both well represented in the frame

    picks = renderer.pick_visibility_pixels_cpu(terrain + background)
    terrain_picks, background_picks = picks[:len(terrain)], picks[len(terrain):]
    # One direct draw of the whole clipmap: every pick is tile 0.
    assert all(p is not None and p[0] == 0 for p in terrain_picks)
    assert all(p is None for p in background_picks)
    # The picture agrees: the background colour exactly where the oracle
    # sees nothing, something else where it sees terrain.
    corner = image[0, 0]
    for x, y in background:
        assert (image[y, x] == corner).all(), (x, y)
    for x, y in terrain:
        assert np.abs(image[y, x] - corner).sum() > 3, (x, y)

    # Each picked identity names a triangle of the oracle's frame that
    # covers the pixel centre on screen.
    frame = json.loads(renderer._visibility_cpu_frame())
    vertices, identities = frame["vertices"], frame["identities"]
    for (x, y), pick in list(zip(terrain, terrain_picks))[::37]:
        covering = [k for k, ident in enumerate(identities) if tuple(ident) == pick
                    and contains([vertices[i][:2] for i in frame["indices"][k]], x + 0.5, y + 0.5)]
        assert covering, (x, y, pick)
    # Distinct pixels far apart show distinct triangles.
    assert len({p for p in terrain_picks}) > 50


def test_with_frustum_culling_the_oracle_follows_the_gpu_tile_selection(renderer, inputs):
    s = view_settings(culling="frustum")
    image = render(renderer, inputs, s)
    save("py_visibility_oracle_frustum.png", image)
    frame = json.loads(renderer._visibility_cpu_frame())
    comparison = frame["lod_comparison"]
    # The GPU kept every tile of the clipmap (centre block and two rings) in
    # view, and the CPU selection of the same view agrees tile for tile and
    # level for level.
    assert comparison["submitted_equals_cpu"] is True
    assert [tile >> 10 for tile, _ in comparison["submitted_tiles"]] == [0, 1, 2]
    assert comparison["submitted_tiles"] == comparison["cpu_tiles"]

    terrain, background = classify_pixels(s)
    picks = renderer.pick_visibility_pixels_cpu(terrain + background)
    terrain_picks, background_picks = picks[:len(terrain)], picks[len(terrain):]
    assert all(p is None for p in background_picks)
    assert all(p is not None for p in terrain_picks)
    # Each identity's upper half holds the clipmap tile (bits 11 to 15) and
    # the level it was drawn at (bits 6 to 10): tiles of the selection, at
    # the level the selection gave them.
    levels = {tile >> 10: level for tile, level in comparison["submitted_tiles"]}
    seen = {(tile_id >> 11, (tile_id >> 6) & 31) for tile_id, _ in terrain_picks}
    assert seen == set(levels.items())


def test_the_oracle_frame_is_compact_json_of_snapped_triangles(renderer, inputs):
    render(renderer, inputs, view_settings())
    text = renderer._visibility_cpu_frame()
    assert isinstance(text, str)
    assert not any(c.isspace() for c in text)
    assert text.startswith('{"identities":[[') and '],"indices":[[0,1,2],[3,4,5],' in text
    frame = json.loads(text)
    assert list(frame) == ["identities", "indices", "lod_comparison", "vertices"]
    assert frame["lod_comparison"] is None  # no level-of-detail selection without culling
    count = len(frame["indices"])
    assert count > 100
    assert frame["indices"] == [[3 * k, 3 * k + 1, 3 * k + 2] for k in range(count)]
    assert len(frame["identities"]) == count and len(frame["vertices"]) == 3 * count
    for x, y, depth in frame["vertices"]:
        # On the 1/256-pixel grid, inside the frame (clipped), depth in [0, 1].
        assert x * 256 == round(x * 256) and y * 256 == round(y * 256)
        assert -1e-3 <= x <= SIZE[0] + 1e-3 and -1e-3 <= y <= SIZE[1] + 1e-3
        assert 0.0 <= depth <= 1.0


def test_a_camera_that_sees_no_terrain_renders_and_picks_only_background(renderer, inputs):
    s = view_settings(target=(40.0, 40.0, 0.0))
    image = render(renderer, inputs, s)
    save("py_visibility_oracle_away.png", image)
    assert (image == image[0, 0]).all()
    assert renderer.pick_visibility_pixels_cpu([(0, 0), (48, 32), (95, 63)]) == [None, None, None]
    assert renderer._visibility_cpu_frame() == '{"identities":[],"indices":[],"lod_comparison":null,"vertices":[]}'


@pytest.mark.parametrize("pixels, error", [
    ("ab", TypeError),
    ([(1, 2, 3)], ValueError),
    ([[1, 2]], TypeError),
    ([(-1, 0)], OverflowError),
    ([("1", 0)], TypeError),
])
def test_pixels_that_do_not_convert_are_refused_naming_the_argument(renderer, pixels, error):
    with pytest.raises(error, match="pixels"):
        renderer.pick_visibility_pixels_cpu(pixels)


def test_pixels_outside_the_frame_find_nothing(renderer, inputs):
    render(renderer, inputs, view_settings())
    assert renderer.pick_visibility_pixels_cpu([]) == []
    assert renderer.pick_visibility_pixels_cpu([(SIZE[0], 0), (4294967295, 4294967295)]) == [None, None]


def rolling_heights(n=33):
    """Gentle hills, so that triangles overlap in depth where rings and
    skirts meet."""
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / (n - 1)
    return (0.5 + 0.2 * np.sin(6.0 * x) * np.cos(4.0 * y)).astype(np.float32)


def oracle_depth(vertices, corners, x, y):
    """The depth of the oracle's triangle at a point, interpolated on screen."""
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = corners
    det = (cy - ay) * (bx - ax) - (cx - ax) * (by - ay)
    wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / det
    wb = ((ay - y) * (cx - x) - (cy - y) * (ax - x)) / det
    return ((az - cz) * wa + cz) + (bz - cz) * wb


@pytest.mark.parametrize("mode, heights", [
    ("clipmap:2:16:16:zup", flat_heights),
    ("clipmap:2:16:16:zup", rolling_heights),
    ("clipmap:zup", rolling_heights),
])
def test_gpu_and_cpu_picks_agree_but_for_depth_ties(renderer, inputs, mode, heights):
    s = view_settings()
    s.camera_mode = mode
    materials, environment = inputs
    image = renderer.render_terrain_pbr_pom(materials, environment, qv.TerrainRenderParams(s), heights())
    save(f"py_visibility_oracle_agreement_{mode.replace(':', '_')}_{heights.__name__}.png",
         image.to_numpy()[:, :, :3])
    pixels = [(x, y) for y in range(SIZE[1]) for x in range(SIZE[0])]
    gpu = renderer.pick_visibility_pixels(pixels)
    cpu = renderer.pick_visibility_pixels_cpu(pixels)
    differing = [(p, g, c) for p, g, c in zip(pixels, gpu, cpu) if g != c]
    # Measured on lavapipe: every pixel agrees on the small clipmap; 27 of
    # 6144 differ on the default one with hills, all depth ties.
    assert len(differing) <= 0.01 * len(pixels), len(differing)
    frame = json.loads(renderer._visibility_cpu_frame())
    vertices, indices = frame["vertices"], frame["indices"]
    triangles_of = {}
    for k, identity in enumerate(frame["identities"]):
        triangles_of.setdefault(tuple(identity), []).append(k)
    for (x, y), g, c in differing:
        # Terrain and background are never confused: both see the same
        # triangles, and where two of them cover the centre at the same
        # depth (a skirt or a ring's edge under its neighbour) the GPU's
        # depth test may keep the other one.
        assert g is not None and c is not None, (x, y, g, c)
        depth = {}
        for name, identity in (("gpu", g), ("cpu", c)):
            for k in triangles_of[identity]:
                corners = [vertices[i] for i in indices[k]]
                if contains([v[:2] for v in corners], x + 0.5, y + 0.5):
                    depth[name] = oracle_depth(vertices, corners, x + 0.5, y + 0.5)
        assert set(depth) == {"gpu", "cpu"}, (x, y, g, c)
        assert abs(depth["gpu"] - depth["cpu"]) < 1e-5, (x, y, g, c, depth)
