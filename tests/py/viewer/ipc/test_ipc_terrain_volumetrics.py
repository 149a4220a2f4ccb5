"""The terrain volumetrics report over TCP, from a real viewer in IPC mode:
the density volumes a terrain-shading request switches on are packed into
the atlas by the frames that follow, and switching volumetrics off publishes
the empty report again."""

import numpy as np

import _quarvex
from ipc_clients import wait_for_frame

OK = {"ok": True}
BUDGET = 16777216


def report(client):
    reply = client.request({"cmd": "get_terrain_volumetrics_report"})
    assert reply["ok"] is True
    return reply["terrain_volumetrics_report"]


def empty_report(steps=0, half_res=False):
    return {"active_volume_count": 0, "atlas_dimensions": [0, 0, 0], "total_voxels": 0, "texture_bytes": 0,
            "atlas_allocation_id": 0, "memory_budget_bytes": BUDGET, "raymarch_steps": steps, "half_res": half_res,
            "volumes": []}


def test_the_volumetrics_report_follows_set_terrain_pbr(start_viewer, tmp_path):
    dem = tmp_path / "dem.tif"
    heights = (100.0 + np.add.outer(np.arange(48), np.arange(64))).astype(np.float32)
    _quarvex.write_raster(str(dem), heights, crs="EPSG:32633", transform=(10.0, 0.0, 500000.0, 0.0, -10.0, 5000000.0))
    client = start_viewer().client()
    assert client.request({"cmd": "load_terrain", "path": str(dem)}) == OK
    assert report(client) == empty_report()

    volumes = [{"preset": "valley_fog", "center": [32.0, 20.0, 24.0], "size": [40.0, 30.0, 30.0],
                "resolution": [64, 32, 64]},
               {"preset": "plume", "center": [10.0, 40.0, 10.0], "size": [8.0, 60.0, 8.0],
                "resolution": [96, 96, 96], "seed": 5}]
    assert client.request({"cmd": "set_terrain_pbr",
                           "volumetrics": {"enabled": True, "density": 0.02, "steps": 24,
                                           "density_volumes": volumes}}) == OK
    # A few frames with the settings.
    for _ in range(3):
        assert wait_for_frame(client)
    got = report(client)
    assert got["atlas_allocation_id"] > 0
    assert {k: got[k] for k in ("active_volume_count", "atlas_dimensions", "total_voxels", "texture_bytes",
                                "memory_budget_bytes", "raymarch_steps", "half_res")} == {
        "active_volume_count": 2, "atlas_dimensions": [96, 96, 160], "total_voxels": 1474560,
        "texture_bytes": 2949120, "memory_budget_bytes": BUDGET, "raymarch_steps": 24, "half_res": False}
    assert [v["atlas_offset"] for v in got["volumes"]] == [[0, 0, 0], [0, 0, 64]]
    assert [v["preset"] for v in got["volumes"]] == ["valley_fog", "plume"]
    assert [v["voxel_count"] for v in got["volumes"]] == [131072, 884736]

    # Another frame with the same settings keeps the atlas.
    assert wait_for_frame(client)
    assert report(client)["atlas_allocation_id"] == got["atlas_allocation_id"]

    assert client.request({"cmd": "set_terrain_pbr", "volumetrics": {"enabled": False}}) == OK
    assert wait_for_frame(client)
    assert report(client) == empty_report()
