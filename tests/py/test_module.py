import inspect
import os
import sys

import pytest

import _quarvex
from helpers import ROOT, run_python


def test_module_documentation_version_and_all_prefix():
    assert _quarvex.__doc__ == "quarvex native module"
    assert _quarvex.__version__ == "1.44.0"
    assert _quarvex.__all__[:5] == [
        "__doc__", "__version__", "MemoryBudgetExceeded", "DegradedCapability", "TransformFailed",
    ]
    assert len(set(_quarvex.__all__)) == len(_quarvex.__all__)
    for name in _quarvex.__all__:
        assert hasattr(_quarvex, name), name


@pytest.mark.parametrize("name", ["MemoryBudgetExceeded", "DegradedCapability", "TransformFailed"])
def test_exception_types(name):
    exc = getattr(_quarvex, name)
    assert issubclass(exc, RuntimeError)
    assert exc.__module__ == "_quarvex"
    assert exc.__qualname__ == name
    assert str(exc("message")) == "message"


def test_degraded_capability_is_not_a_budget_error():
    assert not issubclass(_quarvex.DegradedCapability, _quarvex.MemoryBudgetExceeded)


def test_functions_report_the_module_and_a_text_signature():
    functions = [getattr(_quarvex, n) for n in _quarvex.__all__ if inspect.isbuiltin(getattr(_quarvex, n))]
    assert functions, "the module registers functions"
    for fn in functions:
        assert fn.__module__ == "_quarvex", fn.__name__
        assert fn.__text_signature__ is not None, fn.__name__
        inspect.signature(fn)


def test_reimport_returns_the_identical_module_with_its_attributes():
    _quarvex.set_by_test = 42
    try:
        del sys.modules["_quarvex"]
        import _quarvex as again
        assert again is _quarvex
        assert again.set_by_test == 42
    finally:
        sys.modules["_quarvex"] = _quarvex
        del _quarvex.set_by_test


def test_package_reexports_the_native_module():
    import quarvex
    import quarvex._quarvex as through_package
    assert through_package is _quarvex
    assert quarvex.__version__ == "1.44.0"
    assert quarvex.MemoryBudgetExceeded is _quarvex.MemoryBudgetExceeded


def test_the_package_exports_no_private_name_and_no_test_hook():
    import quarvex
    assert quarvex.__all__, "the package exports the module's public names"
    assert [n for n in quarvex.__all__ if n.startswith("_") or n.endswith("_for_test")] == []
    # Every public name of the module, in its order, and as the same object.
    public = [n for n in _quarvex.__all__ if not n.startswith("_") and not n.endswith("_for_test")]
    assert quarvex.__all__ == public
    assert all(getattr(quarvex, n) is getattr(_quarvex, n) for n in public)
    # The hooks are the module's only: neither exported nor attributes of the package.
    hooks = [n for n in _quarvex.__all__ if n.endswith("_for_test")]
    # A test build has the viewer's hook; the release module a user installs
    # (what QUARVEX_TEST_INSTALLED runs against) is built without it.
    if os.environ.get("QUARVEX_TEST_INSTALLED") != "1":
        assert "_viewer_offscreen_for_test" in hooks
    assert [n for n in hooks if hasattr(quarvex, n)] == []
    star = {}
    exec("from quarvex import *", star)
    assert "_viewer_offscreen_for_test" not in star and "Scene" in star


def test_second_interpreter_is_refused():
    result = run_python("""
        import _quarvex
        import _xxsubinterpreters as subinterpreters
        interp = subinterpreters.create()
        try:
            subinterpreters.run_string(interp, "import _quarvex")
        except subinterpreters.RunFailedError as exc:
            print("refused:", exc)
        else:
            print("imported")
    """)
    assert result.returncode == 0, result.stderr
    assert "refused: <class 'ImportError'>" in result.stdout
    assert "sub-interpreters" in result.stdout


def test_import_starts_no_thread_and_loads_no_gpu_library():
    result = run_python("""
        import os
        before = len(os.listdir("/proc/self/task"))
        import _quarvex
        after = len(os.listdir("/proc/self/task"))
        maps = open("/proc/self/maps").read()
        print(before, after, "wgpu_native" in maps, "libvulkan" in maps)
    """, env_overrides={"QUARVEX_WEBGPU_LIBRARY": "/nonexistent/libwgpu_native.so"})
    assert result.returncode == 0, result.stderr
    before, after, wgpu_loaded, vulkan_loaded = result.stdout.split()
    assert before == after
    assert wgpu_loaded == "False" and vulkan_loaded == "False"


FOREIGN_EXTENSION_DIR = ROOT / "build" / "tests" / "python"


def test_another_extensions_exceptions_keep_their_types_after_import():
    # Another pybind11 extension's C++ exceptions become the Python errors its
    # own translation picks, before the engine's module is imported and after.
    result = run_python(f"""
        import sys
        sys.path.insert(0, {str(FOREIGN_EXTENSION_DIR)!r})
        import foreign_extension

        def outcomes():
            seen = []
            for name in ("throw_runtime_error", "throw_invalid_argument", "throw_out_of_range",
                         "throw_logic_error", "throw_unknown"):
                try:
                    getattr(foreign_extension, name)()
                except Exception as error:
                    seen.append((name, type(error).__name__, str(error)))
                except BaseException as error:
                    seen.append((name, "escaped " + type(error).__qualname__, str(error)))
            return seen

        before = outcomes()
        import quarvex
        after = outcomes()
        print(repr((before, after)))
    """)
    assert result.returncode == 0, result.stderr
    before, after = eval(result.stdout)
    assert before == [
        ("throw_runtime_error", "RuntimeError", "foreign runtime error"),
        ("throw_invalid_argument", "ValueError", "foreign invalid argument"),
        ("throw_out_of_range", "IndexError", "foreign out of range"),
        ("throw_logic_error", "RuntimeError", "foreign logic error"),
        ("throw_unknown", "RuntimeError", "Caught an unknown exception!"),
    ]
    assert after == before
