"""The stub of the native module carries types: every parameter and result
is annotated, a user's script over thirty public names passes mypy --strict,
and a call with a wrong type, or a result read as the wrong type, is caught
by plain mypy before it runs."""

import ast
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
STUB = ROOT / "python" / "quarvex" / "_quarvex.pyi"
SCRIPT = Path(__file__).with_name("user_script.py")


def mypy(tmp_path, script, *flags):
    run = subprocess.run([sys.executable, "-m", "mypy", *flags, "--no-incremental", "--follow-imports=silent",
                          "--cache-dir", str(tmp_path / "cache"), str(script)],
                         env={"MYPYPATH": str(ROOT / "python"), "PATH": "/usr/bin:/bin"},
                         capture_output=True, text=True, cwd=tmp_path)
    return run.returncode, run.stdout


def test_every_parameter_and_result_of_the_stub_is_annotated():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    bare = []
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef):
            every = node.args.posonlyargs + node.args.args + node.args.kwonlyargs
            every += [a for a in (node.args.vararg, node.args.kwarg) if a]
            bare += [f"{node.name}({a.arg})" for a in every if a.annotation is None and a.arg not in ("self", "cls")]
            if node.returns is None:
                bare.append(f"{node.name} ->")
    assert bare == []


def test_a_script_of_thirty_public_names_passes_mypy_strict(tmp_path):
    used = set(re.findall(r"\bquarvex\.(\w+)", SCRIPT.read_text(encoding="utf-8")))
    assert len(used) >= 30, sorted(used)
    code, report = mypy(tmp_path, SCRIPT, "--strict")
    assert code == 0, report


@pytest.mark.parametrize("line, message", [
    ("quarvex.Scene(8, 8).render_png(123)",
     'Argument 1 to "render_png" of "Scene" has incompatible type "int"; expected "str | PathLike[str]"'),
    ("ok: bool = quarvex.is_valid({'type': 'Point', 'coordinates': [0, 0]})",
     'Incompatible types in assignment (expression has type "dict[str, Any]", variable has type "bool")'),
    ('quarvex.frame_seed("7", 3)', 'Argument 1 to "frame_seed" has incompatible type "str"; expected "int"'),
    ('quarvex.translate("1", 0.0, 0.0)', 'Argument 1 to "translate" has incompatible type "str"; expected "SupportsFloat"'),
    ("quarvex.compress_dem([1.0], 0.5)", 'Argument 1 to "compress_dem" has incompatible type "list[float]"'),
    ("name: int = quarvex.dizuvizuz_leaf_key(b'x')",
     'Incompatible types in assignment (expression has type "str", variable has type "int")'),
])
def test_plain_mypy_catches_a_wrong_type(tmp_path, line, message):
    script = tmp_path / "use.py"
    script.write_text(f"import quarvex\n{line}\n")
    code, report = mypy(tmp_path, script)
    assert code == 1 and message in report, report
