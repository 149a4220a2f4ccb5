"""Resizing the viewer's targets and surface, surface recovery and the gate
that decides whether a window size is drawn."""


def test_a_size_of_zero_changes_nothing(make_viewer):
    viewer = make_viewer(64, 48)
    before = (viewer.target_sizes(), viewer.surface_size, viewer.surface_configure_count)
    viewer.resize(0, 480)
    viewer.resize(640, 0)
    assert (viewer.target_sizes(), viewer.surface_size, viewer.surface_configure_count) == before
    assert viewer.failed_resize_size is None


def test_odd_sizes_give_floored_half_targets(make_viewer):
    viewer = make_viewer(64, 48)
    viewer.resize(801, 601)
    sizes = viewer.target_sizes()
    assert sizes["viewer.lit.output"] == (801, 601)
    assert sizes["viewer.fog.output.half"] == sizes["viewer.fog.history.half"] == (400, 300)
    assert viewer.surface_size == (801, 601)
    # The effects manager's targets and the text overlay's viewport follow.
    if viewer.has_effects_manager:
        assert viewer.effects_size == (801, 601)
    assert viewer.text_overlay_resolution == (801.0, 601.0)
    viewer.resize(1, 1)
    assert viewer.target_sizes()["viewer.fog.output.half"] == (1, 1)


def test_a_size_beyond_the_device_keeps_every_target(make_viewer, capfd):
    viewer = make_viewer(64, 48)
    before = viewer.target_sizes()
    too_wide = viewer.max_texture_dimension_2d + 1
    viewer.set_window_size(too_wide, 600)
    viewer.resize(too_wide, 600)
    assert (f"Failed to resize render targets: Render error: Invalid viewport size {too_wide}x600; "
            f"device maximum is {too_wide - 1}\n") in capfd.readouterr().err
    assert viewer.target_sizes() == before
    assert viewer.surface_size == (64, 48)
    assert viewer.failed_resize_size == (too_wide, 600)
    # Neither recovery nor the redraw gate touch a size that failed.
    configured = viewer.surface_configure_count
    viewer.recover_surface()
    assert viewer.surface_configure_count == configured
    assert not viewer.size_gate_passes(too_wide, 600)
    # The next good resize clears the marker.
    viewer.set_window_size(80, 60)
    viewer.resize(80, 60)
    assert viewer.failed_resize_size is None
    assert viewer.size_gate_passes(80, 60)


def test_resize_to_the_current_size_only_reconfigures_the_surface(make_viewer):
    viewer = make_viewer(64, 48)
    viewer.render()
    configured = viewer.surface_configure_count
    viewer.resize(64, 48)
    assert viewer.surface_configure_count == configured + 1
    assert viewer.target_sizes()["viewer.lit.output"] == (64, 48)


def test_recovery_reconfigures_only_at_the_installed_size(make_viewer):
    viewer = make_viewer(64, 48)
    configured = viewer.surface_configure_count
    viewer.set_window_size(100, 100)  # a resize event is on its way
    viewer.recover_surface()
    assert viewer.surface_configure_count == configured
    viewer.set_window_size(0, 0)  # minimised
    viewer.recover_surface()
    assert viewer.surface_configure_count == configured
    viewer.set_window_size(64, 48)
    viewer.recover_surface()
    assert viewer.surface_configure_count == configured + 1


def test_frames_after_a_resize_are_drawn_at_the_new_size(make_viewer):
    viewer = make_viewer(64, 48)
    viewer.resize(32, 24)
    viewer.render()
    frame = viewer.presented_rgba()
    assert frame.shape == (24, 32, 4)
    assert (frame.reshape(-1, 4) == (63, 0, 108, 255)).all()
