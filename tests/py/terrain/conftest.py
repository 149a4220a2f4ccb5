"""Shared fixtures of the terrain tests: a renderer per test module (or a skip
on a back-end whose binding limits the terrain cannot live with), and the
example settings of examples/terrain_view.py on the import path."""
import re
import sys
from pathlib import Path

import pytest

import quarvex as qv

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "examples"))


@pytest.fixture(scope="module")
def renderer():
    try:
        return qv.TerrainRenderer(qv.Session())
    except RuntimeError as error:
        assert re.search(r"\(max_[a-z_]+\)", str(error)), str(error)
        pytest.skip(f"no terrain renderer on this back-end: {error}")
