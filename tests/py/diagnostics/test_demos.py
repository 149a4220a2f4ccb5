import inspect
import json
import re

import pytest

import _quarvex
from helpers import run_python

DEMOS = ["c5_build_framegraph_report", "c6_mt_record_demo", "c7_async_compute_demo"]


@pytest.mark.parametrize("name", DEMOS)
def test_demonstrations_take_no_arguments(name):
    function = getattr(_quarvex, name)
    assert str(inspect.signature(function)) == "()"
    with pytest.raises(TypeError):
        function(1)


def test_the_framegraph_report_of_a_process_that_compiled_no_graph():
    result = run_python("""
        import json, _quarvex
        print(json.dumps(list(_quarvex.c5_build_framegraph_report().items())))
    """)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == [
        ["alias_reuse", False], ["barrier_ok", False], ["labels", []], ["barrier_count", 0],
        ["cache_disabled_passes", []],
    ]


def test_the_recording_demo_prints_one_completion_line_and_gives_its_buffers_back(capsys):
    before = _quarvex.global_memory_metrics()["host_visible_bytes"]
    for _ in range(2):
        result = _quarvex.c6_mt_record_demo()
        assert list(result.items()) == [("thread_count", 2), ("status", "ok")]
        lines = capsys.readouterr().out.splitlines()
        assert len(lines) == 1
        assert re.fullmatch(r"Multi-thread recording completed in \d+ms with 2 tasks", lines[0])
        assert _quarvex.global_memory_metrics()["host_visible_bytes"] == before


def test_the_async_compute_demo_completes_its_one_pass():
    result = _quarvex.c7_async_compute_demo()
    assert list(result.items()) == [
        ("total_passes", 1), ("completed_passes", 1), ("failed_passes", 0), ("total_workgroups", 1),
        ("status", "ok"),
    ]
