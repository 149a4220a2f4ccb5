"""Rendering an instanced mesh again and again, plainly lit or with the PBR
material, leaves the resident memory where the first renders put it
(measured in a child interpreter)."""
import pytest

from helpers import resident_growth_mb
from pbr_environment import LIT_BY_THE_ENVIRONMENT, SHARES_THE_ENVIRONMENT_MAPS

SETUP = """
    import numpy as np
    import _quarvex
    mesh = {"positions": np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32),
            "normals": np.array([[0, 0, 1]] * 3, np.float32), "indices": np.array([0, 1, 2], np.uint32)}
    transforms = np.eye(4, dtype=np.float32).reshape(1, 16)
    """


# The PBR programs branch on settings that are off by default (material
# textures, shadows, occluding spheres); a PBR render is slower, so its run
# is shorter. Its environment's maps come from the user cache the child
# shares with its test process (see pbr_environment).
@pytest.mark.parametrize("pbr, warm_up, count", [
    ("None", 50, 150),
    pytest.param(repr(LIT_BY_THE_ENVIRONMENT), 20, 50, marks=SHARES_THE_ENVIRONMENT_MAPS),
], ids=["plain", "pbr"])
def test_renders_leave_nothing_behind(pbr, warm_up, count):
    render = f"_quarvex.geometry_instance_mesh_gpu_render_py(32, 24, mesh, transforms, pbr={pbr})"
    grown = resident_growth_mb(SETUP, render, warm_up=warm_up, count=count)
    # No more than 20 MB per 1000 renders.
    assert grown < max(count * 20.0 / 1000, 2.0), f"{grown:.1f} MB more after {count} renders"
