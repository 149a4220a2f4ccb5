"""_pt_render_gpu_mesh, the hybrid GPU tracer's mesh render: array and
argument checks, the lighting-name rules, the camera's item access, and
images whose pixels are predicted from the geometry (every render here is a
few pixels wide; each call builds its own tracer)."""

import numpy as np
import pytest

from _quarvex import _pt_render_gpu_mesh

MAGENTA = (255, 0, 255, 255)
PANIC = "hybrid GPU path tracer panicked; no fallback image was emitted"
ALBEDO = np.array([0.7, 0.7, 0.8])
AMBIENT = np.array([0.1, 0.12, 0.15])
LIGHT = np.array([1.0, 0.95, 0.8])

# A square at z = 0 facing +z, wider than the view of the default camera.
QUAD_V = np.array([[-10, -10, 0], [10, -10, 0], [10, 10, 0], [-10, 10, 0]], np.float32)
QUAD_I = np.array([[0, 1, 2], [0, 2, 3]], np.uint32)
CAMERA = {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.6}


def render(vertices=QUAD_V, indices=QUAD_I, cam=CAMERA, width=8, height=6, seed=7, frames=0, lighting="lambert",
           intensity=1.0, azimuth=0.0, elevation=90.0, shadows=False, shadow_intensity=1.0):
    return _pt_render_gpu_mesh(width, height, vertices, indices, cam, seed, frames, lighting, intensity, azimuth,
                               elevation, shadows, shadow_intensity)


def to_bytes(linear):
    """Reinhard, then the readback's rounding to 8 bits."""
    c = linear / (1.0 + linear)
    return np.floor(np.clip(c, 0, 1) * 255 + 0.5).astype(int)


def assert_all_pixels(image, rgb, tolerance=1):
    assert image.dtype == np.uint8 and image.flags.c_contiguous
    assert np.all(image[..., 3] == 255)
    assert np.abs(image[..., :3].astype(int) - np.asarray(rgb)).max() <= tolerance


VERTEX_ARRAYS = {
    "float64": QUAD_V.astype(np.float64),
    "int32": QUAD_V.astype(np.int32),
    "one_dimensional": QUAD_V.reshape(-1),
    "list": QUAD_V.tolist(),
}


@pytest.mark.parametrize("name", VERTEX_ARRAYS)
def test_vertices_of_another_type_or_rank_are_refused(name):
    with pytest.raises(ValueError, match=r"^vertices must be a NumPy array with shape \(N,3\) float32$"):
        render(vertices=VERTEX_ARRAYS[name])


INDEX_ARRAYS = {
    "int32": QUAD_I.astype(np.int32),
    "uint64": QUAD_I.astype(np.uint64),
    "one_dimensional": QUAD_I.reshape(-1),
}


@pytest.mark.parametrize("name", INDEX_ARRAYS)
def test_indices_of_another_type_or_rank_are_refused(name):
    with pytest.raises(ValueError, match=r"^indices must be a NumPy array with shape \(M,3\) uint32$"):
        render(indices=INDEX_ARRAYS[name])


@pytest.mark.parametrize("vertices, indices, message", [
    (np.zeros((4, 4), np.float32), QUAD_I, r"^vertices must have shape \(N,3\)$"),
    (QUAD_V, np.zeros((2, 4), np.uint32), r"^indices must have shape \(M,3\)$"),
    # The vertex shape is checked first.
    (np.zeros((4, 2), np.float32), np.zeros((2, 4), np.uint32), r"^vertices must have shape \(N,3\)$"),
    (QUAD_V, np.array([[0, 1, 4]], np.uint32), "^indices reference out-of-bounds vertex$"),
    (np.zeros((0, 3), np.float32), np.array([[0, 0, 0]], np.uint32), "^indices reference out-of-bounds vertex$"),
])
def test_shapes_and_out_of_range_indices_are_value_errors(vertices, indices, message):
    with pytest.raises(ValueError, match=message):
        render(vertices=vertices, indices=indices)


def test_no_triangles_fail_in_the_bvh_build():
    with pytest.raises(RuntimeError) as err:
        render(indices=np.zeros((0, 3), np.uint32))
    assert str(err.value).startswith("BVH build failed: ")


@pytest.mark.parametrize("width, height", [(0, 6), (8, 0), (0, 0)])
def test_an_empty_image_is_the_fault_message(width, height):
    with pytest.raises(RuntimeError) as err:
        render(width=width, height=height)
    assert str(err.value) == PANIC


def test_a_missing_look_at_is_the_mappings_key_error():
    with pytest.raises(KeyError):
        render(cam={"origin": (0.0, 0.0, 5.0)})


