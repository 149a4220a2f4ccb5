"""Entry points that leave GPU work, or worker threads, behind when the
script ends, each run in a fresh interpreter whose Mesa shader cache is
empty (every user's first run, when the driver still compiles every shader
while the interpreter exits).

Each script gets its private folder as its one argument and keeps what it
made in module globals (so it is finalised after the exit hooks, or never);
the runner prints "done" and the time after it, so that the time the exit
itself took can be told apart.

Run as a script to repeat every entry point a number of times:
    python tests/py/interpreter_exit_entry_points.py --runs 10
"""
import argparse
import os
import subprocess
import sys
import tempfile
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

ROOT = Path(__file__).resolve().parents[2]

# A terrain renderer, its inputs and a small oblique view without shadows or sky.
_TERRAIN = """
import sys
import numpy as np
sys.path.insert(0, {examples!r})
import quarvex as qv
from terrain_view import neutral_environment, oblique_view
folder = sys.argv[1]
renderer = qv.TerrainRenderer(qv.Session())
materials = qv.MaterialSet.terrain_default()
environment = neutral_environment(folder)
view = qv.TerrainRenderParams(oblique_view((24, 16), 1.0, 0.4, shadows=False, sky=False))
y, x = np.mgrid[0:24, 0:24].astype(np.float32) / 23.0
heights = (0.2 + 0.2 * np.sin(6.0 * x) * np.cos(4.0 * y)).astype(np.float32)
""".format(examples=str(ROOT / "examples"))

ENTRY_POINTS = {
    "c6_mt_record_demo": "import _quarvex\n_quarvex.c6_mt_record_demo()\n",
    "c7_async_compute_demo": "import _quarvex\n_quarvex.c7_async_compute_demo()\n",
    # Without Python's exit hooks (the module's among them), as for a program
    # that embeds the engine: the native side alone must then wait.
    "c7_async_compute_demo_no_python_hooks":
        "import atexit\nimport _quarvex\n_quarvex.c7_async_compute_demo()\natexit._clear()\n",
    # A renderer alone: its default programs still compile on side threads.
    "terrain_renderer_created": "import quarvex as qv\nrenderer = qv.TerrainRenderer(qv.Session())\n",
    "terrain_render": _TERRAIN + "frame = renderer.render_terrain_pbr_pom(materials, environment, view, heights)\n",
    "scene_frame": "import _quarvex\nscene = _quarvex.Scene(16, 8)\nrgba = scene.render_rgba()\n",
    "terrain_spike_frame": textwrap.dedent("""
        import os, sys
        import _quarvex
        spike = _quarvex.TerrainSpike(16, 8)
        spike.render_png(os.path.join(sys.argv[1], "spike.png"))
    """),
    "height_codec_gpu_decode": textwrap.dedent("""
        import os
        import numpy as np
        import _quarvex
        os.environ["QUARVEX_TEST_QVXZ_GPU_ALLOW_SOFTWARE"] = "1"
        y, x = np.mgrid[0:20, 0:30].astype(np.float32)
        report = _quarvex.verify_dem(_quarvex.compress_dem(500.0 + np.sin(x / 5.0) * y, 0.05))
        assert report["gpu"]["available"] is True, report["gpu"]
    """),
    # A step of the terrain's height streaming, its loader's workers still
    # holding requests when the script ends.
    "height_streaming_step": _TERRAIN + textwrap.dedent("""
        dem = (100.0 * np.mgrid[0:33, 0:33][0] + np.mgrid[0:33, 0:33][1]).astype(np.float32)
        renderer.enable_height_streaming(1000.0, ring_count=1, ring_resolution=4, lod=1, tile_resolution=8,
                                         dem=dem, max_in_flight=8, pool_size=2)
        stats = renderer.stream_height_tiles((0.0, 50.0, 0.0), max_uploads=8)
    """),
    # TerrainSpike's streaming step: tiles uploaded to its own device, then
    # its background loader asked for tiles that its workers are still
    # looking for when the script ends.
    "terrain_spike_stream_step": textwrap.dedent("""
        import os, sys
        import _quarvex
        above = ((500.0, 10.0, 500.0), (0.0, -1.0, 0.0))
        spike = _quarvex.TerrainSpike(16, 16, 2)
        spike.enable_tiling(0, 0, 1000, 1000, cache_capacity=16)
        spike.enable_height_mosaic(64, 4, 2)
        spike.enable_page_table()
        spike.stream_tiles_to_height_mosaic_at_lod(*above, 1)
        spike.enable_async_loader(template=os.path.join(sys.argv[1], "{z}", "{x}", "{y}.png"), pool_size=2)
        spike.stream_tiles_to_height_mosaic_at_lod(*above, 2)
    """),
    # An offline accumulation session left open.
    "terrain_offline_session": _TERRAIN + textwrap.dedent("""
        renderer.begin_offline_accumulation(materials, environment, view, heights, jitter_sequence_samples=4)
        batch = renderer.accumulate_batch(2)
    """),
}


