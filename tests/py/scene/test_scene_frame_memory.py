"""Rendering a scene again and again, or making and dropping scenes, leaves
the resident memory where the first frames put it: each case runs in a
child interpreter that measures its own resident set."""
import pytest

from helpers import resident_growth_mb

# Frames may not hold on to more than 20 MB per 1000 of them.
MB_PER_FRAME = 20.0 / 1000


# One triangle drawn once, at the origin.
TRIANGLE = ("np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.float32), np.array([[0, 1, 2]], np.uint32), "
            "np.eye(4, dtype=np.float32).reshape(1, 16)")


@pytest.mark.parametrize("setup, frame, count", [
    ("s = quarvex.Scene(32, 24)", "s.render_rgba()", 300),
    ("s = quarvex.Scene(32, 24)\npath = os.path.join(tempfile.mkdtemp(), 'f.png')", "s.render_png(path)", 150),
    ("s = quarvex.Scene(32, 24)\ns.set_msaa_samples(4)", "s.render_rgba()", 150),
    ("", "quarvex.Scene(32, 24)", 200),
    # Their programs branch on settings that are off by default (wind,
    # terrain blending, noise octaves, debug views).
    (f"s = quarvex.Scene(32, 24)\ns.add_instanced_mesh({TRIANGLE})", "s.render_rgba()", 150),
    ("s = quarvex.Scene(32, 24)\ns.enable_cloud_shadows()", "s.render_rgba()", 150),
], ids=["render_rgba", "render_png", "render_rgba_msaa4", "create_and_drop", "instanced_mesh", "cloud_shadows"])
def test_frames_and_scenes_leave_nothing_behind(setup, frame, count):
    grown = resident_growth_mb("import os, tempfile\nimport numpy as np\nimport quarvex\n" + setup, frame,
                               warm_up=50, count=count)
    assert grown < max(count * MB_PER_FRAME, 2.0), f"{grown:.1f} MB more after {count} more"
