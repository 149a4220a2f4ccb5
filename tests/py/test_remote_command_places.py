"""A remote viewer command is stated once: its entry in the command list
(src/viewer/commands/command_list.inc) gives its name, fields, defaults,
console word, flag and remote name, and everything else that reaches it (the
remote command table, the request decoder and translation, the console
parser, the flag, the preflight, the test hooks' decoder, the README's
reference) is generated from there. So outside its entry a command's names
appear only in the code that applies it (its handler) and in tests: this
counts, for a few commands, every product file that names one of them.

The queries the server answers itself are stated once too, each an entry
of src/viewer/ipc/protocol/server_queries.inc with the builder of its reply.

The probe command is the native tests' own: its entry lives in test code
(tests/native/viewer/commands/probe/), no product file names it, and its
test reaches it over IPC, at the console and on the command line."""

import re
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import viewer_command_reference as ref  # noqa: E402

# The product's trees; tests/, fuzz/ (its seeds are test data), the docs and
# the generated README are not places a command is stated.
PRODUCT = ("src", "tools", "python", "scripts")
SUFFIXES = {".cpp", ".hpp", ".inc", ".h", ".py", ".pyi", ".wgsl", ".cmake", ".txt", ".sh", ".toml"}
PROBE_LIST = ROOT / "tests" / "native" / "viewer" / "commands" / "probe" / "probe_commands.inc"
PROBE_TEST = PROBE_LIST.parent / "probe_command_test.cpp"
_HOOKS = re.compile(r"^#if(?:def)?\s+(?:defined\()?QUARVEX_TEST_HOOKS\)?\s*$")


def name_patterns(command):
    """What states the command: its variant name, its request alternatives
    and "cmd" names, its console words (quoted or after a colon) and flags."""
    identifiers = [command.name] + [alternative for alternative, _ in command.remote_places] + command.remote
    patterns = [rf"\b{re.escape(name)}\b" for name in identifiers]
    patterns += [rf'"{re.escape(word)}"|(?<![\w-]):{re.escape(word)}(?![\w-])' for word, _ in command.typed]
    patterns += [rf"(?<![\w-]){re.escape(flag.split()[0])}(?![\w-])" for flag in command.flags]
    return re.compile("|".join(patterns))


def hook_lines(text):
    """The lines inside `#ifdef QUARVEX_TEST_HOOKS` blocks: the module's test
    hooks, built for the tests."""
    inside, depth, lines = False, 0, set()
    for number, line in enumerate(text.splitlines()):
        stripped = line.strip()
        if not inside and _HOOKS.match(stripped):
            inside, depth = True, 1
            continue
        if inside:
            if stripped.startswith("#if"):
                depth += 1
            elif stripped.startswith("#endif"):
                depth -= 1
                inside = depth > 0
            lines.add(number)
    return lines


def entry_span(text, name):
    """The lines of the command's entry in a command list, or nothing."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith(f"QV_COMMAND({name},")), None)
    if start is None:
        return range(0)
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("QV_COMMAND_END"))
    return range(start, end + 1)


def places(root, command, entry_file):
    """{product file: lines} naming the command outside its own entry and
    the test hooks."""
    pattern = name_patterns(command)
    found = {}
    for tree in PRODUCT:
        for path in sorted((root / tree).rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            if not pattern.search(text):
                continue
            own = entry_span(text, command.name) if path == entry_file else range(0)
            hooks = hook_lines(text)
            hits = [n + 1 for n, line in enumerate(text.splitlines())
                    if pattern.search(line) and n not in own and n not in hooks]
            if hits:
                found[path.relative_to(root).as_posix()] = hits
    return found


def listed(name):
    commands = {c.name: c for c in ref.current_commands()}
    commands.update({c.name: c for c in ref.parse_commands(PROBE_LIST.read_text(encoding="utf-8"))})
    return commands[name]


@pytest.mark.parametrize("name, handlers", [
    ("SetCamLookAt", ["src/viewer/core/ipc_command.cpp"]),
    ("PickAt", ["src/viewer/core/picking_command.cpp"]),
    ("SaveBundle", ["src/viewer/core/ipc_command.cpp"]),
    ("LoadBundle", ["src/viewer/core/ipc_command.cpp"]),
    ("SetTerrainSun", ["src/viewer/core/terrain_command.cpp"]),
    ("SetTerrainScatter", ["src/viewer/core/terrain_command.cpp"]),
    # The review transaction the handler calls names its functions after the
    # commands it applies; the server checks a variant's id against what the
    # viewer published before it forwards the command.
    ("SetSceneReviewState", ["src/viewer/core/scene_review_command.cpp",
                             "src/viewer/scene_review/review_transaction.cpp",
                             "src/viewer/scene_review/review_transaction.hpp"]),
    ("ApplySceneVariant", ["src/viewer/core/scene_review_command.cpp", "src/viewer/ipc/server/ipc_dispatch.cpp",
                           "src/viewer/scene_review/review_transaction.cpp",
                           "src/viewer/scene_review/review_transaction.hpp"]),
    ("PlaceProbe", []),
])
def test_a_remote_command_is_named_by_its_entry_and_its_handler_alone(name, handlers):
    command = listed(name)
    assert command.remote and command.remote_places, "a remote command states its name and place in its entry"
    entry_file = PROBE_LIST if name == "PlaceProbe" else ref.COMMAND_LIST
    assert list(places(ROOT, command, entry_file)) == handlers


def test_every_remote_command_comes_from_an_entry_of_the_two_lists():
    """The table of remote commands holds the commands whose entries name
    them and the server's queries, and nothing is listed by hand beside."""
    commands = ref.current_commands()
    remote = [name for c in commands for name in c.remote]
    queries = [r for r in ref.current_requests(commands) if r.summary]
    assert (len(remote), len(queries)) == (65, 9)
    assert sorted(r.cmd for r in ref.current_requests(commands)) == sorted(remote + [q.cmd for q in queries])
    protocol = ROOT / "src" / "viewer" / "ipc" / "protocol"
    assert sorted(p.name for p in protocol.glob("*.inc")) == ["server_queries.inc"]


