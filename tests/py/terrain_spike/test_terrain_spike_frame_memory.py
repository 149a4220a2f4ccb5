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
    # Each reading the lower of a run's last two frames, every thread's heap
    # trimmed as it frees: a full test run once read 45.7 MB here from the
    # driver's threads, which no frame keeps.
    grown = resident_growth_mb(setup, "spike.render_png(path)", warm_up=50, count=300, settle=2, trim_threads=True)
    # No more than 20 MB per 1000 frames.
    assert grown < 300 * 20.0 / 1000, f"{grown:.1f} MB more after 300 frames"
