"""Rendering the spike again and again leaves the resident memory where the
first frames put it (measured in a child interpreter)."""
from helpers import resident_growth_mb


def test_frames_leave_nothing_behind():
    setup = """
        import os, tempfile
        import _quarvex
        spike = _quarvex.TerrainSpike(32, 24)
        path = os.path.join(tempfile.mkdtemp(), "f.png")
        """
    grown = resident_growth_mb(setup, "spike.render_png(path)", warm_up=50, count=300)
    # No more than 20 MB per 1000 frames.
    assert grown < 300 * 20.0 / 1000, f"{grown:.1f} MB more after 300 frames"
