"""Shared fixtures of the terrain tests: one renderer for the whole session
(or a skip on a back-end whose binding limits the terrain cannot live with),
and the example settings of examples/terrain_view.py on the import path.

Building a renderer compiles every terrain pipeline, so the folder shares one.
Each module gets it back as the next module expects it: no scatter batches,
no open offline session. A module that changes what cannot be put back from
Python (the light overrides) takes `own_renderer` instead.

The modules' neutral sky is written once, into one folder: the IBL maps of
the same file are then restored from the engine's cache instead of computed
again for each module.

A module's tests run in one worker process when the suite is spread over
several (`--dist loadgroup`, as scripts/test.sh runs it): on a CPU device
the first frame of each pipeline variant (an AOV layer mask, a sample
count, a clipmap, a water or overlay path) spends seconds, up to half a
minute, compiling its shaders, and a process compiles a variant once. A
module's tests mostly share their variants, so spread over every worker
each worker would compile them again. For the same reason the modules ask
for a few sets of AOV layers only (every layer, mostly), whichever layers
they read: a worker then compiles each set once for all its modules."""
import re
import sys
from pathlib import Path

import numpy as np
import pytest

import quarvex as qv

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "examples"))

import terrain_view  # noqa: E402  (found through the line above)


def new_renderer():
    """A renderer of its own, or a skip where the terrain cannot run."""
    try:
        return qv.TerrainRenderer(qv.Session())
    except RuntimeError as error:
        # Back-ends whose binding limits the terrain cannot live with name the limit.
        assert str(error).startswith("Failed to create TerrainRenderer: "), str(error)
        assert re.search(r"\(max_[a-z_]+\)", str(error)), str(error)
        pytest.skip(f"no terrain renderer on this back-end: {error}")


@pytest.fixture(scope="session")
def session_renderer():
    return new_renderer()


@pytest.fixture(scope="session")
def sky_folder(tmp_path_factory):
    """The folder of the modules' neutral sky (terrain_view.neutral_environment)."""
    return str(tmp_path_factory.mktemp("sky"))


@pytest.fixture(scope="module")
def own_renderer():
    return new_renderer()


@pytest.fixture(scope="module")
def renderer(session_renderer):
    yield session_renderer
    session_renderer.clear_scatter_batches()
    session_renderer.end_offline_accumulation()
    session_renderer.clear_material_vt_sources()


@pytest.fixture(scope="module")
def flat_scene_inputs(sky_folder):
    """A one-material set of a known albedo, the neutral sky and a flat
    16 x 16 height field: the scene whose colours the albedo tests predict."""
    materials = qv.MaterialSet.custom((0.6, 0.5, 0.4), 0.0, 0.8)
    environment = terrain_view.neutral_environment(sky_folder)
    flat = terrain_view.as_heightmap(np.zeros((16, 16)))
    return materials, environment, flat


# Modules whose frames take the same pipeline variants share one group: the
# globe scene's streamed descent, its probe and the capture frames they are
# checked against are compiled once for the three.
SHARED_GROUPS = dict.fromkeys(("test_globe_descent", "test_globe_scene", "test_ridev_capture"), "globe_streaming")


def pytest_collection_modifyitems(items):
    # The hook sees every test of the run; only this folder's are grouped.
    folder = Path(__file__).resolve().parent
    for item in items:
        if item.path.parent == folder:
            item.add_marker(pytest.mark.xdist_group(SHARED_GROUPS.get(item.path.stem, item.path.stem)))