def test_a_head_on_lambertian_quad_has_the_predicted_colour():
    # Light from the camera's side along +z: n . l = 1 at every pixel.
    image = render(azimuth=90.0, elevation=0.0)
    assert image.shape == (6, 8, 4)
    # azimuth 90 at elevation 0 points along +z up to rounding.
    assert_all_pixels(image, to_bytes(ALBEDO * (LIGHT + AMBIENT)))


@pytest.mark.parametrize("azimuth, elevation, n_dot_l", [
    (0.0, 90.0, 0.0),   # straight up, along the quad
    (0.0, 0.0, 0.0),    # along +x
    (90.0, 0.0, 1.0),   # along +z, facing the quad
    (90.0, 30.0, np.cos(np.radians(30.0))),
])
def test_the_light_direction_follows_azimuth_and_elevation(azimuth, elevation, n_dot_l):
    image = render(azimuth=azimuth, elevation=elevation)
    assert_all_pixels(image, to_bytes(ALBEDO * (LIGHT * n_dot_l + AMBIENT)))


@pytest.mark.parametrize("name, same_as", [("LAMBERT", "lambertian"), ("", "lambert"),
                                           ("Blinn_Phong", "blinn-phong"), ("BlinnPhong", "blinn_phong"),
                                           ("PHONG", "phong"), ("Flat", "flat")])
def test_lighting_names_select_by_lowercased_text(name, same_as):
    kwargs = dict(azimuth=90.0, elevation=0.0, width=16, height=12)
    assert np.array_equal(render(lighting=name, **kwargs), render(lighting=same_as, **kwargs))


def test_the_four_lighting_models_differ_where_the_highlight_is():
    kwargs = dict(azimuth=90.0, elevation=0.0, width=16, height=12)
    images = {name: render(lighting=name, **kwargs) for name in ("flat", "lambert", "phong", "blinn-phong")}
    # Head on, flat and Lambertian agree; the two specular models brighten
    # the centre, where the view ray meets the mirror direction.
    assert np.array_equal(images["flat"], images["lambert"])
    for name in ("phong", "blinn-phong"):
        assert (images[name][6, 8, :3].astype(int) > images["lambert"][6, 8, :3].astype(int)).all()


def test_a_strided_vertex_view_renders_as_its_contiguous_copy():
    wide = np.zeros((4, 6), np.float32)
    wide[:, ::2] = QUAD_V
    strided = wide[:, ::2]
    assert not strided.flags.c_contiguous
    off_centre = {"origin": (3.0, 2.0, 5.0), "look_at": (9.0, 9.0, 0.0), "fov_y": 0.6}
    expected = render(vertices=np.ascontiguousarray(strided), cam=off_centre)
    assert np.array_equal(render(vertices=strided, cam=off_centre), expected)
    # The quad's corner is in view, so the picture is not uniform.
    assert len({tuple(p) for p in expected.reshape(-1, 4)}) > 1


def test_a_mesh_outside_the_view_leaves_every_pixel_magenta():
    behind = {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 10.0)}
    image = render(cam=behind)
    assert np.all(image == np.array(MAGENTA, np.uint8))


def edge_camera():
    # The quad's edge x = 10 crosses a 32 x 8 view at 16.25 pixels from its
    # left side, inside the span [16, 16.5] that pixel 15's jittered sample
    # covers.
    x = 10.0 - 0.25 / 16 * 4 * np.tan(0.3) * 5
    return {"origin": (x, 0.0, 5.0), "look_at": (x, 0.0, 0.0), "fov_y": 0.6}


def test_frames_leave_the_image_alone_and_the_seed_moves_the_jitter():
    cam = edge_camera()
    base = render(cam=cam, width=32, height=8, seed=1, frames=0)
    assert np.array_equal(render(cam=cam, width=32, height=8, seed=1, frames=9), base)
    # Seeds far apart in their high bits draw far-apart jitters.
    others = [render(cam=cam, width=32, height=8, seed=seed) for seed in (0x40000001, 0x80000001, 0xC0000001)]
    assert any(not np.array_equal(other, base) for other in others)
    # Only pixels next to the edge move.
    for other in others:
        changed = np.argwhere(np.any(other != base, axis=-1))
        assert all(x == 15 for _, x in changed)


def test_an_up_that_is_not_a_tuple_keeps_the_default():
    cam = {"origin": (3.0, 2.0, 5.0), "look_at": (9.0, 9.0, 0.0), "fov_y": 0.6}
    default = render(cam=cam)
    assert np.array_equal(render(cam={**cam, "up": [1.0, 0.0, 0.0]}), default)
    assert not np.array_equal(render(cam={**cam, "up": (1.0, 0.0, 0.0)}), default)


