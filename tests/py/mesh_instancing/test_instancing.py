"""Instancing a mesh by row-major transforms: on the CPU into one mesh
dictionary, and on the GPU into an offscreen RGBA8 image."""

import inspect

import numpy as np
import pytest

import _quarvex
from pbr_environment import LIT_BY_THE_ENVIRONMENT, SHARES_THE_ENVIRONMENT_MAPS


def triangle_mesh(with_normals=True):
    mesh = {
        "positions": np.array([[0, 0, 0], [1, 0, 0], [0, 0, 1]], np.float32),
        "indices": np.array([0, 2, 1], np.uint32),
        "uvs": np.array([[0, 0], [1, 0], [0, 1]], np.float32),
    }
    if with_normals:
        mesh["normals"] = np.array([[0, 1, 0]] * 3, np.float32)
    return mesh


def cube_mesh():
    positions, normals, indices = [], [], []
    faces = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (0, 0, 1), (1, 0, 0)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (0, 1, 0), (1, 0, 0))]
    for n, u, v in faces:
        n, u, v = (np.array(x, np.float32) for x in (n, u, v))
        base = len(positions)
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            positions.append(0.5 * n + 0.5 * su * u + 0.5 * sv * v)
            normals.append(n)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return {"positions": np.array(positions, np.float32), "normals": np.array(normals, np.float32),
            "indices": np.array(indices, np.uint32)}


def identity(count=1):
    return np.tile(np.eye(4, dtype=np.float32).reshape(1, 16), (count, 1))


def translation(x, y=0.0, z=0.0):
    t = np.eye(4, dtype=np.float32)
    t[0, 3], t[1, 3], t[2, 3] = x, y, z
    return t.reshape(1, 16)


@pytest.mark.parametrize("name", ["geometry_instance_mesh_py", "geometry_instance_mesh_gpu_py"])
def test_cpu_instancing_copies_and_shifts(name):
    transforms = np.vstack([identity(), translation(5.0)])
    out = getattr(_quarvex, name)(triangle_mesh(), transforms)
    assert out["vertex_count"] == 6 and out["triangle_count"] == 2
    assert out["positions"].shape == (6, 3) and out["positions"].dtype == np.float32
    np.testing.assert_array_equal(out["indices"], [0, 2, 1, 3, 5, 4])
    np.testing.assert_allclose(out["positions"][3:, 0], triangle_mesh()["positions"][:, 0] + 5.0)
    np.testing.assert_allclose(out["normals"][3:], triangle_mesh()["normals"])
    assert out["uvs"].shape == (6, 2) and out["tangents"].shape == (0, 4)


def test_cpu_instancing_keeps_normals_perpendicular_under_non_uniform_scale():
    mesh = {"positions": np.array([[1, 0, 0], [0, 1, 0], [1, 0, 1]], np.float32),
            "normals": np.full((3, 3), np.float32(np.sqrt(0.5))) * np.array([1, 1, 0], np.float32),
            "indices": np.array([[0, 1, 2]], np.uint32)}
    scale = np.diag([3.0, 1.0, 0.5, 1.0]).astype(np.float32).reshape(1, 16)
    out = _quarvex.geometry_instance_mesh_py(mesh, scale)
    p = out["positions"]
    for n in out["normals"]:
        assert abs(np.dot(n, p[1] - p[0])) < 1e-5 and abs(np.dot(n, p[2] - p[0])) < 1e-5
        assert abs(np.linalg.norm(n) - 1.0) < 1e-5


def test_cpu_instancing_accepts_strided_transforms_and_no_rows():
    strided = np.vstack([identity(), translation(2.0)])[::-1]
    strided.setflags(write=False)
    assert not strided.flags.c_contiguous
    out = _quarvex.geometry_instance_mesh_py(triangle_mesh(), strided)
    assert out["positions"][0, 0] == pytest.approx(2.0)
    empty = _quarvex.geometry_instance_mesh_py(triangle_mesh(), np.zeros((0, 16), np.float32))
    assert empty["vertex_count"] == 0 and empty["indices"].shape == (0,)


@pytest.mark.parametrize("transforms, message", [
    (np.zeros(16, np.float32), "transforms must be 2D (N,16)"),
    (np.zeros((1, 15), np.float32), "transforms must have shape (N,16) row-major 4x4"),
])
def test_cpu_instancing_checks_transform_shape_before_the_mesh(transforms, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        _quarvex.geometry_instance_mesh_py({}, transforms)


@pytest.mark.parametrize("mesh, message", [
    ({"indices": np.zeros(3, np.uint32)}, "mesh dict missing 'positions'"),
    ({"positions": np.zeros((3, 2), np.float32), "indices": np.zeros(3, np.uint32)},
     "positions array must have shape (N, 3)"),
    ({"positions": np.zeros((3, 3), np.float32)}, "mesh dict missing 'indices'"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros((2, 2), np.uint32)},
     "indices array must have shape (M, 3) when 2D"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros(4, np.uint32)},
     "indices length must be a multiple of 3"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros(3, np.uint32),
      "normals": np.zeros((3, 2), np.float32)}, "normals array must have shape (N, 3)"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros(3, np.uint32),
      "uvs": np.zeros((3, 3), np.float32)}, "uvs array must have shape (N, 2)"),
    ({"positions": np.zeros((3, 3), np.float32), "indices": np.zeros(3, np.uint32),
      "tangents": np.zeros((3, 3), np.float32)}, "tangents array must have shape (N, 4)"),
])
def test_mesh_dictionary_errors(mesh, message):
    with pytest.raises(ValueError) as raised:
        _quarvex.geometry_instance_mesh_py(mesh, identity())
    assert str(raised.value) == message


