"""Short of address space, a device creation is refused with the engine's
error instead of entering the driver: the software Vulkan driver maps a
stack and a heap arena for every worker thread of a new device (gigabytes on
a machine of many cores) without checking the mappings, and crashes where
one fails. Each child is capped a little above what it holds once its setup
ran, below what a device takes on any number of cores, and then opens a
device: the viewer's own, or the process's."""
import pytest

from helpers import run_capped

VIEWER = "_quarvex._viewer_offscreen_for_test(64, 48)"
SCENE = "_quarvex.Scene(8, 8, 2)"
# Probing the adapters loads the drivers (their first instance maps far
# more than a later one) and opens no device.
DRIVERS_LOADED = "_quarvex.device_probe('gl')\n_quarvex.device_probe('vulkan')"

CASES = [
    # The process's device exists: what its creation mapped is asked for.
    pytest.param(SCENE, VIEWER, 128 << 20, "Viewer Device", "a device took ", id="viewer-after-the-process-device"),
    # No device yet: the first is estimated from the CPUs the driver uses.
    pytest.param(DRIVERS_LOADED, VIEWER, 512 << 20, "Viewer Device", "a software device on ",
                 id="viewer-device-first"),
    pytest.param(DRIVERS_LOADED, SCENE, 512 << 20, "quarvex-device", "a software device on ",
                 id="process-device-first"),
]


@pytest.fixture
def default_workers(monkeypatch):
    # The driver's own count, one worker per CPU: told to use none, its
    # device takes little more than the rooms given here.
    monkeypatch.delenv("LP_NUM_THREADS", raising=False)


@pytest.mark.parametrize("setup, call, room, device, basis", CASES)
def test_a_device_without_room_is_a_python_error_not_a_crash(default_workers, setup, call, room, device, basis):
    # run_capped fails the test on a child that died of a signal.
    outcome = run_capped(call, setup=setup, room=room)
    assert outcome["type"] == "RuntimeError", outcome
    message = outcome["message"]
    assert f"the GPU device ran out of memory: no room left to create device '{device}': " in message, message
    assert " of address space remain below the process's limit, " + basis in message, message
    assert " and a creation keeps 128 MiB to spare" in message, message


def test_a_device_with_room_is_created_under_the_limit():
    # 8 GiB to spare: more than a device and the viewer's start take on a
    # machine of any number of cores (address space, not memory).
    outcome = run_capped(f"{VIEWER}.surface_size", setup=SCENE, room=8 << 30)
    assert outcome["type"] is None, outcome
    assert outcome["result"] == "(64, 48)", outcome


def test_a_first_device_past_the_drivers_worker_cap_fits_what_32_workers_take(monkeypatch):
    # The driver starts no more than 32 workers whatever it is told: its
    # device takes about 4 GiB, which 6 GiB hold (a device asked to use 64
    # must not be estimated at 64 workers' 9 GiB and refused).
    monkeypatch.setenv("LP_NUM_THREADS", "64")
    outcome = run_capped(f"isinstance({SCENE}, _quarvex.Scene)", setup=DRIVERS_LOADED, room=6 << 30)
    assert outcome["type"] is None, outcome
    assert outcome["result"] == "True", outcome
