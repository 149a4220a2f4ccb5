import pytest

import _quarvex

if not hasattr(_quarvex, "_viewer_offscreen_for_test"):
    pytest.skip("the viewer's test bindings are built with the tests only", allow_module_level=True)


@pytest.fixture
def make_viewer():
    """Builds offscreen viewers (a window's stand-in) and closes them after the test."""
    made = []

    def make(width=64, height=48, **kwargs):
        viewer = _quarvex._viewer_offscreen_for_test(width, height, **kwargs)
        made.append(viewer)
        return viewer

    yield make
    for viewer in made:
        viewer.close()
