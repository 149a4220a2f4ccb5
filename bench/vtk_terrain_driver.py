"""The VTK side of bench/terrain_render_bench.py: the peer's terrain scene
(the peer script's DEM, pipeline, light and camera, with VTK imported the same
way) timed the way the bench times quarvex.

The peer script renders once and times from after its imports; to compare
like with like this driver renders in a fresh process and reports
  - the process start to the first PNG on disk (imports and setup included),
  - the setup: imports and the scene's construction, inside the process,
  - the first render (render, read back, PNG),
  - a warm render (the same scene drawn, read back and written again in the
    same process).
VTK has no pass cache, so there is no cached render on this side.

Runs with Debian's python3 (python3-vtk9, python3-numpy) under a virtual
display, never in the project's environment:

    xvfb-run -a /usr/bin/python3 bench/vtk_terrain_driver.py launch N OUT_DIR [PEER_SCRIPT]

`launch` starts a fresh `render` process (which inherits the display, so
the display server's start-up stays out of the figures), runs the peer script
as it is for reference when given, and prints one JSON line.
"""

import json
import os
import re
import subprocess
import sys
import time

RESULT_PREFIX = "BENCH-RESULT "


def render(n, out_dir):
    started = time.perf_counter()
    import numpy as np
    import vtk
    from vtk.util import numpy_support as ns
    imported = time.perf_counter()

    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    h = (np.sin(x * 12) * np.cos(y * 9) * 0.08 + np.exp(-((x - .5) ** 2 + (y - .5) ** 2) * 8) * 0.3).astype(np.float32)
    img = vtk.vtkImageData()
    img.SetDimensions(n, n, 1)
    img.SetSpacing(1.0 / n, 1.0 / n, 1)
    img.GetPointData().SetScalars(ns.numpy_to_vtk(h.ravel(), deep=True))
    geom = vtk.vtkImageDataGeometryFilter()
    geom.SetInputData(img)
    warp = vtk.vtkWarpScalar()
    warp.SetInputConnection(geom.GetOutputPort())
    warp.SetScaleFactor(1.0)
    tri = vtk.vtkTriangleFilter()
    tri.SetInputConnection(warp.GetOutputPort())
    norms = vtk.vtkPolyDataNormals()
    norms.SetInputConnection(tri.GetOutputPort())
    norms.SplittingOff()
    lut = vtk.vtkLookupTable()
    lut.SetHueRange(0.6, 0.0)
    lut.Build()
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(norms.GetOutputPort())
    mapper.SetLookupTable(lut)
    mapper.SetScalarRange(float(h.min()), float(h.max()))
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    renderer.SetBackground(0.5, 0.7, 1.0)
    light = vtk.vtkLight()
    light.SetPosition(1, 1, 2)
    light.SetFocalPoint(0.5, 0.5, 0)
    renderer.AddLight(light)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)
    window.SetSize(1920, 1080)
    camera = renderer.GetActiveCamera()
    camera.SetPosition(0.5, -0.8, 0.9)
    camera.SetFocalPoint(0.5, 0.5, 0.05)
    camera.SetViewUp(0, 0, 1)
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    writer = vtk.vtkPNGWriter()
    writer.SetInputConnection(grab.GetOutputPort())
    set_up = time.perf_counter()

    def draw(name):
        begin = time.perf_counter()
        window.Render()
        # The grabber caches its image; mark it stale so it reads the new frame.
        grab.Modified()
        writer.SetFileName(os.path.join(out_dir, name))
        writer.Write()
        return time.perf_counter() - begin

    first = draw("peer_first.png")
    first_png_epoch = time.time()
    warm = draw("peer_warm.png")
    return {
        "import_s": imported - started,
        "setup_s": set_up - started,
        "first_s": first,
        "first_png_epoch": first_png_epoch,
        "warm_s": warm,
    }


def run_peer_script(script, n, out_dir):
    """The peer as it is: its own `setup`, `render+png` and `total` (which
    starts after its imports)."""
    done = subprocess.run([sys.executable, script, str(n), os.path.join(out_dir, "peer_script.png")],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": (done.stderr.strip().splitlines() or ["peer script failed"])[-1]}
    figures = dict(re.findall(r"([a-z+]+)=([0-9.]+)s", done.stdout))
    return {name: float(value) for name, value in figures.items()}


def launch(n, out_dir, script):
    spawned = time.time()
    child = subprocess.run([sys.executable, os.path.abspath(__file__), "render", str(n), out_dir],
                           capture_output=True, text=True)
    lines = [line for line in child.stdout.splitlines() if line.startswith(RESULT_PREFIX)]
    if child.returncode != 0 or not lines:
        return {"error": (child.stderr.strip().splitlines() or ["peer render failed"])[-1]}
    result = json.loads(lines[-1][len(RESULT_PREFIX):])
    result["cold_s"] = result.pop("first_png_epoch") - spawned
    if script:
        result["script"] = run_peer_script(script, n, out_dir)
    return result


def main(argv):
    if len(argv) >= 3 and argv[0] == "render":
        print(RESULT_PREFIX + json.dumps(render(int(argv[1]), argv[2])), flush=True)
    elif len(argv) >= 3 and argv[0] == "launch":
        print(RESULT_PREFIX + json.dumps(launch(int(argv[1]), argv[2], argv[3] if len(argv) > 3 else None)),
              flush=True)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
