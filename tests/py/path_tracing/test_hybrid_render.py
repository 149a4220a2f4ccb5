"""hybrid_render, the CPU preview of SDF scenes: argument conversion, the
camera's dictionary-or-attribute values, the palette, and silhouettes
checked against an analytic ray-sphere test."""

import types

import numpy as np
import pytest

import _quarvex
from _quarvex import SdfPrimitive, SdfScene, SdfSceneBuilder, hybrid_render

SKY = (153, 178, 229, 255)
PALETTE = [(230, 153, 76), (204, 51, 51), (51, 204, 51), (51, 51, 204), (210, 210, 210)]


def sphere_scene(center=(0, 0, 0), radius=1.0, material=0):
    return SdfScene.single_primitive(SdfPrimitive.sphere(center, radius, material))


def normalize(v):
    n = np.linalg.norm(v)
    return v / n if n > 0 else v


def basis(origin, target, up):
    forward = normalize(np.subtract(target, origin, dtype=float))
    if not forward.any():
        forward = np.array([0.0, 0.0, -1.0])
    right = normalize(np.cross(forward, normalize(np.asarray(up, float))))
    if not right.any():
        right = np.array([1.0, 0.0, 0.0])
    return forward, right, normalize(np.cross(right, forward))


def analytic_hits(width, height, center, radius, origin=(0, 0, 5), target=(0, 0, 0), up=(0, 1, 0), fov=45.0):
    """Per pixel: whether the ray meets the sphere, and by how much it clears
    the silhouette (distance of the ray's line from the centre minus the
    radius, in absolute value)."""
    forward, right, true_up = basis(origin, target, up)
    t = np.tan(np.radians(fov) * 0.5)
    ys, xs = np.mgrid[0:height, 0:width]
    v = ((1 - (ys + 0.5) / height) * 2 - 1) * t
    u = ((xs + 0.5) / width * 2 - 1) * (width / height) * t
    d = u[..., None] * right + v[..., None] * true_up + forward
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    oc = np.subtract(center, origin, dtype=float)
    along = d @ oc
    miss_distance = np.sqrt(np.maximum(oc @ oc - along ** 2, 0))
    hit = (along > 0) & (miss_distance < radius)
    return hit, np.abs(miss_distance - radius)


def is_colour(image, rgb):
    return np.all(image == np.array([*rgb, 255], np.uint8), axis=-1)


@pytest.mark.parametrize("scene", [None, SdfScene(), SdfSceneBuilder().build(), "union_without_primitives"])
def test_a_scene_without_geometry_is_all_sky(scene):
    if scene == "union_without_primitives":
        b = SdfSceneBuilder()
        b.union(0, 0, 0)
        scene = b.build()
    image = hybrid_render(5, 3, scene)
    assert image.shape == (3, 5, 4) and image.dtype == np.uint8 and image.flags.c_contiguous
    assert np.all(image == np.array(SKY, np.uint8))


@pytest.mark.parametrize("args, error, message", [
    ((-1, 8), OverflowError, "^number too small to fit in target type$"),
    ((8, -1), OverflowError, "^number too small to fit in target type$"),
    ((2**32, 8), OverflowError, "^number too large to fit in target type$"),
    ((2**64, 8), OverflowError, None),
    ((1.5, 8), TypeError, "^argument 'width': "),
    ((8, "8"), TypeError, "^argument 'height': "),
    ((0, 8), ValueError, "^image dimensions must be positive$"),
    ((8, 0, "not a scene"), ValueError, "^image dimensions must be positive$"),
    ((8, 8, "not a scene"), TypeError, "^argument 'scene': "),
    ((8, 8, None, {"origin": [0, 0, 5]}), TypeError, None),
    ((8, 8, None, {"up": (0, 1)}), ValueError, "^expected tuple of length 3, but got tuple of length 2$"),
    ((8, 8, None, types.SimpleNamespace(target=[0, 0, 0])), TypeError, None),
    ((8, 8, None, {"fov_degrees": "wide"}), TypeError, None),
    ((70000, 70000), ValueError, "^image of 70000 x 70000 pixels is larger than the 268435456 pixels"),
])
def test_refused_arguments(args, error, message):
    with pytest.raises(error, match=message):
        hybrid_render(*args)


def test_camera_errors_carry_no_argument_prefix():
    with pytest.raises(TypeError) as raised:
        hybrid_render(4, 4, None, {"origin": [0, 0, 5]})
    assert "argument" not in str(raised.value)


def test_the_signature_and_keywords():
    assert hybrid_render.__text_signature__ == "(width, height, scene=None, camera=None)"
    image = hybrid_render(height=2, width=3, camera=None, scene=None)
    assert image.shape == (2, 3, 4)


