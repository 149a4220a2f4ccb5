"""The TerrainRenderer class: construction on a session, info and repr."""
import re

import pytest

import quarvex as qv


def _renderer_or_limit():
    try:
        return qv.TerrainRenderer(qv.Session())
    except RuntimeError as error:
        # Back-ends whose binding limits the terrain cannot live with name the limit.
        assert str(error).startswith("Failed to create TerrainRenderer: ")
        assert re.search(r"\(max_[a-z_]+\)", str(error)), str(error)
        pytest.skip(f"no terrain renderer on this back-end: {error}")


@pytest.fixture(scope="module")
def renderer():
    return _renderer_or_limit()


def test_info_and_repr_name_the_device_features(renderer):
    info = renderer.info()
    assert re.fullmatch(r"TerrainRenderer\(backend=wgpu, device=Features\((empty|[A-Z0-9_]+( \| [A-Z0-9_]+)*)\)\)",
                        info), info
    features = info[len("TerrainRenderer(backend=wgpu, device="):-1]
    assert repr(renderer) == f"TerrainRenderer(features={features})"


def test_class_documentation_is_its_signature():
    assert qv.TerrainRenderer.__doc__ == "(session)"


@pytest.mark.parametrize("value", [None, 3, "session"])
def test_session_argument_must_be_a_session(value):
    with pytest.raises(TypeError, match="session"):
        qv.TerrainRenderer(value)