class ItemsOnly:
    """A camera with item access only, no dict."""

    def __init__(self, values):
        self.values = values

    def __getitem__(self, key):
        return self.values[key]


def test_a_camera_with_item_access_is_read_like_a_dict():
    cam = {"origin": (3.0, 2.0, 5.0), "look_at": (9.0, 9.0, 0.0), "fov_y": 0.6}
    assert np.array_equal(render(cam=ItemsOnly(cam)), render(cam=cam))


def jittered_rays(width, height, seed, fov_y, aspect):
    """Each pixel's camera ray for a camera at the origin looking down -z:
    the kernel's xorshift stream seeded per pixel and its tent jitter."""
    ys, xs = np.mgrid[0:height, 0:width].astype(np.uint32)
    with np.errstate(over="ignore"):
        s = np.uint32(seed) ^ (xs * np.uint32(1664525)) ^ (ys * np.uint32(1013904223))

        def draw(state):
            state = state ^ (state << np.uint32(13))
            state = state ^ (state >> np.uint32(17))
            state = state ^ (state << np.uint32(5))
            return state, state.astype(np.float32) / np.float32(4294967296.0)

        s, u1 = draw(s)
        s, u2 = draw(s)
    tent = lambda u: 0.5 * (1.0 + np.abs(2.0 * u.astype(np.float64) - 1.0))
    jx, jy = tent(u1), tent(u2)
    t = np.tan(0.5 * fov_y)
    dx = ((xs + 0.5 + jx) / width * 2 - 1) * aspect * t
    dy = ((1 - (ys + 0.5 + jy) / height) * 2 - 1) * t
    d = np.stack([dx, dy, -np.ones_like(dx)], -1)
    return d / np.linalg.norm(d, axis=-1, keepdims=True)


# A small square at z = 1 above the ground quad; with the light at azimuth
# 90 and elevation 30 its shadow falls 0.577 below it on the quad.
OCCLUDER_V = np.array([[-0.5, 0.5, 1], [0.5, 0.5, 1], [0.5, 1.5, 1], [-0.5, 1.5, 1]], np.float32)
SHADOW_SCENE_V = np.concatenate([QUAD_V, OCCLUDER_V])
SHADOW_SCENE_I = np.concatenate([QUAD_I, QUAD_I + 4])


@pytest.mark.parametrize("shadow_intensity", [1.0, 0.5, 0.0])
def test_the_shadow_factor_blends_toward_lit_by_the_shadow_intensity(shadow_intensity):
    width, height, seed = 24, 24, 11
    cam = {"origin": (0.0, 0.0, 5.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.6}
    image = render(vertices=SHADOW_SCENE_V, indices=SHADOW_SCENE_I, cam=cam, width=width, height=height,
                   seed=seed, azimuth=90.0, elevation=30.0, shadows=True, shadow_intensity=shadow_intensity)
    light = np.array([0.0, 0.5, np.sqrt(0.75)])
    d = jittered_rays(width, height, seed, 0.6, width / height)
    origin = np.array([0.0, 0.0, 5.0])
    # The occluder in front of the ground; where the ray meets the ground.
    t_occ = (1.0 - origin[2]) / d[..., 2]
    occ = origin + t_occ[..., None] * d
    on_occluder = (np.abs(occ[..., 0]) < 0.5) & (occ[..., 1] > 0.5) & (occ[..., 1] < 1.5)
    ground = origin + ((0.0 - origin[2]) / d[..., 2])[..., None] * d
    towards = ground + light * (1.0 / light[2])  # where the shadow ray crosses z = 1
    shadowed = (np.abs(towards[..., 0]) < 0.5) & (towards[..., 1] > 0.5) & (towards[..., 1] < 1.5)
    # Rays that pass within 0.02 of an occluder edge could go either way.
    near = lambda p: (np.minimum(np.abs(np.abs(p[..., 0]) - 0.5),
                                 np.minimum(np.abs(p[..., 1] - 0.5), np.abs(p[..., 1] - 1.5))) < 0.02)
    clear = ~near(occ) & ~near(towards)
    factor = np.where(shadowed, 1.0 - shadow_intensity, 1.0)
    n_dot_l = light[2]
    expected = to_bytes(ALBEDO * (LIGHT * n_dot_l * factor[..., None] + AMBIENT))
    # The occluder's own face is lit (nothing above it).
    expected[on_occluder] = to_bytes(ALBEDO * (LIGHT * n_dot_l + AMBIENT))
    assert (shadowed & ~on_occluder & clear).sum() > 20
    difference = np.abs(image[..., :3].astype(int) - expected).max(-1)
    assert difference[clear].max() <= 1