def child_environment(folder):
    """The environment of one run: imports from the build tree, an empty
    shader cache and a user cache folder of its own under `folder`."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT / "build" / "python"), str(ROOT / "python")])
    env["MESA_SHADER_CACHE_DIR"] = os.path.join(folder, "mesa-shader-cache")
    env["XDG_CACHE_HOME"] = os.path.join(folder, "user-cache")
    env.setdefault("EGL_PLATFORM", "surfaceless")
    return env


@dataclass
class Run:
    status: Optional[int]  # None: killed at the timeout
    stdout: str
    stderr: str
    seconds: float
    # From the script's last line to the end of the process: the exit itself.
    exit_seconds: Optional[float]

    @property
    def finished(self):
        return self.exit_seconds is not None


def run_script(code, folder, timeout):
    """Runs the script in a fresh interpreter whose only argument is
    `folder` (made first), with the environment child_environment gives."""
    os.makedirs(folder, exist_ok=True)
    code += "import time\nprint('done', time.monotonic(), flush=True)\n"
    started = time.monotonic()
    try:
        done = subprocess.run([sys.executable, "-c", code, folder], env=child_environment(folder),
                              capture_output=True, text=True, timeout=timeout)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        status, out, err = None, expired.stdout or "", expired.stderr or ""
        out = out.decode(errors="replace") if isinstance(out, bytes) else out
        err = err.decode(errors="replace") if isinstance(err, bytes) else err
    ended = time.monotonic()
    last = out.strip().splitlines()[-1].split() if out.strip() else []
    exit_seconds = ended - float(last[1]) if len(last) == 2 and last[0] == "done" else None
    return Run(status, out, err, ended - started, exit_seconds)


def run_entry_point(name, folder, timeout):
    """Runs one entry point in a fresh interpreter with an empty shader cache."""
    return run_script(ENTRY_POINTS[name], folder, timeout)


EXIT_FAULTS = ("LLVM ERROR", "double free", "corruption", "Segmentation fault", "pure virtual method called",
               "terminate called")


def exit_faults(stderr):
    """The signs of a crash at exit that standard error shows."""
    return [fault for fault in EXIT_FAULTS if fault in stderr]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("names", nargs="*", default=list(ENTRY_POINTS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quarvex-exit-runs-") as root:
        jobs = [(name, run) for name in args.names for run in range(args.runs)]
        with ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(
                lambda job: (job, run_entry_point(job[0], os.path.join(root, f"{job[0]}-{job[1]}"), args.timeout)),
                jobs))
    failed = False
    for name in args.names:
        mine = [run for (job_name, _), run in results if job_name == name]
        statuses = [run.status for run in mine]
        faults = sorted({fault for run in mine for fault in exit_faults(run.stderr)})
        finished = sum(run.finished for run in mine)
        slowest_exit = max((run.exit_seconds for run in mine if run.finished), default=float("nan"))
        print(f"{name:34s} exit codes {statuses}  finished {finished}/{len(mine)}  "
              f"slowest run {max(run.seconds for run in mine):.1f} s  slowest exit {slowest_exit:.2f} s"
              + (f"  faults {faults}" if faults else ""))
        failed |= any(status != 0 for status in statuses) or bool(faults) or finished != len(mine)
        for run in mine:
            if run.status != 0:
                print(textwrap.indent(run.stderr[-1500:], "    "))
                break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
