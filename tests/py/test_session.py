import inspect

import pytest

import _quarvex
from helpers import run_python


def test_session_shares_the_process_context():
    first, second = _quarvex.Session(), _quarvex.Session(backend="VULKAN")
    assert first.backend == second.backend == "Vulkan"
    assert first.device_type == "Cpu"
    assert first.adapter_name == _quarvex.engine_info()["adapter_name"]
    assert repr(first) == first.info() == (
        f"Session(backend=Vulkan, device='{first.adapter_name}', type=Cpu, window=false)")


def test_session_class_surface():
    assert _quarvex.Session.__module__ == "quarvex._quarvex"
    assert _quarvex.Session.__doc__.endswith("GPU session managing device lifecycle.")
    assert str(inspect.signature(_quarvex.Session)) == "(window=False, backend=None)"
    with pytest.raises(AttributeError):
        _quarvex.Session().backend = "Gl"


def test_a_different_backend_conflicts_with_the_running_context():
    _quarvex.Session()
    with pytest.raises(RuntimeError) as err:
        _quarvex.Session(backend="gl")
    assert str(err.value) == ("Session(backend='gl') conflicts with the already-initialized 'vulkan' GPU context. "
                              "Set WGPU_BACKENDS before first use instead.")


@pytest.mark.parametrize("kwargs, error", [
    ({"window": True}, NotImplementedError),
    ({"window": 1}, TypeError),
    ({"backend": 3}, TypeError),
])
def test_session_argument_refusals(kwargs, error):
    with pytest.raises(error) as err:
        _quarvex.Session(**kwargs)
    if error is NotImplementedError:
        assert str(err.value) == "Windowed sessions not yet supported. Use window=False for offscreen rendering."
    else:
        assert next(iter(kwargs)) in str(err.value)


def test_backend_chosen_before_the_context_exists_pins_it():
    result = run_python("""
        import ctypes, _quarvex
        getenv = ctypes.CDLL(None).getenv
        getenv.restype = ctypes.c_char_p
        s = _quarvex.Session(backend="GL")
        print(s.backend, getenv(b"WGPU_BACKENDS").decode())
    """, env_overrides={"WGPU_BACKENDS": None, "WGPU_BACKEND": None})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["Gl", "gl"]


def test_an_unknown_backend_fails_creation_and_stays_in_the_environment():
    result = run_python("""
        import ctypes, _quarvex
        getenv = ctypes.CDLL(None).getenv
        getenv.restype = ctypes.c_char_p
        for _ in range(2):
            try:
                _quarvex.Session(backend="Nope")
            except RuntimeError as exc:
                print(exc)
        print(getenv(b"WGPU_BACKENDS").decode())
    """, env_overrides={"WGPU_BACKENDS": None, "WGPU_BACKEND": None})
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    expected = ("[Device] Device error: Unrecognized or ambiguous WGPU_BACKENDS value 'nope'. "
                "Exactly one backend is required: vulkan|dx12|metal|gl|webgpu")
    assert lines == [expected, expected, "nope"]


# What a user's plain `python` has: no runtime folder (a server, a container,
# CI), no EGL platform, nothing that steers Mesa's device selection.
HEADLESS_USER = {name: None for name in (
    "XDG_RUNTIME_DIR", "EGL_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "NODEVICE_SELECT",
    "MESA_VK_DEVICE_SELECT", "MESA_VK_DEVICE_SELECT_FORCE_DEFAULT_DEVICE", "DRI_PRIME", "WGPU_BACKENDS",
    "WGPU_BACKEND")}


@pytest.mark.parametrize("backend, shown", [(None, "Vulkan"), ("vulkan", "Vulkan"), ("gl", "Gl")])
def test_opening_a_gpu_without_a_display_prints_nothing(backend, shown):
    result = run_python("""
        import _quarvex
        print(_quarvex.Session().backend)
    """, env_overrides={**HEADLESS_USER, "WGPU_BACKEND": backend})
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [shown]
    assert result.stderr == "", "no line (such as libwayland's XDG_RUNTIME_DIR complaint) may reach the user"
