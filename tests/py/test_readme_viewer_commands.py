"""The README's viewer command reference is the viewer's command lists: the
section between its markers is what tools/viewer_command_reference.py writes
from src/viewer/commands/command_list.inc and the server's queries today,
each command with what to type, which flag gives it and which request sends
it, each request with its members and their defaults."""

import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import viewer_command_reference as ref  # noqa: E402


def test_the_readme_section_is_current():
    assert ref.main(["--check"]) == 0


def test_every_command_of_the_list_has_a_row():
    commands = ref.current_commands()
    readme = ref.README.read_text(encoding="utf-8")
    section = readme[readme.index(ref.BEGIN):readme.index(ref.END)]
    assert len(commands) > 100
    assert [c.name for c in commands if f"| `{c.name}` |" not in section] == []


def test_the_requests_listed_are_exactly_the_ones_the_viewer_decodes():
    listed = ref.parse_requests(ref.SERVER_QUERIES.read_text(encoding="utf-8"), ref.current_commands())
    readme = ref.README.read_text(encoding="utf-8")
    section = readme[readme.index(ref.BEGIN):readme.index(ref.END)]
    table = section[section.index('| `"cmd"` | Members | Example |'):].splitlines()[2:]
    rows = [line.split(" | ")[0].removeprefix("| ").strip("`") for line in table if line.startswith("| `")]
    assert rows == [r.cmd for r in listed] and len(rows) > 70
    # What a client could only have guessed from the command names is not offered.
    assert "`set_viz`" not in section and "`snapshot_with_size`" not in section


@pytest.mark.parametrize("cmd, members, example", [
    # The field of view goes as `deg`, whatever the viewer command calls it.
    ("set_fov", "`deg`: float", '{"cmd": "set_fov", "deg": 1.0}'),
    # A default is the command's own default it names.
    ("cam_lookat", "`eye`: double[3], `target`: double[3], `up`: float[3] = `[0.0, 1.0, 0.0]`",
     '{"cmd": "cam_lookat", "eye": [1.0, 1.0, 1.0], "target": [2.0, 2.0, 2.0]}'),
    ("load_point_cloud", "`path`: text, `point_size`: float = `5.0`, `max_points`: u64 = `5000000`, "
     "`color_mode`: text?", '{"cmd": "load_point_cloud", "path": "name"}'),
    ("pick_at", "`x`: u32, `y`: u32, `shift`: bool = `false`, `ctrl`: bool = `false`",
     '{"cmd": "pick_at", "x": 1, "y": 2}'),
    ("set_oit_enabled", '`enabled`: bool, `mode`: text = `"auto"`', '{"cmd": "set_oit_enabled", "enabled": true}'),
    ("close", "—", '{"cmd": "close"}'),
    # A field sent as a wire record is listed as that record, one with a
    # second name with both.
    ("set_terrain_scatter", "`batches`: list of TerrainScatterBatch = `[]`", '{"cmd": "set_terrain_scatter"}'),
    ("set_scene_review_state", "`state`: SceneReviewState", '{"cmd": "set_scene_review_state", "state": {}}'),
    ("get_lasso_state", "— (answered by the server: `lasso_state`)", '{"cmd": "get_lasso_state"}'),
])
def test_a_request_row_names_its_members_defaults_and_a_line_to_send(cmd, members, example):
    readme = ref.README.read_text(encoding="utf-8")
    assert f"| `{cmd}` | {members} | `{example}` |" in readme


@pytest.mark.parametrize("command, row", [
    ("LoadObj", "| `LoadObj` | `:obj <path>` | `--obj <value>` | `load_obj` | `path`: text |"),
    ("SetFov", "| `SetFov` | — | — | `set_fov` | `value`: float |"),
    ("SetCamLookAt", "| `SetCamLookAt` | `:cam-lookat <eye x y z> <target x y z> [<up x y z>]` "
                     "| `--cam-lookat <value,value,...>` | `cam_lookat` | `eye`: double[3], `target`: double[3], "
                     "`up`: float[3] = `[0.0, 1.0, 0.0]` |"),
    ("SetViz", "| `SetViz` | `:viz <material\\|normal\\|depth\\|gi\\|lit>` | — | — | `mode`: text |"),
    ("SnapshotWithSize", "| `SnapshotWithSize` | — | — | `snapshot` | `path`: text, `width`: u32?, `height`: u32? |"),
    ("SetLitBrdf", "| `SetLitBrdf` | `:brdf <lambert\\|phong\\|ggx\\|disney>` | — | — | `value`: u32 |"),
])
def test_a_command_row_says_what_to_type_and_what_to_send(command, row):
    assert row in ref.README.read_text(encoding="utf-8")


