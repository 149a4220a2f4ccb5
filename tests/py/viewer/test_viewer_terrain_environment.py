"""The PBR terrain's environment file through the viewer's terrain-PBR
command: a file whose header or scanlines cannot be read refuses the
command, an accepted file is precomputed by the next PBR frame and not
again for the same file named another way, and a file that breaks after
it was accepted is reported once, until an update names it again."""

import json

import pytest

import _quarvex
from dem_files import write_dem

UNCHANGED = " unchanged_state=true"


def request(viewer, cmd, **fields):
    return viewer.apply_request(json.dumps({"cmd": cmd, **fields}))


def write_hdr(path, width=8, height=4, cut=0):
    """A flat Radiance image of constant radiance 0.5."""
    data = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
    data += bytes([128, 128, 128, 128]) * (width * height)
    path.write_bytes(data[:len(data) - cut])
    return str(path)


# One viewer for the module: its first PBR frame compiles the terrain's PBR
# programs, which every test would otherwise pay for again. Each test names
# environment files of its own, so what an earlier one loaded or failed to
# load is never the file a later one asks for.
@pytest.fixture(scope="module")
def shared_pbr_viewer(tmp_path_factory):
    viewer = _quarvex._viewer_offscreen_for_test(32, 24)
    try:
        dem = write_dem(tmp_path_factory.mktemp("terrain") / "dem.tif")
        assert request(viewer, "load_terrain", path=dem) is None
        assert request(viewer, "set_terrain_pbr", enabled=True) is None
        yield viewer
    finally:
        viewer.close()


@pytest.fixture
def pbr_viewer(shared_pbr_viewer, capfd):
    capfd.readouterr()
    return shared_pbr_viewer


def frame(viewer):
    viewer.terrain_snapshot_rgba(8, 8)


@pytest.mark.parametrize("name, cut, reason", [
    ("missing.hdr", None, "Failed to open HDR file: "),
    ("truncated.hdr", 40, "failed to load HDR '{path}': "),
])
def test_an_unreadable_environment_file_refuses_the_command(pbr_viewer, tmp_path, name, cut, reason):
    path = tmp_path / name
    if cut is not None:
        write_hdr(path, cut=cut)
    refused = request(pbr_viewer, "set_terrain_pbr", enabled=True, hdr_path=str(path))
    prefix = f"terrain_pbr_configuration_rejected: error=Failed to load HDRI '{path}': "
    assert refused.startswith(prefix + reason.format(path=path)), refused
    assert refused.endswith(UNCHANGED)


def test_an_environment_is_loaded_once_per_file(pbr_viewer, tmp_path, capfd):
    folder = tmp_path / "dir"
    folder.mkdir()
    path = write_hdr(folder / "env.hdr")
    assert request(pbr_viewer, "set_terrain_pbr", enabled=True, hdr_path=path) is None
    # The precomputation waits for the next PBR frame.
    assert "Loaded HDRI" not in capfd.readouterr().out
    frame(pbr_viewer)
    assert capfd.readouterr().out.count(f"[terrain_pbr] Loaded HDRI '{path}'") == 1
    for same in (f"{folder}//env.hdr", f"{folder}/./env.hdr", path):
        assert request(pbr_viewer, "set_terrain_pbr", enabled=True, hdr_path=same) is None
        frame(pbr_viewer)
        assert "Loaded HDRI" not in capfd.readouterr().out, same


def test_a_file_broken_after_its_update_is_reported_once_per_attempt(pbr_viewer, tmp_path, capfd):
    env = tmp_path / "env.hdr"
    path = write_hdr(env)
    assert request(pbr_viewer, "set_terrain_pbr", enabled=True, hdr_path=path) is None
    env.unlink()
    line = f"[terrain_pbr] Failed to load HDRI '{path}': Failed to open HDR file: "
    for _ in range(3):
        frame(pbr_viewer)
    assert capfd.readouterr().err.count(line) == 1
    # Naming it again tries again (once it can be read, it loads).
    write_hdr(env)
    assert request(pbr_viewer, "set_terrain_pbr", enabled=True, hdr_path=path) is None
    frame(pbr_viewer)
    frame(pbr_viewer)
    assert capfd.readouterr().out.count(f"[terrain_pbr] Loaded HDRI '{path}'") == 1
