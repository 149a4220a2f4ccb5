"""The interpreter exits cleanly and at once whatever the engine left behind:
GPU work a software driver is still compiling, worker threads waiting for
requests, objects finalised after the exit hooks. And a process that never
used the GPU neither loads it nor waits for anything at exit."""
import os
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from helpers import run_python
from interpreter_exit_entry_points import ENTRY_POINTS, exit_faults, run_entry_point, run_script
from timeouts import scaled_timeout

# A first run compiles every shader it uses; the terrain's take the longest.
RUN_TIMEOUT = scaled_timeout(240.0)
# The exit drains devices and joins workers, both bounded well below this;
# anything slower is a hang.
EXIT_BOUND = scaled_timeout(30.0)
# A font every test machine has (the text tests use it too).
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def test_every_entry_point_exits_cleanly_on_a_first_run(tmp_path):
    with ThreadPoolExecutor(4) as pool:
        runs = dict(zip(ENTRY_POINTS, pool.map(
            lambda name: run_entry_point(name, str(tmp_path / name), RUN_TIMEOUT), ENTRY_POINTS)))
    problems = []
    for name, run in runs.items():
        if run.status is None:
            problems.append(f"{name}: still running after {RUN_TIMEOUT} s")
        elif not run.finished:
            problems.append(f"{name}: the script failed (status {run.status}):\n{run.stderr[-2000:]}")
        elif run.status != 0 or exit_faults(run.stderr):
            problems.append(f"{name}: exit status {run.status}, {exit_faults(run.stderr)}:\n{run.stderr[-2000:]}")
        elif run.exit_seconds > EXIT_BOUND:
            problems.append(f"{name}: the exit took {run.exit_seconds:.1f} s")
    assert problems == [], "\n\n".join(problems)


# The WebGPU library, the drivers and the shader compiler they load (the GL
# dispatch libraries some dependencies link are not among them).
GPU_LIBRARIES = ("wgpu_native", "libvulkan", "libEGL", "_dri.so", "libLLVM")


def test_a_process_that_never_used_the_gpu_loads_nothing_of_it_and_exits_at_once(tmp_path):
    # Importing the package and the module and doing CPU work (a codec round
    # trip) does no GPU work: no GPU library is even mapped.
    run = run_script(
        "import numpy as np\n"
        "import quarvex, _quarvex\n"
        "heights = np.arange(64, dtype=np.float32).reshape(8, 8)\n"
        "decoded, _ = _quarvex.decompress_dem(_quarvex.compress_dem(heights, 0.01))\n"
        "assert np.abs(decoded - heights).max() <= 0.01\n"
        "maps = open('/proc/self/maps').read()\n"
        f"print(sorted({{name for name in {GPU_LIBRARIES!r} if name in maps}}))\n",
        str(tmp_path), scaled_timeout(60.0))
    assert run.status == 0, run.stderr
    assert run.stdout.splitlines()[0] == "[]"
    assert run.exit_seconds < scaled_timeout(2.0)


def test_the_module_import_alone_opens_no_gpu_library():
    result = run_python(f"""
        import _quarvex
        maps = open('/proc/self/maps').read()
        print(sorted(name for name in {GPU_LIBRARIES!r} if name in maps))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "[]"


def test_a_process_that_shaped_text_exits_at_once_with_the_font_watch_running(tmp_path):
    # Importing starts no thread of the font watch; shaping starts it, and a
    # forked child shapes with a watch of its own. Parent and child then exit
    # with that thread still waiting on the kernel: neither hangs nor crashes.
    if not os.path.isfile(DEJAVU):
        pytest.skip(f"{DEJAVU} is not installed")
    run = run_script(
        "import os, sys, threading\n"
        "import quarvex, _quarvex\n"
        "import time\n"
        "def watch_threads(wanted=0):\n"
        "    # The thread names itself once it runs: wait a little for the name.\n"
        f"    deadline = time.monotonic() + {scaled_timeout(2.0)!r}\n"
        "    while True:\n"
        "        count = sum(open(f'/proc/self/task/{task}/comm').read().strip() == 'qv-font-watch'\n"
        "                    for task in os.listdir('/proc/self/task'))\n"
        "        if count >= wanted or time.monotonic() > deadline:\n"
        "            return count\n"
        "        time.sleep(0.005)\n"
        "print('after import', watch_threads(), flush=True)\n"
        f"chain = [{DEJAVU!r}]\n"
        "_quarvex.text_shape('Hello', chain, 16)\n"
        "print('after shaping', watch_threads(1), flush=True)\n"
        "child = os.fork()\n"
        "if child == 0:\n"
        "    shaped = _quarvex.text_shape('Hello', chain, 16)\n"
        "    ok = len(shaped.to_dict()['runs']) == 1 and watch_threads(1) == 1\n"
        "    sys.stdout.flush()\n"
        "    sys.exit(0 if ok else 3)\n"
        "_, status = os.waitpid(child, 0)\n"
        "print('child', os.waitstatus_to_exitcode(status), flush=True)\n"
        "worker = threading.Thread(target=lambda: _quarvex.text_shape('World', chain, 16))\n"
        "worker.start(); worker.join()\n",
        str(tmp_path), scaled_timeout(60.0))
    assert run.status == 0 and not exit_faults(run.stderr), run.stderr
    assert run.stdout.splitlines()[:3] == ["after import 0", "after shaping 1", "child 0"]
    assert run.exit_seconds < scaled_timeout(2.0)
