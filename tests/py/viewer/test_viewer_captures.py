"""What the verification captures share on the viewer: the GI images they
re-render into, the queue that runs their procedures at the end of a frame,
the offscreen render of a view through the composite, switching an effect
off and the SSR settings sync. Every test runs in a temporary working
folder (captures write below it)."""
from pathlib import Path

import numpy as np
import pytest

GI_IMAGES = ["viewer.gi.baseline.hdr", "viewer.gi.baseline.diffuse.hdr", "viewer.gi.baseline.spec.hdr",
             "viewer.gi.output.hdr", "viewer.gi.debug"]


@pytest.fixture(autouse=True)
def in_temporary_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def test_the_gi_images_follow_a_resize_with_their_labels(make_viewer):
    viewer = make_viewer(64, 48)
    for size in [(64, 48), (96, 40)]:
        if size != (64, 48):
            viewer.resize(*size)
        specs = viewer.target_specs()
        assert [label for label in specs if label.startswith("viewer.gi.")] == GI_IMAGES
        for label in GI_IMAGES:
            # Only the debug image is no copy source.
            assert specs[label] == (*size, "Rgba16Float", label != "viewer.gi.debug"), label


@pytest.mark.parametrize("surface", ["Bgra8UnormSrgb", "Rgba8UnormSrgb"])
@pytest.mark.parametrize("mode", [0, 3])
def test_a_view_comes_back_in_rgba_order_and_opaque(make_viewer, surface, mode):
    viewer = make_viewer(64, 48, formats=[surface])
    assert viewer.surface_format == surface
    # An sRGB source into an sRGB target keeps its bytes; the G-buffer holds
    # no depth yet, far in front of the far plane, so no pixel is sky (the
    # sky is off and would be black).
    image = viewer.capture_view_rgba((200, 100, 50, 77), mode, 64, 48)
    assert image.shape == (48, 64, 4)
    assert np.abs(image[..., :3].astype(int) - (200, 100, 50)).max() <= 1
    assert (image[..., 3] == 255).all()


def test_the_capture_render_needs_the_composite_and_the_gbuffer(make_viewer):
    cases = [
        (lambda v: v.drop_composite(layout_only=False), "comp pipeline"),
        (lambda v: v.drop_composite(layout_only=True), "comp bgl"),
        (lambda v: v.drop_effects_manager(), "GI manager not available"),
    ]
    for spoil, text in cases:
        viewer = make_viewer(32, 24)
        spoil(viewer)
        with pytest.raises(RuntimeError) as raised:
            viewer.capture_view_rgba((255, 255, 255, 255), 0, 32, 24)
        assert str(raised.value).endswith(text), text


def test_deactivating_an_effect_keeps_the_others_in_order_and_its_renderer(make_viewer):
    viewer = make_viewer(32, 24)
    for name in ["ssgi", "ssao", "ssr"]:
        viewer.enable_effect(name)
    assert viewer.enabled_effects == ["SSGI", "SSAO", "SSR"]
    viewer.deactivate_effect("ssao")
    assert viewer.enabled_effects == ["SSGI", "SSR"]
    assert viewer.effect_renderers == (True, True, True)
    viewer.deactivate_effect("ssao")
    assert viewer.enabled_effects == ["SSGI", "SSR"]

    bare = make_viewer(32, 24)
    bare.drop_effects_manager()
    with pytest.raises(RuntimeError, match="GI manager not available"):
        bare.deactivate_effect("ssao")


def test_the_ssr_sync_writes_the_march_settings_of_the_viewport(make_viewer):
    viewer = make_viewer(64, 48)
    viewer.enable_effect("ssr")
    viewer.resize(80, 60)
    viewer.set_ssr_params(40, 0.25)
    viewer.sync_ssr_params()
    assert viewer.manager_ssr_params() == (40, 0.25, False)
    settings = viewer.ssr_settings()
    assert (settings["max_steps"], settings["thickness"]) == (40, 0.25)
    assert (settings["max_distance"], settings["intensity"]) == (32.0, 5.0)
    assert settings["inv_resolution"] == pytest.approx((1 / 80, 1 / 60))

    # Without an effects manager there is nothing to write to.
    bare = make_viewer(64, 48)
    bare.drop_effects_manager()
    bare.set_ssr_params(40, 0.25)
    bare.sync_ssr_params()
    assert bare.manager_ssr_params() is None and bare.ssr_settings() is None


def test_a_failing_capture_prints_its_prefix_and_outermost_message_and_the_next_still_runs(make_viewer, capfd):
    viewer = make_viewer(32, 24)
    viewer.set_test_capture(0, "outer failure", "inner cause")
    viewer.set_test_capture(3)
    viewer.set_test_capture(7, "second failure")
    viewer.remove_capture(1)
    for line in [":p5 cornell", ":p5 ssgi-cornell", ":p5 grid", ":p5 gi-stack"]:
        assert viewer.type_line(line)[1] is None
    assert viewer.scene_state()["captures"] == [0, 3, 1, 7]
    capfd.readouterr()
    assert viewer.render() is None
    err = capfd.readouterr().err
    failures = [line for line in err.splitlines() if " failed: " in line]
    assert failures == [
        "[P5.1] Cornell split failed: outer failure",
        # The AO grid's procedure was taken out of this viewer.
        "[P5.1] AO grid failed: this viewer has no such capture",
        "[P5.4] GI stack ablation capture failed: second failure",
    ]
    assert "inner cause" not in err
    assert viewer.capture_runs == [0, 3, 7]
    assert viewer.scene_state()["captures"] == []
    # Nothing is written unless a procedure writes it.
    assert not Path("reports").exists()