LIST = """QV_COMMAND(Snapshot, Scene, Positional)
    QV_FIELD(path, std::optional<std::string>)
    QV_HELP(Snapshot, 0, ":snapshot [path]")
QV_COMMAND_END
QV_COMMAND(LoadObj, Scene, Positional)
    QV_FIELD(path, std::string)
    QV_FIELD(scale, std::optional<float>)
    QV_FIELD(up, float)
    QV_TYPED("obj", Path, "obj <path>")
    QV_FLAG("--obj")
    QV_HELP_CHOICE(Models, 0, ":obj", kUnits)
    QV_REMOTE("load_obj", LoadObj, 1)
    QV_WIRE_NAME(up, "y_up")
QV_COMMAND_END
QV_COMMAND(Quit, Nobody, Unit)
QV_COMMAND_END
QV_COMMAND(SetPose, Ipc, Named)
    QV_FIELD(eye, std::array<double, 3>)
    QV_FIELD(ids, std::vector<std::uint32_t>)
    QV_FIELD(scale, std::optional<float>)
    QV_FIELD(count, std::uint64_t)
    QV_FIELD(rigs, std::vector<ViewerRig>)
    QV_DEFAULT(eye, 1.0f, 2.0f, 3'000.0f)
    QV_DEFAULT(rigs)
    QV_REMOTE("set_pose", SetPose, 2)
    QV_WIRE_ALSO_NAMED(count, "n")
    QV_WIRE_FORM(ids, map_ids,
                 std::vector<ipc_records::IpcId>)
    QV_WIRE_FORM(rigs, map_rigs, std::optional<std::vector<ipc_records::IpcRig>>)
QV_COMMAND_END
"""
SERVER_QUERIES = """QV_SERVER_QUERY(0, "get_pose", GetPose, pose_reply,
                "`pose`, the last one")
"""
WORDS = """inline constexpr UnitWords kUnits[] = {
    {Unit::Metre, "m", "metre"},
    {Unit::Foot, "ft", ""},
};"""
ROUTES = """enum class CommandRoute {
    Scene,  // scene command handler
    Ipc,    // IPC scene-and-camera command handler
    Labels, // labels command handler
    Nobody, // completes as accepted
};"""


def test_a_small_list_renders_one_table_per_used_route_in_route_order():
    commands = ref.parse_commands(LIST, ref.parse_word_tables([WORDS]))
    requests = ref.parse_requests(SERVER_QUERIES, commands)
    section = ref.reference(commands, ref.parse_routes(ROUTES), requests)
    assert "| `Snapshot` | `:snapshot [path]` | — | — | `path`: text? |" in section
    assert ("| `LoadObj` | `:obj <path>` | `--obj <value>` | `load_obj` | `path`: text, `scale`: float?, "
            "`up`: float |") in section
    # A command sent under its own name takes its place among the server's
    # queries, its fields the members, sent under the names its entry gives.
    assert [r.cmd for r in requests] == ["get_pose", "load_obj", "set_pose"]
    assert ('| `load_obj` | `path`: text, `scale`: float?, `y_up`: float '
            '| `{"cmd": "load_obj", "path": "name", "y_up": 3.0}` |') in section
    assert commands[1].help == [":obj <m|ft>"]         # a help part lists its word table's names
    assert ("| `SetPose` | — | — | `set_pose` | `eye`: double[3] = `[1.0, 2.0, 3000.0]`, `ids`: list of u32, "
            "`scale`: float?, `count`: u64, `rigs`: list of Rig = `[]` |") in section
    assert "| `Quit` | — | — | — | — |" in section
    # A field sent as another type is listed as that type, the entry's
    # second name beside its own.
    assert ('| `set_pose` | `eye`: double[3] = `[1.0, 2.0, 3000.0]`, `ids`: list of Id, `scale`: float?, '
            '`count` (or `n`): u64, `rigs`: list of Rig? | `{"cmd": "set_pose", "ids": [], "count": 4}` |') in section
    assert '| `get_pose` | — (answered by the server: `pose`, the last one) | `{"cmd": "get_pose"}` |' in section
    assert "Labels command handler" not in section       # a route without commands has no table
    order = [section.index(h) for h in ("**Scene command handler** (2)", "**IPC scene-and-camera command handler** (1)",
                                        "**Completes as accepted** (1)")]
    assert order == sorted(order)


@pytest.mark.parametrize("readme", ["no markers", ref.END + " then " + ref.BEGIN])
def test_a_readme_without_its_markers_is_refused(readme):
    with pytest.raises(ValueError, match="markers"):
        ref.updated_readme(readme, "section")
