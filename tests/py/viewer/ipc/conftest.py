import pytest

from ipc_clients import Harness, harness_available


@pytest.fixture
def start_harness(tmp_path):
    """Starts harness processes (state dict, extra arguments) and stops them after the test."""
    if not harness_available():
        pytest.skip("the IPC server harness is built with the native tests only")
    started = []

    def start(state=None, args=()):
        harness = Harness(tmp_path, state, args)
        started.append(harness)
        if harness.port is None:
            harness.stop()
            pytest.fail("harness did not start: " + harness.stderr())
        return harness

    yield start
    for harness in started:
        harness.stop()
