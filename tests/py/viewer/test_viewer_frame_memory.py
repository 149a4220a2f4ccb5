"""Drawing the offscreen viewer's frames again and again, and reading them
back, leaves the resident memory where the first frames put it (measured in
a child interpreter)."""
from helpers import resident_growth_mb


def test_frames_leave_nothing_behind():
    setup = """
        import _quarvex
        viewer = _quarvex._viewer_offscreen_for_test(64, 48)
        """
    grown = resident_growth_mb(setup, "viewer.render(); viewer.presented_rgba()", warm_up=50, count=1000)
    # No more than 20 MB per 1000 frames.
    assert grown < 20.0, f"{grown:.1f} MB more after 1000 frames"