def test_the_default_camera_sees_a_unit_sphere_at_the_centre():
    image = hybrid_render(33, 25, sphere_scene())
    assert tuple(image[12, 16]) == (230, 153, 76, 255)
    assert tuple(image[0, 0]) == SKY


@pytest.mark.parametrize("camera", [
    None,
    {"origin": (0.0, 0.0, 3.0)},
    types.SimpleNamespace(origin=(0.0, 0.0, 3.0)),
    {"origin": (2.0, 1.0, 4.0), "target": (0.3, 0.2, 0.0), "up": (0.1, 1.0, 0.0), "fov_degrees": 60.0},
    types.SimpleNamespace(origin=(0.0, 6.0, 0.0), target=(0.0, 0.0, 0.0)),  # up along the view
])
def test_silhouettes_match_the_analytic_sphere(camera):
    width, height = 32, 24
    center, radius = (0.2, -0.1, 0.0), 1.0
    image = hybrid_render(width, height, sphere_scene(center, radius, 2), camera)
    values = {} if camera is None else (camera if isinstance(camera, dict) else vars(camera))
    hit, margin = analytic_hits(width, height, center, radius, **{
        {"fov_degrees": "fov"}.get(k, k): v for k, v in values.items()})
    clear = margin > 1e-3
    assert np.array_equal(is_colour(image, PALETTE[2])[clear], hit[clear])
    assert np.array_equal(is_colour(image, SKY[:3])[clear], ~hit[clear])
    assert hit.any() and (~hit).any()


def test_a_dictionary_key_comes_before_an_attribute_and_absent_values_keep_defaults():
    class CameraDict(dict):
        origin = (0.0, 0.0, 50.0)
    near = hybrid_render(16, 16, sphere_scene(), CameraDict(origin=(0.0, 0.0, 2.0)))
    default = hybrid_render(16, 16, sphere_scene(), {})
    assert is_colour(near, PALETTE[0]).sum() > is_colour(default, PALETTE[0]).sum()
    assert np.array_equal(default, hybrid_render(16, 16, sphere_scene()))
    assert np.array_equal(default, hybrid_render(16, 16, sphere_scene(), object()))


def test_origin_on_the_target_looks_down_minus_z():
    camera = {"origin": (0.0, 0.0, 0.0), "target": (0.0, 0.0, 0.0)}
    ahead = hybrid_render(9, 9, sphere_scene((0, 0, -4)), camera)
    behind = hybrid_render(9, 9, sphere_scene((0, 0, 4)), camera)
    assert tuple(ahead[4, 4]) == (230, 153, 76, 255)
    assert np.all(behind == np.array(SKY, np.uint8))


def test_an_up_along_the_view_gives_right_plus_x():
    # Looking straight down -y: right is +x, so a sphere at +x shows on the
    # right half of the image.
    image = hybrid_render(21, 21, sphere_scene((1.2, 0, 0), 0.4), {"origin": (0.0, 6.0, 0.0)})
    ys, xs = np.nonzero(is_colour(image, PALETTE[0]))
    assert xs.size > 0 and xs.min() > 10 and abs(ys.mean() - 10) < 1


@pytest.mark.parametrize("material, rgb", [(0, PALETTE[0]), (1, PALETTE[1]), (2, PALETTE[2]), (3, PALETTE[3]),
                                           (4, PALETTE[4]), (5, PALETTE[0]), (7, PALETTE[0]),
                                           (4294967295, PALETTE[0])])
def test_materials_take_their_palette_colour(material, rgb):
    image = hybrid_render(7, 7, sphere_scene(material=material))
    assert tuple(image[3, 3]) == (*rgb, 255)


def test_surfaces_beyond_the_march_range_are_sky():
    far = hybrid_render(9, 9, sphere_scene((0, 0, -145), 10.0))
    assert np.all(far == np.array(SKY, np.uint8))
    near = hybrid_render(9, 9, sphere_scene((0, 0, -85), 10.0))
    assert tuple(near[4, 4]) == (230, 153, 76, 255)


def test_a_ray_starting_inside_a_solid_hits_at_once():
    image = hybrid_render(4, 4, sphere_scene((0, 0, 5), 0.5, 3))
    assert np.all(is_colour(image, PALETTE[3]))


def test_a_smooth_union_shows_the_material_of_the_surface_hit():
    b = SdfSceneBuilder()
    b.add_sphere((0, 0, 0), 1.0, 1)
    b.add_sphere((0, 0, -40), 1.0, 2)
    b.smooth_union(0, 1, 0.5, 0)
    image = hybrid_render(9, 9, b.build())
    assert tuple(image[4, 4]) == (*PALETTE[1], 255)
