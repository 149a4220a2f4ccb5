"""Scene.render_png and TerrainSpike.render_png check every argument (the
image path and its extension and folder, the certificate path) before they
render: a refused call renders nothing and writes nothing. Both take the
same paths: a str or an os.PathLike whose path is a str.

A render reads its frame back through a host-visible buffer, so whether one
happened shows in the process's peak host-visible bytes: each class runs in
a fresh interpreter where that peak starts at zero."""
import json

import pytest

from helpers import run_python

# Each call with what it raised, then the peak host-visible bytes after all
# of them, then one render that must be accepted.
CHILD = """
import json, os, pathlib, sys
import _quarvex

class BytesPath:
    def __fspath__(self):
        return os.fsencode(sys.argv[1] + "/cert.json")

folder = pathlib.Path(sys.argv[1])
renderer = getattr(_quarvex, sys.argv[2])(256, 128, 2)
calls = {
    "extension": lambda: renderer.render_png(str(folder / "frame.bmp")),
    "no extension": lambda: renderer.render_png(folder / "frame"),
    "missing folder": lambda: renderer.render_png(folder / "missing" / "frame.png"),
    "file as folder": lambda: renderer.render_png(folder / "taken" / "frame.png"),
    "null in path": lambda: renderer.render_png(str(folder / "fr\\0ame.png")),
    "bytes path": lambda: renderer.render_png(str(folder / "frame.png").encode()),
    "certificate type": lambda: renderer.render_png(folder / "frame.png", certificate=3),
    "null in certificate": lambda: renderer.render_png(folder / "frame.png", certificate=str(folder / "c\\0.json")),
    "certificate folder": lambda: renderer.render_png(folder / "frame.png", certificate=folder / "missing" / "c.json"),
    "bytes certificate": lambda: renderer.render_png(folder / "frame.png", certificate=BytesPath()),
}
(folder / "taken").write_text("a file where a folder is expected")
refused = {}
for name, call in calls.items():
    try:
        call()
        refused[name] = None
    except Exception as error:
        refused[name] = [type(error).__name__, str(error)]
peak = _quarvex.global_memory_metrics()["peak_host_visible_bytes"]
written = sorted(p.name for p in folder.iterdir())
renderer.render_png(folder / "frame.png", certificate=folder / "frame.cert.json")
print(json.dumps({"refused": refused, "peak": peak, "written": written,
                  "after": sorted(p.name for p in folder.iterdir()),
                  "peak_after": _quarvex.global_memory_metrics()["peak_host_visible_bytes"]}))
"""

REFUSALS = {
    "extension": ("RuntimeError", "The image format could not be determined from the extension '.bmp' of "),
    "no extension": ("RuntimeError", "The image format could not be determined from the extension '' of "),
    # Scene writes I/O failures behind "IO error: ", TerrainSpike bare.
    "missing folder": ("RuntimeError", "missing/frame.png: No such file or directory (os error 2)"),
    "file as folder": ("RuntimeError", "taken/frame.png: Not a directory (os error 20)"),
    "null in path": ("ValueError", "argument 'path' contains an embedded null character"),
    "bytes path": ("TypeError", "argument 'path' must be str or os.PathLike, not bytes"),
    "certificate type": ("TypeError", "certificate must be None, a bool, a str or an os.PathLike, not int"),
    "null in certificate": ("ValueError", "argument 'certificate' contains an embedded null character"),
    "certificate folder": ("FileNotFoundError", "[Errno 2] No such file or directory: "),
    "bytes certificate": ("TypeError",
                          "argument 'certificate' must be a str path, not a BytesPath whose path is bytes"),
}


@pytest.fixture(scope="module", params=["Scene", "TerrainSpike"])
def report(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp(request.param)
    done = run_python(CHILD.replace("sys.argv[1]", repr(str(folder))).replace("sys.argv[2]", repr(request.param)))
    assert done.returncode == 0, done.stderr[-4000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("case", sorted(REFUSALS))
def test_a_bad_argument_is_refused_with_its_own_error(report, case):
    raised, text = REFUSALS[case]
    assert report["refused"][case] is not None, f"{case} was accepted"
    assert report["refused"][case][0] == raised
    assert text in report["refused"][case][1]


def test_refused_calls_render_nothing_and_write_nothing(report):
    assert report["peak"] == 0
    assert report["written"] == ["taken"]


def test_a_path_object_is_accepted_for_the_image_and_the_certificate(report):
    assert report["after"] == ["frame.cert.json", "frame.png", "taken"]
    # A 256-pixel row is 1024 bytes: the frame's readback alone is 128 KiB.
    assert report["peak_after"] >= 1024 * 128