def query_places(root, request):
    """The product files naming a server query by its "cmd" name or its
    alternative."""
    pattern = re.compile(rf"\b(?:{request.cmd}|{request.record})\b")
    return [path.relative_to(root).as_posix() for tree in PRODUCT for path in sorted((root / tree).rglob("*"))
            if path.suffix in SUFFIXES and path.is_file()
            and pattern.search(path.read_text(encoding="utf-8", errors="replace"))]


def query(name):
    return next(r for r in ref.current_requests() if r.cmd == name)


@pytest.mark.parametrize("name", ["list_scene_variants", "list_review_layers", "get_active_scene_variant",
                                  "poll_pending_bundle_save", "poll_pending_bundle_load"])
def test_a_server_query_is_named_by_its_entry_alone(name):
    request = query(name)
    assert query_places(ROOT, request) == ["src/viewer/ipc/protocol/server_queries.inc"]
    entry = [line for line in ref.SERVER_QUERIES.read_text(encoding="utf-8").splitlines()
             if f'"{request.cmd}"' in line]
    assert len(entry) == 1


def test_a_hand_copy_of_a_server_query_is_counted(tmp_path):
    """A planted dispatch that compares the name again is a place."""
    (tmp_path / "src" / "viewer").mkdir(parents=True)
    (tmp_path / "src" / "viewer" / "dispatch.cpp").write_text(
        'if (name == "list_review_layers") return layers_reply();\n')
    (tmp_path / "src" / "viewer" / "other.cpp").write_text("auto layers = list_review_layer_ids();\n")
    assert query_places(tmp_path, query("list_review_layers")) == ["src/viewer/dispatch.cpp"]


def test_the_probe_is_stated_in_test_code_and_reached_through_every_path():
    probe = listed("PlaceProbe")
    assert probe.remote == ["place_probe"] and probe.typed[0][0] == "place-probe"
    assert probe.flags == ["--place-probe <value,value,...>"]
    assert "PlaceProbe" not in ref.COMMAND_LIST.read_text(encoding="utf-8")
    test = PROBE_TEST.read_text(encoding="utf-8")
    for reached in ("decode_ipc_request", "translate_text_command", "read_command_line", '"place_probe"',
                    ":place-probe", "--place-probe"):
        assert reached in test


def test_a_hand_copy_of_a_command_is_counted(tmp_path):
    """A planted console parser that spells the word again, and a planted
    hook outside the test-hook block, are places; a mention inside the test
    hooks is not."""
    command = listed("SetCamLookAt")
    (tmp_path / "src" / "viewer").mkdir(parents=True)
    (tmp_path / "src" / "viewer" / "parser.cpp").write_text(
        'if (names_word(line, "cam-lookat")) return parse_look(line);\n')
    (tmp_path / "src" / "viewer" / "hooks.cpp").write_text(
        '#ifdef QUARVEX_TEST_HOOKS\n#if 1\n#endif\nauto c = cmd::SetCamLookAt{};\n#endif\n'
        'const char* kName = "cam_lookat";\n')
    assert places(tmp_path, command, tmp_path / "none.inc") == {"src/viewer/hooks.cpp": [6],
                                                                "src/viewer/parser.cpp": [1]}