def test_arguments_of_the_wrong_type_name_the_argument():
    with pytest.raises(TypeError, match="'mesh'"):
        _quarvex.geometry_instance_mesh_py([], identity())
    with pytest.raises(TypeError, match="'transforms'"):
        _quarvex.geometry_instance_mesh_py(triangle_mesh(), identity().astype(np.float64))
    with pytest.raises(TypeError, match="'_mesh'"):
        _quarvex.geometry_instance_mesh_gpu_stub_py(None, identity())
    with pytest.raises(TypeError, match="'pbr'"):
        _quarvex.geometry_instance_mesh_gpu_render_py(8, 8, triangle_mesh(), identity(), pbr=[])


def test_stub_answers_that_no_gpu_path_is_taken():
    assert _quarvex.geometry_instance_mesh_gpu_stub_py(triangle_mesh(), identity()) is False


def test_docstrings_carry_the_signatures():
    fn = _quarvex.geometry_instance_mesh_gpu_render_py
    assert str(inspect.signature(fn)) == "(width, height, mesh, transforms, certificate=None, cache=None, pbr=None)"
    assert fn.__doc__.endswith("Render an instanced mesh to RGBA8 using GPU instancing (feature-gated).")
    assert _quarvex.geometry_instance_mesh_gpu_stub_py.__doc__.endswith(
        "Returns False to indicate CPU fallback should be used.")


# GPU renders.

render = _quarvex.geometry_instance_mesh_gpu_render_py


@pytest.mark.parametrize("width, height", [(0, 8), (8, 0)])
def test_render_refuses_empty_images_before_reading_the_mesh(width, height):
    with pytest.raises(ValueError, match="image dimensions must be positive"):
        render(width, height, {}, identity())


def test_render_checks_its_own_shape_message():
    with pytest.raises(ValueError, match=r"transforms must be 2D of shape \(N,16\) row-major 4x4"):
        render(8, 8, triangle_mesh(), np.zeros((1, 15), np.float32))


def test_render_refuses_an_empty_mesh():
    empty = {"positions": np.zeros((0, 3), np.float32), "indices": np.zeros(0, np.uint32)}
    with pytest.raises(ValueError, match="base mesh is empty"):
        render(8, 8, empty, identity())


def test_zero_transforms_render_opaque_black():
    image = render(16, 8, cube_mesh(), np.zeros((0, 16), np.float32), certificate=False, cache=object())
    assert image.shape == (8, 16, 4) and image.dtype == np.uint8
    assert (image == np.array([0, 0, 0, 255], np.uint8)).all()


def test_rows_come_back_tight_for_a_width_needing_padding():
    image = render(100, 4, cube_mesh(), identity())
    assert image.shape == (4, 100, 4)
    assert image.strides == (400, 4, 1)


def test_plain_render_shades_the_cube_with_the_ambient_floor():
    # The fixed light travels up and away from the three faces the camera
    # sees, so they receive the ambient floor alone: 0.2 x (0.85, 0.85, 0.9).
    image = render(32, 32, cube_mesh(), identity())
    centre = image[16, 16].astype(int)
    expected = [round(255 * _srgb(0.2 * c)) for c in (0.85, 0.85, 0.9)]
    assert abs(centre[:3] - np.array(expected)).max() <= 1
    assert tuple(image[0, 0]) == (0, 0, 0, 255)


def test_a_mesh_without_normals_renders():
    image = render(16, 16, triangle_mesh(with_normals=False), identity())
    assert image.shape == (16, 16, 4)


def _srgb(linear):
    return 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055


@pytest.mark.parametrize("pbr, message", [
    ({"shininess": 1}, "unknown PBR mesh setting: shininess"),
    ({"metallic": 2.0}, "Render error: PBR meshes require finite solid materials and nonnegative lighting"),
    ({"sun_color": (-0.1, 0.0, 0.0)},
     "Render error: PBR meshes require finite solid materials and nonnegative lighting"),
])
def test_pbr_settings_are_checked(pbr, message):
    with pytest.raises(ValueError) as raised:
        render(8, 8, cube_mesh(), identity(), pbr=pbr)
    assert str(raised.value) == message


def test_pbr_refuses_meshes_without_normals_and_singular_transforms():
    with pytest.raises(ValueError, match="PBR meshes require finite positions, nonzero normals and valid indices"):
        render(8, 8, triangle_mesh(with_normals=False), identity(), pbr={})
    with pytest.raises(ValueError, match="PBR instance transforms must be finite and invertible"):
        render(8, 8, cube_mesh(), np.zeros((1, 16), np.float32), pbr={})


@SHARES_THE_ENVIRONMENT_MAPS
def test_pbr_render_is_lit_by_the_uniform_environment():
    # Light from below the visible faces: only image-based lighting remains,
    # the same on all three faces for a uniform environment.
    image = render(32, 32, cube_mesh(), identity(), pbr=LIT_BY_THE_ENVIRONMENT)
    assert (image[..., 3] == 255).all()
    covered = image[..., :3].max(axis=2) > 0
    assert covered.sum() > 40 and not covered[0, 0]
    lit = image[covered][:, :3].astype(int)
    # Uniform light: every covered pixel has nearly the same colour.
    assert lit.min() > 60 and lit.max() - lit.min() <= 12
