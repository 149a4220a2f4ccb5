"""Rendering the terrain again and again (one-shot frames, frames with
their AOVs, offline samples) leaves the resident memory where the first
frames put it: each case runs in a child interpreter that measures its own
resident set. Terrain frames are slow on a CPU device, so the cases are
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

from helpers import ROOT, resident_growth_mb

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


@pytest.mark.parametrize("setup, frame, warm_up, count, settle", [
    ("", "renderer.render_terrain_pbr_pom(materials, environment, params, heightmap)", 5, 20, 1),
    ("", "renderer.render_with_aov(materials, environment, params, heightmap)", 5, 10, 1),
    # Whole jitter sequences, so that both ends read samples of the same
    # offsets (the binned scene's size follows the offset).
    ("renderer.begin_offline_accumulation(materials, environment, params, heights, jitter_sequence_samples=8)",
     "renderer.accumulate_batch(1)", 8, 16, 6),
], ids=["one_shot", "with_aov", "offline_samples"])
def test_frames_leave_nothing_behind(sky_folder, setup, frame, warm_up, count, settle):
    # Offline samples are read at the ends of whole jitter sequences (one
    # run); frames are judged by the median of five runs.
    code = f"sky_folder = {sky_folder!r}\n" + SETUP + "\n" + setup
    grown = resident_growth_mb(code, frame, warm_up=warm_up, count=count, settle=settle,
                               trim_threads=settle > 1, intervals=1 if settle > 1 else 5)
    assert grown < 0.1 * count, f"{grown:.1f} MB more after {count} frames"
