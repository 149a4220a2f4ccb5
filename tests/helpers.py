"""Small helpers shared by the Python tests."""

import json
import math
import os
import random
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest
from lake_shapes import lake_rings, perturbed_circle  # noqa: F401 (shared with the tests)
from timeouts import scaled_timeout

# The checkout's root, found from this file (a test folder's own conftest may
# shadow the top-level one on the import path).
ROOT = Path(__file__).resolve().parents[1]


def child_env():
    """The environment of a child interpreter that imports from the build tree
    (or, when the tests run against the installed package, from the
    interpreter's own site-packages)."""
    env = dict(os.environ)
    if env.get("QUARVEX_TEST_INSTALLED") == "1":
        env.pop("PYTHONPATH", None)
    else:
        env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "build" / "python"), str(ROOT / "python")])
    return env


# Tests that compare one core with many: on a machine that lets the process
# use a single core, both sides would run on one thread and prove nothing.
needs_two_cores = pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2,
                                     reason="needs two usable cores to compare one thread with several")


def spread_over_threads(call, tries=3, least_share=0.05, cpu_seconds=0.2, max_calls=100):
    """call()'s result, once threads other than the calling one have done at
    least `least_share` of the CPU time the process spent meanwhile: proof
    that the call ran on several threads. The process's clock counts threads
    that ended before the call returned too. A short call is repeated until
    the process has spent `cpu_seconds` on it (or `max_calls` calls), since
    in a call of a millisecond on a loaded machine the caller may finish
    every chunk before a helping thread is scheduled; a machine loaded by
    others still gets a few tries. A call kept to one thread shows a share
    of about 0; the serial parts of a call (file output on the caller) keep
    the share of a two-core machine near 0.2, hence the low bar."""
    shares = []
    for _ in range(tries):
        process, own = time.process_time(), time.thread_time()
        for _ in range(max_calls):
            result = call()
            spent = time.process_time() - process
            if spent >= cpu_seconds:
                break
        own = time.thread_time() - own
        shares.append((spent - own) / spent if spent > 0 else 0.0)
        if shares[-1] >= least_share:
            return result
    pytest.fail(f"the call ran on the calling thread alone: other threads' share of its CPU time {shares}")


