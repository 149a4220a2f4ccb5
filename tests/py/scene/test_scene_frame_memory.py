"""Rendering a scene again and again, or making and dropping scenes, leaves
the resident memory where the first frames put it: each case runs in a
child interpreter that measures its own resident set."""
import pytest

from helpers import resident_growth_mb

# Frames may not hold on to more than 20 MB per 1000 of them.
MB_PER_FRAME = 20.0 / 1000


@pytest.mark.parametrize("setup, frame, count", [
    ("s = quarvex.Scene(32, 24)", "s.render_rgba()", 300),
    ("s = quarvex.Scene(32, 24)\npath = os.path.join(tempfile.mkdtemp(), 'f.png')", "s.render_png(path)", 150),
    ("s = quarvex.Scene(32, 24)\ns.set_msaa_samples(4)", "s.render_rgba()", 150),
    ("", "quarvex.Scene(32, 24)", 200),
], ids=["render_rgba", "render_png", "render_rgba_msaa4", "create_and_drop"])
def test_frames_and_scenes_leave_nothing_behind(setup, frame, count):
    grown = resident_growth_mb("import os, tempfile\nimport quarvex\n" + setup, frame, warm_up=50, count=count)
    assert grown < max(count * MB_PER_FRAME, 2.0), f"{grown:.1f} MB more after {count} more"
