"""Commands through the viewer's dispatcher and the statistics each frame
publishes for the remote server, on the offscreen viewer."""

import json

import pytest

import _quarvex


def stats():
    return json.loads(_quarvex._viewer_ipc_stats_json_for_test())


def test_commands_nobody_takes_or_families_not_built_yet_complete_as_accepted(make_viewer):
    viewer = make_viewer(16, 16)
    start = viewer.applied_command_revision
    # Quit reaching the dispatcher, a GI query, a scene-family command, a
    # picking poll: each succeeds and counts once.
    for name in ["Quit", "GiStatus", "HudToggle", "PollPickEvents"]:
        assert viewer.handle_command(name) is None
    assert viewer.applied_command_revision == start + 4
    assert stats()["applied_command_revision"] == start + 4
    with pytest.raises(ValueError, match="unknown command 'quit'"):
        viewer.handle_command("quit")


def test_a_refusal_is_exactly_its_text_and_never_outlives_its_command(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.handle_command("Quit")
    before_revision = viewer.applied_command_revision
    before_stats = stats()
    refused = viewer.set_look_at((0, 0, 0), (2e6, 0, 0))
    assert refused.startswith("out_of_render_frame_residual: role=Target")
    assert viewer.applied_command_revision == before_revision
    assert stats() == before_stats
    # The next command starts clean and advances from where the count was.
    assert viewer.handle_command("GetLassoState") is None
    assert viewer.applied_command_revision == before_revision + 1


def test_the_first_of_two_rejections_wins_and_a_stale_one_is_dropped(make_viewer):
    viewer = make_viewer(16, 16)
    revision = viewer.applied_command_revision
    viewer.reject_command("first refusal")
    viewer.reject_command("second refusal")
    assert viewer.finish_command() == "first refusal"
    assert viewer.applied_command_revision == revision
    # The refusal was taken out with its completion.
    assert viewer.finish_command() is None
    assert viewer.applied_command_revision == revision + 1
    # A rejection left outside any command is not the next command's result.
    viewer.reject_command("left over")
    assert viewer.handle_command("Quit") is None
    assert viewer.applied_command_revision == revision + 2
    assert stats()["applied_command_revision"] == revision + 2


def test_two_commands_without_a_frame_raise_only_the_applied_revision(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.render()
    rendered = viewer.rendered_frame_revision
    applied = viewer.applied_command_revision
    assert rendered == applied
    viewer.handle_command("QueryGiSeed")
    viewer.handle_command("SetVizDepthMax")
    published = stats()
    assert published["applied_command_revision"] == applied + 2
    assert published["rendered_frame_revision"] == rendered
    viewer.render()
    published = stats()
    assert published["rendered_frame_revision"] == published["applied_command_revision"] == applied + 2
    assert viewer.rendered_frame_revision == applied + 2


def test_each_frame_publishes_its_statistics(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.render()
    first = stats()
    viewer.render()
    second = stats()
    assert second["frame_count"] == first["frame_count"] + 1
    assert second["active_camera"] == "general"
    assert second["adapter_backend"] in ("Vulkan", "Gl")
    assert second["adapter_name"] != ""
    assert second["camera_anchor_origin"] == [0.0, 0.0, 0.0]
    assert len(second["temporal_history_allocation_ids"]) == 6
    assert second["vector_gpu_allocation_ids"] == []
    assert second["terrain_revision"] == second["terrain_heightmap_bytes"] == 0
    assert second["within_host_visible_budget"] == (
        second["host_visible_bytes"] <= second["host_visible_limit_bytes"])
    assert second["host_visible_limit_bytes"] > 0
    # The frame leaves the members of the other writers alone.
    assert second["vb_ready"] == first["vb_ready"]
    assert second["transform_version"] == first["transform_version"]


def test_history_slots_name_the_fog_histories_and_follow_a_resize(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.render()
    ids = stats()["temporal_history_allocation_ids"]
    # The two TAA histories, SSGI and SSR do not exist yet; the full and the
    # half fog history always do.
    assert ids[:4] == [0, 0, 0, 0]
    assert ids[4] > 0 and ids[5] > 0 and ids[4] != ids[5]
    viewer.resize(32, 24)
    viewer.render()
    resized = stats()["temporal_history_allocation_ids"]
    assert resized[:4] == [0, 0, 0, 0]
    # A resize replaces both fog histories with new textures.
    assert resized[4] > 0 and resized[5] > 0
    assert not set(resized[4:]) & set(ids[4:])


def test_the_terrain_camera_drives_the_published_active_camera(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.set_terrain_camera(dict(target=(0, 0, 0), radius=1000, phi_deg=0, theta_deg=45, fov_deg=45))
    viewer.render()
    assert stats()["active_camera"] == "terrain"
    viewer.set_terrain_camera(None)
    viewer.render()
    assert stats()["active_camera"] == "general"
