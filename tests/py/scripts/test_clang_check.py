"""scripts/clang_check.py: which kind each unit of a build's
compile_commands.json is (what --kinds chooses from), and that a kind it
does not know is refused before anything is parsed."""
import importlib.util
import subprocess
import sys
from pathlib import Path

import pytest
from timeouts import scaled_timeout

ROOT = Path(__file__).resolve().parents[3]

_spec = importlib.util.spec_from_file_location("clang_check", ROOT / "scripts" / "clang_check.py")
clang_check = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(clang_check)

BUILD = ROOT / "build"


def header(target):
    return f"-include {BUILD}/CMakeFiles/{target}/cmake_pch.hxx"


@pytest.mark.parametrize("source, flags, kind", [
    # By the precompiled header the unit is built on.
    (BUILD / "src/formats/Unity/unity_0_cxx.cxx", header("quarvex_pch_cpu.dir"), "cpu"),
    (BUILD / "src/viewer/Unity/unity_0_cxx.cxx", header("quarvex_pch_gpu.dir"), "gpu"),
    (BUILD / "src/py/Unity/unity_0_cxx.cxx", header("quarvex_pch_python.dir"), "python"),
    (BUILD / "tests/native/Unity/unity_0_cxx.cxx", header("quarvex_pch_test.dir"), "test"),
    (BUILD / "fuzz/Unity/unity_0_cxx.cxx", header("quarvex_fuzz_pch.dir"), "fuzz"),
    # Built on none: by where the source lives.
    (ROOT / "src/formats/tiff/tiff_decoder.cpp", "", "cpu"),
    (ROOT / "src/viewer/core/object_overlay.cpp", "", "gpu"),
    (ROOT / "src/render/overlay/gpu/overlay.cpp", "", "gpu"),
    (ROOT / "src/py/module_entry.cpp", "", "python"),
    (ROOT / "tests/native/main.cpp", "", "test"),
    (ROOT / "fuzz/targets/obj.cpp", "", "fuzz"),
    (ROOT / "bench/bvh_build.cpp", "", "bench"),
    # Not a C++ unit to parse.
    (ROOT / "src/formats/laz/table.c", "", None),
    (BUILD / "CMakeFiles/quarvex_pch_cpu.dir/cmake_pch.hxx.cxx", "", None),
])
def test_each_unit_is_of_its_kind(source, flags, kind):
    entry = {"directory": str(BUILD), "file": str(source), "command": f"/usr/bin/c++ {flags} -c {source}"}
    assert clang_check.unit_kind(entry, BUILD) == kind


def test_an_unknown_kind_is_refused_by_name():
    done = subprocess.run([sys.executable, str(ROOT / "scripts" / "clang_check.py"), "--kinds", "cpu,gui"],
                          capture_output=True, text=True, timeout=scaled_timeout(30))
    assert done.returncode == 2
    assert "unknown kind(s) gui; the kinds are cpu, gpu, python, test, fuzz, bench" in done.stderr
