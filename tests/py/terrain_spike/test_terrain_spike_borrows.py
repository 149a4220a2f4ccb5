"""TerrainSpike refuses a call that Python code run in the middle of another
call on the same object makes back into it: a change while any call holds
the object, or a read while a call changes it. Reads may nest."""
import os

import numpy as np
import pytest

import _quarvex as q

FLAT = np.zeros(9, dtype=np.float32)


class CallsBack:
    """A number whose conversion runs `inner` first, as any Python code may."""

    def __init__(self, inner, value=0.5):
        self.inner, self.value = inner, value

    def __float__(self):
        self.inner()
        return self.value


@pytest.fixture
def spike():
    r = q.TerrainSpike(16, 16, 2)
    r.enable_tiling(0, 0, 1000, 1000)
    return r


# (outer call given the object that calls back, inner call, refusal)
CASES = [
    # A change inside a change.
    (lambda r, n: r.set_lod_morph(n), lambda r: r.set_skirt_mask(3), "Already borrowed"),
    (lambda r, n: r.set_camera_look_at((3.0, 2.0, n), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0),
     lambda r: r.render_png("/tmp/spike/never.png"), "Already borrowed"),
    (lambda r, n: r.stream_tiles_to_height_mosaic_at_lod((n, 10.0, 500.0), (0.0, -1.0, 0.0), 1),
     lambda r: r.enable_height_mosaic(64, 2, 2), "Already borrowed"),
    # A read inside a change.
    (lambda r, n: r.set_skirt_depth(n), lambda r: r.debug_uniforms_f32(), "Already mutably borrowed"),
    (lambda r, n: r.enable_tiling(n, 0, 1000, 1000), lambda r: r.get_cache_stats(), "Already mutably borrowed"),
    # A change inside a read.
    (lambda r, n: r.contour_extract(FLAT, 3, 3, levels=[n]), lambda r: r.set_skirt_mask(3), "Already borrowed"),
    (lambda r, n: r.get_visible_tiles((n, 10.0, 500.0), (0.0, -1.0, 0.0)),
     lambda r: r.enable_async_loader(template="/nonexistent/{lod}/{x}/{y}.png"), "Already borrowed"),
]


@pytest.mark.parametrize("outer, inner, message", CASES)
def test_a_call_back_into_a_busy_renderer_is_refused(spike, outer, inner, message):
    before = np.asarray(spike.debug_uniforms_f32()).copy()
    refusals = []

    def call_inner():
        try:
            inner(spike)
        except RuntimeError as error:
            refusals.append(str(error))
            raise

    with pytest.raises(RuntimeError) as caught:
        outer(spike, CallsBack(call_inner))
    assert refusals == [message]
    assert str(caught.value) == message
    # The inner call changed nothing, and the borrow ended with the call.
    assert np.array_equal(np.asarray(spike.debug_uniforms_f32()), before)
    spike.set_skirt_mask(5)
    assert spike.debug_uniforms_f32()[43] == 5.0


def test_reads_may_nest_inside_a_read(spike):
    seen = []
    result = spike.contour_extract(
        np.array([0, 1, 0, 1], dtype=np.float32), 2, 2, levels=[CallsBack(lambda: seen.append(spike.debug_lut_format()))]
    )
    assert result["polyline_count"] == 1
    assert seen == [spike.debug_lut_format()]


def test_a_certificate_path_that_calls_back_during_a_render_is_refused(spike, tmp_path):
    class CertificatePath(os.PathLike):
        def __fspath__(self):
            spike.set_skirt_mask(3)
            return str(tmp_path / "certificate.json")

    with pytest.raises(RuntimeError) as caught:
        spike.render_png(str(tmp_path / "frame.png"), certificate=CertificatePath())
    assert str(caught.value) == "Already borrowed"
    assert spike.debug_uniforms_f32()[43] == 15.0
