"""The path tracers' entries refuse a frame the device or the memory budget
cannot take before they make anything: one message naming the frame, the
buffer and the limit, a budget refusal as MemoryBudgetExceeded with the
budget's prefix once."""

import gc

import numpy as np
import pytest

import _quarvex as q

CAM = {"origin": (0.0, 1.0, 5.0), "look_at": (0.0, 1.0, 0.0), "fov_y": 0.8}
TRIANGLE = (np.array([[-1, -1, 0], [1, -1, 0], [0, 1, 0]], np.float32), np.array([[0, 1, 2]], np.uint32))


def sphere_render(n):
    return q._pt_render_gpu(n, n, [], CAM, 0, 1)


def mesh_render(n):
    return q._pt_render_gpu_mesh(n, n, *TRIANGLE, CAM, 0, 1, "lambert", 1.0, 0.0, 45.0, False, 0.5)


def pair_render(n):
    return q.render_adjudication_pair(n, n, 1)


STORAGE = "frame needs {bytes} bytes of '{label}' ({per_pixel} a pixel); the device binds at most 134217728 bytes"


@pytest.mark.parametrize("render, side, error, text", [
    # A vec4 accumulation a pixel: 1 GiB and 4 GiB past the 128 MiB binding.
    (sphere_render, 8192, RuntimeError, "GPU path tracer failed: a 8192 x 8192 " +
     STORAGE.format(bytes=2**30, label="pt-accum", per_pixel=16)),
    (sphere_render, 16384, RuntimeError, "GPU path tracer failed: a 16384 x 16384 " +
     STORAGE.format(bytes=2**32, label="pt-accum", per_pixel=16)),
    (mesh_render, 8192, RuntimeError, "hybrid path trace failed: a 8192 x 8192 " +
     STORAGE.format(bytes=2**30, label="hybrid-pt-accum", per_pixel=16)),
    (mesh_render, 16384, RuntimeError, "hybrid path trace failed: a 16384 x 16384 " +
     STORAGE.format(bytes=2**32, label="hybrid-pt-accum", per_pixel=16)),
    # Four 112-byte hit records a pixel; at 16384 the 4 GiB readback is
    # refused first.
    (pair_render, 4096, ValueError, "a 4096 x 4096 " + STORAGE.format(bytes=4096**2 * 448, label="hit-queue",
                                                                     per_pixel=448)),
    (pair_render, 16384, q.MemoryBudgetExceeded,
     "Memory budget exceeded: allocation 'adjudication-accum-readback' requesting 4294967296 bytes"),
])
def test_a_frame_past_the_device_or_the_budget_is_refused_before_any_gpu_object(render, side, error, text):
    render(4)  # pipelines and caches of the entry exist before the measure
    # Objects earlier tests left to the collector would otherwise be freed
    # inside the measure, their textures with them.
    gc.collect()
    before = q.global_memory_metrics()
    with pytest.raises(error) as refused:
        render(side)
    message = str(refused.value)
    assert message.startswith(text), message
    assert message.count("Memory budget exceeded") <= 1
    after = q.global_memory_metrics()
    assert after["peak_total_bytes"] - before["peak_total_bytes"] < 2**20
    assert (after["buffer_count"], after["texture_count"]) == (before["buffer_count"], before["texture_count"])
