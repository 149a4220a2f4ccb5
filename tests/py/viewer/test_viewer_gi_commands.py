"""The screen-space GI commands on the offscreen viewer: the clamps of the
settings and the lines they print, the queries with and without the effects
manager and its renderers, and the status summary."""

import pytest

import _quarvex

NO_MANAGER = "<unavailable: GI manager not initialized>"


def lines(viewer, capfd, *typed):
    capfd.readouterr()
    for line in typed:
        names, refused = viewer.type_line(line)
        assert names and refused is None, line
    return capfd.readouterr().out.splitlines()


@pytest.fixture
def bare(make_viewer):
    viewer = make_viewer(16, 16)
    viewer.drop_effects_manager()
    return viewer


@pytest.mark.parametrize(
    "typed, printed",
    [
        (":ssr-max-steps 0", "[SSR] max steps set to 1"),
        (":ssr-max-steps 1000", "[SSR] max steps set to 512"),
        (":ssr-max-steps 77", "[SSR] max steps set to 77"),
        (":ssr-thickness 2.5", "[SSR] thickness set to 1.000"),
        (":ssr-thickness -1", "[SSR] thickness set to 0.000"),
    ],
)
def test_ssr_setters_print_the_stored_value(make_viewer, capfd, typed, printed):
    assert lines(make_viewer(16, 16), capfd, typed) == [printed]


def test_ssr_toggle_without_a_manager_prints_the_settings(bare, capfd):
    assert lines(bare, capfd, ":gi ssr off") == ["[SSR] enable=false, max_steps=64, thickness=0.050"]
    assert lines(bare, capfd, ":gi ssr on") == ["[SSR] enable=true, max_steps=64, thickness=0.050"]
    assert bare.gi_settings()["ssr_enabled"] is True


def test_queries_without_a_manager(bare, capfd):
    assert lines(bare, capfd, ":ssao-radius", ":ssgi-steps", ":ssr-max-steps", ":gi-seed", ":gi status") == [
        "ssao-radius = " + NO_MANAGER,
        "ssgi-steps = " + NO_MANAGER,
        "ssr-max-steps = 64",
        "gi-seed = <unset>",
        "GI: " + NO_MANAGER,
    ]
    assert lines(bare, capfd, ":gi-seed 9") == []
    assert bare.gi_settings()["seed"] == 9
    assert lines(bare, capfd, ":gi-seed") == ["gi-seed = 9"]


def test_ssao_queries_before_ssao_was_enabled_print_the_defaults(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    assert lines(viewer, capfd, ":ssao-radius 3", ":ssao-samples", ":ssao-directions", ":ssao-radius",
                 ":ssgi-radius") == [
        "ssao-samples = 16",
        "ssao-directions = 4",
        "ssao-radius = 0.500000",
        "ssgi-radius = <unavailable>",
    ]


@pytest.mark.parametrize(
    "typed, samples, directions",
    [
        (":ssao-directions 1", 8, 2),
        (":ssao-directions 3", 12, 3),
        (":ssao-samples 0", 1, 1),
        (":ssao-samples 2", 2, 1),
        (":ssao-directions 1073741824", 4294967295, 1073741823),
    ],
)
def test_ssao_sample_count(make_viewer, capfd, typed, samples, directions):
    viewer = make_viewer(16, 16)
    lines(viewer, capfd, ":gi ssao on")
    assert lines(viewer, capfd, typed, ":ssao-samples", ":ssao-directions") == [
        f"ssao-samples = {samples}",
        f"ssao-directions = {directions}",
    ]


def test_ssao_settings_reach_the_renderer(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    assert lines(viewer, capfd, ":gi ssao on") == ["Enabled SSAO"]
    assert lines(viewer, capfd, ":ssao-radius -2", ":ssao-radius", ":ssao-technique gtao", ":ssao-technique",
                 ":ssao-mul -2", ":ssao-mul", ":ssao-mul 3", ":ssao-mul") == [
        "ssao-radius = 0.000000",
        "ssao-technique = gtao",
        "ssao-mul = 0.000000",
        "ssao-mul = 3.000000",
    ]
    assert lines(viewer, capfd, ":gi ssao off") == ["Disabled SSAO"]


def test_status_lists_ssr_only_while_its_parameters_enable_it(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    lines(viewer, capfd, ":gi ssao on", ":gi ssgi on", ":ssr-max-steps 40")
    # Listed by the manager, but not enabled in the viewer's SSR settings.
    viewer.enable_effect("ssr")
    assert viewer.gi_settings()["ssr_enabled"] is False
    status = lines(viewer, capfd, ":gi status")
    assert status == [
        "GI: ssao=on radius=0.500000 intensity=1.500000",
        "GI: ssgi=on steps=16 radius=1.000000",
        "GI: ssr=off max_steps=40 thickness=0.050000",
        "GI: weights ao=1.000000 ssgi=1.000000 ssr=1.000000",
    ]
    lines(viewer, capfd, ":gi ssr on", ":gi ssgi off")
    assert lines(viewer, capfd, ":gi status")[1:3] == [
        "GI: ssgi=off steps=16 radius=1.000000",
        "GI: ssr=on max_steps=40 thickness=0.050000",
    ]


def test_unknown_effect_names_change_nothing(make_viewer, capfd):
    viewer = make_viewer(16, 16)
    before = viewer.gi_settings()
    assert viewer.apply({"cmd": "GiToggle"}) is None
    assert capfd.readouterr().out.count("Enabled") == 0
    assert viewer.gi_settings() == before
