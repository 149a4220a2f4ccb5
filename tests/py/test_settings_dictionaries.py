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