def refuses_fifo_at_once(fifo_path, call, seconds=scaled_timeout(5)):
    """The exception call() raises, from a call made beside a FIFO at
    fifo_path. Run on a daemon thread, so that a regression that opens the
    FIFO and waits for a writer fails this test instead of hanging the whole
    run; the waiting reader is then released by opening the write end."""
    import threading
    outcome = {}

    def run():
        try:
            call()
        except BaseException as error:  # handed to the test, which checks it
            outcome["error"] = error
        else:
            outcome["error"] = None

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(seconds)
    if worker.is_alive():
        try:
            os.close(os.open(fifo_path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        worker.join(seconds)
        pytest.fail(f"the call waited on the FIFO {fifo_path} for more than {seconds} s")
    if outcome["error"] is None:
        pytest.fail(f"the call accepted the FIFO {fifo_path}")
    return outcome["error"]


def footprint(path):
    """Sizes lstat reports for the path and everything below it, links not followed."""
    st = os.lstat(path)
    total = st.st_size
    if os.path.isdir(path) and not os.path.islink(path):
        for name in os.listdir(path):
            total += footprint(os.path.join(path, name))
    return total


def run_python(code, env_overrides=None, timeout=scaled_timeout(120)):
    """Runs code in a fresh interpreter that imports from the build tree."""
    env = child_env()
    for key, value in (env_overrides or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env, capture_output=True, text=True, timeout=timeout,
    )


# Child code measuring a call's own peak memory: reset_peak() before the
# call, peak_growth_mb() after it, how far the process's peak resident size
# rose above what it held at the reset. getrusage's peak will not do: a
# child inherits the peak of the process that started it (the test worker,
# often far bigger), so a call's growth below that would not show.
PEAK_GROWTH = """
def _status_kib(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field))

def reset_peak():
    global _peak_base_kib
    try:
        # "5" restarts the peak resident size from the current one.
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        _peak_base_kib = _status_kib("VmRSS:")
    except OSError:
        # Without the reset, growth is counted above the process's own
        # earlier peak (its setup's), never above its parent's.
        _peak_base_kib = _status_kib("VmHWM:")

def peak_growth_mb():
    return (_status_kib("VmHWM:") - _peak_base_kib) / 1024.0
"""


# Runs in the child of run_capped: `setup` as it is (with `_quarvex` at hand),
# then the address space capped `room` bytes above what the process holds at
# that point (the interpreter, the module, whatever the setup made: opening a
# GPU device reserves gigabytes of address space on software rasterisers, so a
# call that needs one has its setup open it), then `call`. `call` is an
# expression whose value is reported, or statements. Prints what the call
# returned or raised, the processor time it took (the work it did, which a
# busy machine does not stretch as it does the wall-clock time) and how far
# its peak resident size grew.
CAPPED_CHILD = PEAK_GROWTH + """
import json, os, resource, sys, time
sys.path.insert(0, os.path.join(sys.argv[1], "examples"))
import _quarvex
namespace = {"_quarvex": _quarvex}
exec(sys.argv[2], namespace)
with open("/proc/self/statm") as statm:
    held = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (held + int(sys.argv[4]), resource.RLIM_INFINITY))
try:
    code, evaluate = compile(sys.argv[3], "<call>", "eval"), True
except SyntaxError:
    code, evaluate = compile(sys.argv[3], "<call>", "exec"), False
reset_peak()
start = time.process_time()
try:
    result = eval(code, namespace) if evaluate else exec(code, namespace)
    outcome = {"type": None, "message": None, "result": repr(result)}
except BaseException as error:
    outcome = {"type": type(error).__name__, "message": str(error), "result": None}
outcome["cpu_seconds"] = time.process_time() - start
outcome["grown_mb"] = peak_growth_mb()
print(json.dumps(outcome))
"""


def run_capped(call, setup="", room=256 << 20, timeout=scaled_timeout(60), cwd=None):
    """Runs `call` (an expression, or statements) in a child interpreter after `setup`,
    with no more than `room` bytes of address space to spare: a hostile
    input that makes the engine allocate beyond that fails the call (with
    MemoryError, or whatever the engine makes of a failed allocation)
    instead of the machine. Returns the child's outcome: "type" and
    "message" of what it raised (None when nothing), "result" (the repr of
    what it returned), "cpu_seconds" (the processor time of the call) and
    "grown_mb"; a child that hangs past
    `timeout` fails the test."""
    try:
        done = subprocess.run([sys.executable, "-c", CAPPED_CHILD, str(ROOT), textwrap.dedent(setup),
                               textwrap.dedent(call).strip(), str(room)], env=child_env(), cwd=cwd, text=True,
                              capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"still running after {timeout} s: {call}")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def run_released_together(commands, timeout):
    """Starts a child interpreter for each command (a script, then its
    arguments) that prints "ready" and then waits for a line on its input;
    releases them all at once once every one is ready. Returns each child's
    (return code, output, error output); children still running at the
    timeout are killed."""
    procs = [subprocess.Popen([sys.executable, "-c", *command], env=child_env(), text=True, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) for command in commands]
    try:
        for p in procs:
            assert p.stdout.readline().strip() == "ready"
        for p in procs:
            p.stdin.write("go\n")
            p.stdin.flush()
        outputs = [p.communicate(timeout=timeout) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.communicate()
    return [(p.returncode, out, err) for p, (out, err) in zip(procs, outputs)]



def keep_picture(image, name):
    """Saves `image` (anything with a save(path) method: a PIL image, an
    engine frame) as <QV_TEST_PNG_DIR>/<name> when that variable names a
    folder, for a person to look at; does nothing otherwise."""
    folder = os.environ.get("QV_TEST_PNG_DIR")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        image.save(str(Path(folder) / name))



def resident_growth_mb(setup, frame, warm_up, count, settle=1, trim_threads=False, intervals=5, timeout=scaled_timeout(300)):
    """Runs `setup` in a fresh interpreter, then the statement `frame`
    `warm_up` times, then `count` times more in `intervals` equal runs;
    returns the steady growth of the resident set over those `count` runs,
    in MB: the median run's growth times the number of runs. Only the
    process's own memory is read (anonymous and shared memory, what a
    frame can keep): the resident pages of its mapped files (libLLVM, the
    driver, the module: some 100 MB) are the kernel's to reclaim under
    memory pressure and come back as the frames touch them again, tens of
    MB at a time on a loaded machine, and no frame keeps them. The warm-up
    lets the first frames build what every frame shares (pipelines, caches);
    a leak grows every run, while a one-time allocation that comes late (a
    driver thread's first heap arena, a pool reaching its working size)
    shows in one run only and is not counted.

    With `settle` above 1 each reading is the lowest after the last `settle`
    frames before it: memory a driver holds between some frames and not
    others (a software rasteriser's binned scene) then counts at neither
    end, while a leak, which raises every reading, still shows.

    With `trim_threads` the child's allocator hands freed memory back at
    once in every thread's heap: malloc_trim leaves up to the trim threshold
    (several MB, grown with the largest blocks freed) at the top of each
    other thread's heap, so a driver thread's heap would otherwise hold a
    varying amount that no frame keeps."""
    case = dict(frame=frame, warm_up=warm_up, count=count, settle=settle, intervals=intervals)
    return resident_growths_mb(setup, [case], trim_threads=trim_threads, timeout=timeout)[0]


GROWTH_MARK = "resident-growth-mb"


def resident_growths_mb(setup, cases, trim_threads=False, timeout=scaled_timeout(300)):
    """resident_growth_mb of several cases in one fresh interpreter, one
    after the other, after one `setup`: each case is a dict of that
    function's `frame`, `warm_up` and `count` (and, if not the defaults,
    `settle` and `intervals`, and `prepare`: statements run once before the
    case's warm-up, setting up what only its frames show). Returns each
    case's growth in MB. A case's warm-up builds what its own frames share,
    so it measures its steady growth whatever the cases before it built;
    what the cases have in common (a renderer, its first pipelines) is built
    once."""
    code = textwrap.dedent(setup) + textwrap.dedent("""
        import ctypes as _ctypes

        def _resident_mb():
            # Heap pages already freed but kept by the allocator are no
            # frame's: hand them back first, or they blur the measure.
            _ctypes.CDLL(None).malloc_trim(0)
            with open("/proc/self/status") as status:
                kib = {key: int(rest.split()[0]) for key, _, rest in (line.partition(":") for line in status)
                       if key in ("RssAnon", "RssShmem")}
            return (kib["RssAnon"] + kib["RssShmem"]) / 1024

        def _lowest_after(frame, runs, settle):
            readings = []
            for _run in range(runs):
                frame()
                if _run >= runs - settle:
                    readings.append(_resident_mb())
            return min(readings)

        def _steady_growth(frame, warm_up, count, settle, intervals, per_run):
            reading = _lowest_after(frame, warm_up, settle)
            grown = []
            for _ in range(intervals):
                next_reading = _lowest_after(frame, per_run, settle)
                grown.append(next_reading - reading)
                reading = next_reading
            return sorted(grown)[len(grown) // 2] * count / per_run
        """)
    for index, case in enumerate(cases):
        warm_up, count = case["warm_up"], case["count"]
        settle, intervals = case.get("settle", 1), case.get("intervals", 5)
        per_run = max(1, count // intervals)
        assert 1 <= settle <= min(warm_up, per_run), "settle counts frames of the warm-up and of each measured run"
        code += f"\ndef _frame_{index}():\n" + textwrap.indent(textwrap.dedent(case["frame"]).strip(), "    ") + "\n"
        code += textwrap.dedent(case.get("prepare", "")).strip() + "\n"
        code += (f"print({GROWTH_MARK!r}, _steady_growth(_frame_{index}, {warm_up}, {count}, {settle}, {intervals}, "
                 f"{per_run}))\n")
    done = run_python(code, env_overrides={"MALLOC_TRIM_THRESHOLD_": "131072"} if trim_threads else None,
                      timeout=timeout)
    assert done.returncode == 0, done.stderr
    # The frames may print lines of their own between the readings.
    return [float(line.split()[1]) for line in done.stdout.splitlines() if line.startswith(GROWTH_MARK + " ")]


# The system Python carries shapely (python3-shapely), the independent
# polygon library the geometry tests compare with.
SHAPELY_PYTHON = "/usr/bin/python3"


def run_shapely(args, request, timeout=scaled_timeout(60)):
    """The system Python run with args (a script path, or "-c" and code),
    given `request` as JSON on standard input."""
    return subprocess.run([SHAPELY_PYTHON, *args], input=json.dumps(request), capture_output=True, text=True,
                          check=False, timeout=timeout)


def box_ring(x0, y0, x1, y1):
    """The closed ring of an axis-aligned box, counter-clockwise when x0 < x1
    and y0 < y1."""
    return [[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]


def lake(n, holes, seed, cx=0.0):
    """The rings of a lake of n shore vertices centred at (cx, 0), radius 10,
    with `holes` islands (clockwise rings of 12 to n / 4 vertices) spread
    around a circle of radius 4.5 inside it: the holed shapes users bring."""
    return lake_rings(random.Random(seed), cx, 0.0, n, holes)


# The system Python carries PROJ's bindings (python3-pyproj), the independent
# projection library the coordinate tests compare with.
PYPROJ_PYTHON = "/usr/bin/python3"

# Reads {target CRS: [[lon, lat], ...]} on standard input and writes the
# same table with each point projected from WGS 84 longitude and latitude.
PYPROJ_FROM_LONLAT = """
import json, sys
from pyproj import Transformer
table = json.load(sys.stdin)
out = {}
for target, points in table.items():
    t = Transformer.from_crs("EPSG:4326", target, always_xy=True)
    out[target] = [list(t.transform(x, y, errcheck=True)) for x, y in points]
json.dump(out, sys.stdout)
"""


def pyproj_from_lonlat(table, timeout=scaled_timeout(120)):
    """{target: [(x, y), ...]}: PROJ's projection of each (lon, lat) of
    {target: [(lon, lat), ...]}, all targets in one run of the system Python
    (the set-up installs its pyproj)."""
    done = subprocess.run([PYPROJ_PYTHON, "-c", PYPROJ_FROM_LONLAT], input=json.dumps(table), capture_output=True,
                          text=True, check=False, timeout=timeout)
    assert done.returncode == 0, "PROJ could not project the table (python3-pyproj): " + done.stderr
    return json.loads(done.stdout)


# The system Python carries GeographicLib (python3-geographiclib), the
# independent geodesic library the geodesic measurement tests compare with.
GEOGRAPHICLIB_PYTHON = "/usr/bin/python3"


def run_geographiclib(args, request, timeout=scaled_timeout(60)):
    """The system Python run with args (a script path, or "-c" and code),
    given `request` as JSON on standard input."""
    return subprocess.run([GEOGRAPHICLIB_PYTHON, *args], input=json.dumps(request), capture_output=True,
                          text=True, check=False, timeout=timeout)
