"""Short of address space, a pipeline compile is refused with the engine's
error instead of entering the driver: the software Vulkan driver does not
check its compiler's allocations and crashes where they fail. The child opens
the device first (which reserves gigabytes of address space on a software
device) and is then capped a little above what it holds; the terrain
renderer then has every one of its pipelines still to compile."""
from helpers import run_capped


def test_a_compile_without_room_is_a_python_error_not_a_crash():
    # run_capped fails the test on a child that died of a signal.
    outcome = run_capped("import quarvex as qv\nqv.TerrainRenderer(qv.Session())",
                         setup="import numpy, quarvex\n_quarvex.Scene(8, 8, 2)", room=32 << 20)
    assert outcome["type"] == "RuntimeError", outcome
    message = outcome["message"]
    assert message.startswith("Failed to create TerrainRenderer: "), message
    assert "the GPU device ran out of memory: no room left to compile " in message, message
    assert "of address space remain below the process's limit, a compile takes up to 64 MiB" in message, message
