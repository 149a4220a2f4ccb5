"""Building the viewer: the adapter line, the verification gate, the surface
format and the window-sized targets."""

import pytest

import _quarvex

LAVAPIPE_LIKE = dict(name="llvmpipe", vendor=0x10005, device=0, backend="Vulkan", device_type="Cpu",
                     driver="llvmpipe", driver_info="Mesa")


def report(gate=None, **fields):
    return _quarvex._viewer_adapter_report_for_test({**LAVAPIPE_LIKE, **fields}, gate)


def test_adapter_line_writes_ids_in_six_characters_and_quotes_texts():
    line, _ = report(name='A "quoted" \\ name', vendor=5, device=0x10DE)
    assert line == ('QUARVEX_VIEWER_ADAPTER name="A \\"quoted\\" \\\\ name" vendor=0x0005 device=0x10de '
                    'backend=Vulkan device_type=Cpu driver="llvmpipe" driver_info="Mesa"')


@pytest.mark.parametrize("name, quoted", [
    ("llvm\0pipe 2", "llvm\\0pipe 2"),  # a NUL neither cuts the text nor hides what follows it
    ("tab\there", "tab\\there"),
    ("bell\x07 \x7f", "bell\\u{7} \\u{7f}"),
    ("Ge\u00e9Force", "Ge\u00e9Force"),
])
def test_adapter_line_escapes_control_characters_as_every_debug_form_does(name, quoted):
    line, _ = report(name=name)
    assert line.startswith(f'QUARVEX_VIEWER_ADAPTER name="{quoted}" vendor=0x10005 ')


@pytest.mark.parametrize("gate, fields, refused", [
    ("1", {}, True),
    ("true", {}, False),
    (" 1", {}, False),
    ("0", {}, False),
    (None, {}, False),
    ("1", dict(vendor=0x10DE, device_type="DiscreteGpu"), False),
    ("1", dict(name="GeForce by nViDiA", device_type="DiscreteGpu"), False),
    ("1", dict(vendor=0x10DE, device_type="DiscreteGpu", backend="Gl"), True),
    ("1", dict(vendor=0x10DE, device_type="IntegratedGpu"), True),
])
def test_verification_gate(gate, fields, refused):
    _, refusal = report(gate, **fields)
    if not refused:
        assert refusal is None
        return
    assert refusal.startswith("M-06 requires a physical NVIDIA Vulkan viewer adapter; got name=")
    assert " type=" in refusal and " device_type=" not in refusal


@pytest.mark.parametrize("formats, chosen", [
    (["Bgra8Unorm", "Bgra8UnormSrgb"], "Bgra8UnormSrgb"),
    (["Rgba16Float", "Bgra8Unorm"], "Rgba16Float"),
    (["Rgba8UnormSrgb", "Bgra8UnormSrgb"], "Rgba8UnormSrgb"),
    ([], None),
])
def test_surface_format_prefers_the_first_srgb_format(formats, chosen):
    assert _quarvex._viewer_choose_surface_format_for_test(formats) == chosen


def test_construction_prints_the_adapter_line_and_makes_every_target(make_viewer, capfd):
    viewer = make_viewer(801, 601)
    out = capfd.readouterr().out
    assert out.count("QUARVEX_VIEWER_ADAPTER name=") == 1
    assert viewer.surface_format == "Bgra8UnormSrgb"
    assert viewer.surface_size == (801, 601)
    sizes = viewer.target_sizes()
    assert list(sizes) == ["viewer.lit.output", "viewer.gi.baseline.hdr", "viewer.gi.baseline.diffuse.hdr",
                           "viewer.gi.baseline.spec.hdr", "viewer.gi.output.hdr", "viewer.gi.debug",
                           "viewer.sky.output", "viewer.gbuf.z", "viewer.fog.output", "viewer.fog.history",
                           "viewer.fog.output.half", "viewer.fog.history.half"]
    assert sizes["viewer.lit.output"] == sizes["viewer.gbuf.z"] == (801, 601)
    assert sizes["viewer.fog.output.half"] == sizes["viewer.fog.history.half"] == (400, 300)
    assert viewer.has_effects_manager and viewer.effects_size == (801, 601)
    assert viewer.text_overlay_resolution == (801.0, 601.0)


def test_construction_makes_the_cascaded_shadow_map(make_viewer):
    shadow = make_viewer(8, 8).shadow_map
    assert shadow["cascade_count"] == shadow["cascade_views"] == 4
    # One 2048 x 2048 depth layer per cascade, out to the far plane.
    assert shadow["size"] == (2048, 2048, 4)
    assert shadow["max_shadow_distance"] == 1000.0


def test_gate_on_refuses_a_software_adapter_before_the_adapter_line(make_viewer, monkeypatch, capfd):
    monkeypatch.setenv("RUN_M06_VIEWER_CI", "1")
    with pytest.raises(RuntimeError, match=r"^M-06 requires a physical "):
        make_viewer()
    assert "QUARVEX_VIEWER_ADAPTER" not in capfd.readouterr().out


@pytest.mark.parametrize("value", ["true", " 1", "0"])
def test_other_gate_values_skip_the_gate(make_viewer, monkeypatch, value):
    monkeypatch.setenv("RUN_M06_VIEWER_CI", value)
    make_viewer(8, 8)


@pytest.mark.parametrize("kwargs, message", [
    (dict(formats=[]), "offers no texture format"),
    (dict(alpha_modes=[]), "offers no alpha mode"),
])
def test_empty_capability_lists_fail_construction_clearly(make_viewer, kwargs, message):
    with pytest.raises(RuntimeError, match=message):
        make_viewer(**kwargs)


def test_a_window_of_no_area_gets_one_pixel_targets(make_viewer):
    viewer = make_viewer(0, 0)
    assert viewer.surface_size == (1, 1)
    assert viewer.target_sizes()["viewer.fog.output.half"] == (1, 1)


def test_batch_order_is_stable_by_priority():
    order = _quarvex._viewer_command_order_for_test
    assert order(["SetCamLookAt", "LoadTerrain", "SetTerrain"]) == ["LoadTerrain", "SetTerrain", "SetCamLookAt"]
    assert order(["Quit", "Snapshot", "LoadPointCloud", "SetPointCloudParams", "SetTerrainCamera"]) == [
        "LoadPointCloud", "SetTerrainCamera", "SetPointCloudParams", "Quit", "Snapshot"]
