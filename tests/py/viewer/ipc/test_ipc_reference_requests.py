"""Every request the README's command reference lists can be sent as it is
written there: its example line (the required members, each with a value of
its type) decodes on the real server, and the names a reader could only have
guessed from the viewer's command names are not requests."""

import json
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[4]
sys.path.insert(0, str(ROOT / "tools"))
import viewer_command_reference as ref  # noqa: E402

REQUESTS = ref.current_requests()


def test_every_listed_example_decodes(start_harness):
    harness = start_harness()
    client = harness.client()
    # Closing ends the forwarding, so it goes last.
    ordered = [r for r in REQUESTS if r.cmd != "close"] + [r for r in REQUESTS if r.cmd == "close"]
    undecoded = {}
    for request in ordered:
        line = ref.example(request)
        assert line in ref.README.read_text(encoding="utf-8")
        client.send(line.encode() + b"\n")
        reply = client.reply()
        if reply.get("ok") is not True and reply.get("error", "").startswith("JSON parse error"):
            undecoded[request.cmd] = reply["error"]
    assert undecoded == {} and len(ordered) > 70


@pytest.mark.parametrize("line, error", [
    # The field of view goes as `deg`; the reference says so.
    ({"cmd": "set_fov", "value": 40}, "JSON parse error: missing field `deg`"),
    ({"cmd": "set_viz", "mode": "normal"}, "JSON parse error: unknown variant `set_viz`"),
    ({"cmd": "snapshot_with_size", "path": "a.png"}, "JSON parse error: unknown variant `snapshot_with_size`"),
])
def test_guessed_names_and_fields_are_refused_and_not_in_the_reference(start_harness, line, error):
    reply = start_harness().client().request(line)
    assert reply["ok"] is False and reply["error"].startswith(error), reply
    section = ref.current_reference()
    table = section[section.index('| `"cmd"` | Members | Example |'):]
    row = next((r for r in table.splitlines() if r.startswith(f"| `{line['cmd']}` |")), "")
    assert all(f"`{key}`" not in row for key in line if key != "cmd")
