"""Rendering the terrain again and again (one-shot frames, frames with
their AOVs, offline samples) leaves the resident memory where the first
frames put it: the cases run in child interpreters that measure their own
resident set (both kinds of frame in one, the offline samples in another).
Terrain frames are slow on a CPU device, so the cases are
short and the bound (0.1 MB a frame) sits well under the 0.25 MB one shader
compiled and kept per frame adds.

An offline session's first two samples build what the session keeps. After
that, Mesa's lavapipe now and then ends a sample still holding one binned
scene of the terrain's triangles (about 36 MB of 64 KiB blocks in its queue
thread's heap) and lets it go during the next, more often the busier the
machine; each end of that case's span is therefore the lowest reading over
six samples, taken with that thread's heap trimmed as it frees.

Each child takes its neutral sky from the folder the test process wrote it
to: it then restores the sky's IBL maps from the engine's cache (the child
shares the test process's cache folder) instead of computing them again."""
import textwrap

import pytest

from helpers import ROOT, resident_growth_mb, resident_growths_mb

SETUP = textwrap.dedent(f"""
    import sys
    sys.path.insert(0, {str(ROOT / "examples")!r})
    import numpy as np
    import quarvex as qv
    import terrain_view

    renderer = qv.TerrainRenderer(qv.Session())
    environment = terrain_view.neutral_environment(sky_folder)
    materials = qv.MaterialSet.terrain_default()
    y, x = np.mgrid[0:16, 0:16].astype(np.float32) / 15.0
    heights = (0.25 * np.sin(7.0 * x) * np.cos(5.0 * y) + 0.3 * x).astype(np.float32)
    params = qv.TerrainRenderParams(terrain_view.oblique_view((16, 12), 1.0, 0.6, shadows=False, sky=False))
    heightmap = terrain_view.as_heightmap(heights)
    """)


# The two kinds of frame are measured one after the other in one child: each
# case's warm-up compiles what its own frames draw with, and the renderer,
# the sky's maps and the first pipelines are built once for both.
# Each reading is the lower of the last two frames of its run, with every
# thread's heap trimmed as it frees: on a busy machine lavapipe's queue
# thread sometimes still holds a finished frame's binned scene when a run
# ends (a full test run once read 102 MB over 20 frames that way).
FRAME_CASES = {
    "one_shot": dict(frame="renderer.render_terrain_pbr_pom(materials, environment, params, heightmap)",
                     warm_up=5, count=20, settle=2),
    "with_aov": dict(frame="renderer.render_with_aov(materials, environment, params, heightmap)",
                     warm_up=5, count=10, settle=2),
}


def child_setup(sky_folder):
    return f"sky_folder = {sky_folder!r}\n" + SETUP


@pytest.fixture(scope="module")
def frame_growths(sky_folder):
    """Each frame case's growth in MB, judged by the median of five runs."""
    return dict(zip(FRAME_CASES, resident_growths_mb(child_setup(sky_folder), list(FRAME_CASES.values()),
                                                     trim_threads=True)))


@pytest.mark.parametrize("case", list(FRAME_CASES))
def test_frames_leave_nothing_behind(frame_growths, case):
    count = FRAME_CASES[case]["count"]
    assert frame_growths[case] < 0.1 * count, f"{frame_growths[case]:.1f} MB more after {count} frames"


def test_offline_samples_leave_nothing_behind(sky_folder):
    # A child of its own: its allocator trims every thread's heap as it
    # frees. Whole jitter sequences, so that both ends read samples of the
    # same offsets (the binned scene's size follows the offset), read at the
    # ends of the sequences (one run).
    setup = child_setup(sky_folder) + ("\nrenderer.begin_offline_accumulation(materials, environment, params, "
                                       "heights, jitter_sequence_samples=8)")
    count = 16
    grown = resident_growth_mb(setup, "renderer.accumulate_batch(1)", warm_up=8, count=count, settle=6,
                               trim_threads=True, intervals=1)
    assert grown < 0.1 * count, f"{grown:.1f} MB more after {count} samples"
