"""The shader proof contract reader and the ledger of unproven shaders from
Python through `_shader_contract_parse` and `_shader_ledger_rows`: the
records of a whole text, the first error of a faulty one (message and
cause), the readers of ranges, resource shapes and invariants, shader paths,
and expiry dates against an injected day."""

import pytest

import _quarvex as q

TODAY = "2027-01-17"

POLYGON_FILL = """[module]
path = "src/shaders/polygon_fill.wgsl"
owner = "vector"
expiry = "2027-01-17"

[[entry]]
name = "fs_main"
proof_status = "proven"
inputs = ["value:in.color:0:1"]
outputs = ["location0:0:1"]
"""


def parse(text, today=TODAY):
    return q._shader_contract_parse(text, today=today)


def error_of(text, today=TODAY):
    result = parse(text, today)
    assert set(result) == {"message", "cause"}, result
    return result["message"], result["cause"]


def contract(entry_lines, module_lines=None):
    module = module_lines if module_lines is not None else [
        'path = "src/shaders/polygon_fill.wgsl"', 'owner = "vector"', 'expiry = "2027-01-17"']
    return "\n".join(["[module]", *module, "", "[[entry]]", *entry_lines]) + "\n"


def entry(inputs='["value:in.color:0:1"]', outputs='["location0:0:1"]', extra=(), name='"fs_main"',
          status='"proven"'):
    return [f"name = {name}", f"proof_status = {status}", f"inputs = {inputs}", f"outputs = {outputs}", *extra]


def test_the_polygon_fill_contract_reads_into_its_records():
    c = parse(POLYGON_FILL)
    assert (c["path"], c["owner"], c["expiry"], c["expired"]) == (
        "src/shaders/polygon_fill.wgsl", "vector", "2027-01-17", False)
    [e] = c["entries"]
    assert (e["name"], e["proof_status"], e["invariants"], e["requires_guards"]) == ("fs_main", "proven", [], [])
    assert e["inputs"] == [{"tag": 0, "kind": "value", "name": "in.color",
                            "range": {"name": "in.color", "min": 0.0, "max": 1.0, "allow_nan": False}}]
    assert e["outputs"] == [{"name": "location0", "min": 0.0, "max": 1.0, "allow_nan": False}]


def test_a_crlf_text_with_comments_reads_as_the_plain_text():
    text = "# the fill shader\r\n" + POLYGON_FILL.replace("\n", "  # note\r\n").replace(
        "[module]  # note", "[module] # after the header")
    assert parse(text) == parse(POLYGON_FILL)


@pytest.mark.parametrize("text, message, cause", [
    ("", "missing required module.path", None),
    ("# only\n\n   # comments\n", "missing required module.path", None),
    ('[module]\npath = "src/shaders/polygon_fill.wgsl"\nowner = "vector"\nexpiry = "2027-01-17"\n',
     "line 1: contract has no entries", None),
    (contract(entry(name="a#b")), "line 7", "expected a quoted string"),
    ('path = "src/a.wgsl"\n', "line 1: value outside a table", None),
    ("\n[[entry]]\n[module]\n", "line 2: [module] must come first", None),
    ("[module]\n[module]\n", "line 2: duplicate or misplaced [module]", None),
    ("[module]\n[foo]\n", "line 2: unknown table [foo]", None),
    ("[module]\n  [entries] # x\n", "line 2: unknown table [entries]", None),
    ("[module]\n\npath\n", "line 3", "expected key = value"),
    ("[module]\npath =   \n", "line 2", "empty key or value"),
    ("[module]\ncolour = \"x\"\n", "line 2: unknown module key colour", None),
    (contract(entry(extra=['colour = "x"'])), "line 11: unknown entry key colour", None),
    (contract(entry(), ['path = "src/a.wgsl"', 'path = "src/b.wgsl"']), "line 3: duplicate key path", None),
    (contract(entry(), ['path = "src/a.wgsl"', "path = src/b.wgsl"]), "line 3", "expected a quoted string"),
    (contract(entry(), ['path = "src\\a.wgsl"']), "line 2", "escapes are not supported in proof contracts"),
    (contract(entry(), ['path = "src/"a.wgsl"']), "line 2", "escapes are not supported in proof contracts"),
    (contract(entry(), ['owner = "vector"']), "line 1: missing required module.path", None),
    ("\n\n[module]\n", "line 3: missing required module.path", None),
    (contract(entry(), ['path = "src/a.wgsl"']), "line 1: missing required module.owner", None),
    (contract(entry(), ['path = "src/a.wgsl"', 'owner = "  "']), "line 3: module.owner is empty", None),
    (contract(entry(), ['path = "src/a.wgsl"', 'owner = "v"']), "line 1: missing required module.expiry", None),
    (contract(entry(), ['path = "lib/a.wgsl"', 'owner = "v"', 'expiry = "2027-1-17"']),
     "line 2: invalid shader path lib/a.wgsl", None),
    (contract(entry(), ['path = "src/a.wgsl"', 'owner = "v"', 'expiry = "2027-1-17"']),
     "line 4: invalid ISO date 2027-1-17", None),
])
def test_a_faulty_text_fails_with_its_first_error(text, message, cause):
    assert error_of(text) == (message, cause)


# Every error inside an entry names its line (the entry's header at line 6,
# name 7, proof_status 8, inputs 9, outputs 10, the extra lines from 11): an
# array's reader errors as the cause of "line N", an item's own errors after
# "line N: ".
@pytest.mark.parametrize("lines, message, cause", [
    (entry(name='""'), "line 7: entry.name is empty", None),
    (entry(name='"  "'), "line 7: entry.name is empty", None),
    (entry(inputs="[]"), "line 9: entry fs_main must declare inputs and outputs", None),
    (entry(outputs="[ ]"), "line 10: entry fs_main must declare inputs and outputs", None),
    (entry(inputs='["value:a:0:1",]'), "line 9", "expected a quoted string"),
    (entry(inputs='["value:a:0:1", value:b:0:1]'), "line 9", "expected a quoted string"),
    (entry(outputs='["location0\\:0:1"]'), "line 10", "escapes are not supported in proof contracts"),
    (entry(inputs='["value:a:0:1", "value:b:0:1'), "line 9", "expected a string array"),
    (entry(inputs='["value:a:0:1", "value:b:0:1]'), "line 9", "unterminated string array item"),
    (entry(inputs='"value:a:0:1"'), "line 9", "expected a string array"),
    (entry(status='"ok"'), "line 8: invalid proof_status ok", None),
    (entry(status='"Proven"'), "line 8: invalid proof_status Proven", None),
    (entry(inputs='["value:a:0:1", "uniform:a:0:2"]'), "line 9: duplicate input a", None),
    (entry(outputs='["location0:0:1", "location0:0:2"]'), "line 10: duplicate output location0", None),
    (entry(outputs='["location0:0:1", "location1:1:0"]'), "line 10: range location1 must have finite ordered bounds",
     None),
    (entry(inputs='["value:a:0:1", "value:b:0:x"]'), "line 9: invalid range maximum", "invalid float literal"),
    (entry(extra=['invariants = ["ge:a:1", "ge:a:1"]']), "line 11", "string facts must be nonempty and unique"),
    (entry(extra=['invariants = [ge:a:1]']), "line 11", "expected a quoted string"),
    (entry(extra=['', 'invariants = ["ge:a:1", "ge:b"]']), 'line 12: unsupported invariant "ge:b"', None),
    (entry(extra=['requires_guards = ["max(x, 1e-6)", " "]']), "line 11", "string facts must be nonempty and unique"),
    (entry(extra=['requires_guards = "max(x, 1e-6)"']), "line 11", "expected a string array"),
    (entry(extra=['name = "other"']), "line 11: duplicate key name", None),
    (entry(extra=['inputs = ["value:b:0:1"]']), "line 11: duplicate key inputs", None),
    (["proof_status = \"proven\"", "inputs = [\"value:a:0:1\"]", "outputs = [\"return:0:1\"]"],
     "line 6: missing required entry.name", None),
    (["name = \"f\"", "inputs = [\"value:a:0:1\"]", "outputs = [\"return:0:1\"]"],
     "line 6: missing required entry.proof_status", None),
    (["name = \"f\"", "proof_status = \"proven\"", "outputs = [\"return:0:1\"]"],
     "line 6: missing required entry.inputs", None),
    (["name = \"f\"", "proof_status = \"proven\"", "inputs = [\"value:a:0:1\"]"],
     "line 6: missing required entry.outputs", None),
    (entry() + ["", "[[entry]]"] + entry(), "line 13: duplicate entry fs_main", None),
    (entry() + ["", "[[entry]]"] + entry(name='"g"')[1:], "line 12: missing required entry.name", None),
])
def test_a_faulty_entry_fails_with_its_first_error(lines, message, cause):
    assert error_of(contract(lines)) == (message, cause)


def test_entries_keep_their_order_and_their_optional_lists():
    guards = 'requires_guards = ["u1 / max(1.0 - u1, 1e-6)", "clamp(x, 0.0, 1.0)"]'
    c = parse(contract(entry(name='"b"', extra=[guards, 'invariants = ["norm_ge:in.normal:0.000001"]'])
                       + ["[[entry]]"] + entry(name='"a"', status='"must_reject"')))
    b, a = c["entries"]
    assert (b["name"], a["name"], a["proof_status"]) == ("b", "a", "must_reject")
    assert b["requires_guards"] == ["u1 / max(1.0 - u1, 1e-6)", "clamp(x, 0.0, 1.0)"]
    assert b["invariants"] == [{"kind": 2, "keyword": "norm_ge", "name": "in.normal", "bound": pytest.approx(1e-6)}]


def inputs_of(item):
    result = parse(contract(entry(inputs=f'["{item}"]')))
    return result["entries"][0]["inputs"][0] if "entries" in result else result


def input_error(item):
    result = inputs_of(item)
    return (result["message"], result["cause"])


@pytest.mark.parametrize("item, message, cause", [
    ("value:a:1:0", "range a must have finite ordered bounds", None),
    ("value:a:0:inf", "range a must have finite ordered bounds", None),
    ("value:a:-Infinity:0", "range a must have finite ordered bounds", None),
    ("value:a:nan:1", "range a must have finite ordered bounds", None),
    ("value:a:0:1e39", "range a must have finite ordered bounds", None),
    ("value::0:1", "range name is empty", None),
    ("value:a::1", "invalid range minimum", "cannot parse float from empty string"),
    ("value:a:0: 1", "invalid range maximum", "invalid float literal"),
    ("value:a:0:0x1", "invalid range maximum", "invalid float literal"),
    ("value:a:0:1_0", "invalid range maximum", "invalid float literal"),
    ("value:a:0:1e", "invalid range maximum", "invalid float literal"),
    ("value:a:0:.", "invalid range maximum", "invalid float literal"),
    ("value:a:0", 'malformed input "value:a:0"', None),
    ("scalar:a:0:1", 'malformed input "scalar:a:0:1"', None),
    ("sampler:", 'malformed input "sampler:"', None),
    ("buffer_field:pages.lod:0:1", "buffer field pages.lod must include [] after the buffer name", None),
    ("texture:t:0:1:2:min1", "texture t rank does not match its dimensions", None),
    ("texture:t:0:1:2", "texture t rank does not match its dimensions", None),
    ("texture:t:0:1:0", "texture rank must be positive", None),
    ("texture:t:0:1:1:64", "texture dimensions are symbolic or explicit minima (for example min1)", None),
    ("texture:t:0:1:1:+64", "texture dimensions are symbolic or explicit minima (for example min1)", None),
    ("texture:t:0:1:x:min1", "invalid texture rank", "invalid digit found in string"),
    ("texture:t:0:1:1:min0", "texture minimum dimension must be positive", None),
    ("texture:t:0:1:1:min", "invalid texture minimum dimension", "cannot parse integer from empty string"),
    ("texture:t:0:1:1:t-width", 'invalid symbolic texture dimension "t-width"', None),
    ("texture:t:1:0:1:min1", "range t must have finite ordered bounds", None),
    ("buffer:b:0:1:0", "buffer length must be positive", None),
    ("buffer:b:0:1:-1", 'invalid symbolic buffer length "-1"', None),
    ("buffer:b:0:1:", 'invalid symbolic buffer length ""', None),
    ("buffer:b:0:1:2:3", 'malformed input "buffer:b:0:1:2:3"', None),
])
def test_a_faulty_input_fails_with_its_first_error(item, message, cause):
    assert input_error(item) == ("line 9: " + message, cause)   # the inputs line


@pytest.mark.parametrize("item, expected", [
    ("value:a:-0:0", {"tag": 0, "kind": "value", "name": "a"}),
    ("uniform:U.contour_color:0:1", {"tag": 1, "kind": "uniform", "name": "U.contour_color"}),
    ("texture:t:0:1:1:t.width", {"tag": 2, "kind": "texture", "name": "t",
                                 "dimensions": [{"kind": "symbolic", "value": "t.width"}]}),
    ("texture:ao:0:1:2:min1:min4096", {"tag": 2, "kind": "texture", "name": "ao",
                                       "dimensions": [{"kind": "minimum", "value": 1},
                                                      {"kind": "minimum", "value": 4096}]}),
    ("buffer:b:0:1:4294967296", {"tag": 3, "kind": "buffer", "name": "b",
                                 "length": {"kind": "symbolic", "value": "4294967296"}}),
    ("buffer:b:0:1:+7", {"tag": 3, "kind": "buffer", "name": "b", "length": {"kind": "fixed", "value": 7}}),
    ("buffer:accum_hdr:0:65504:dynamic", {"tag": 3, "kind": "buffer", "name": "accum_hdr",
                                          "length": {"kind": "dynamic", "value": None}}),
    ("buffer_field:height_pages[].buckets[].lod:0:4294967295",
     {"tag": 4, "kind": "buffer_field", "name": "height_pages[].buckets[].lod"}),
    ("sampler:water_mask_samp", {"tag": 5, "kind": "sampler", "name": "water_mask_samp"}),
])
def test_each_input_form_reads_into_its_variant(item, expected):
    got = inputs_of(item)
    assert {k: got[k] for k in expected} == expected
    assert ("range" in got) == (expected["kind"] != "sampler")


@pytest.mark.parametrize("text, value", [
    ("4294967000", 4294967040.0),       # the nearest single
    ("-0", -0.0),
    ("1e-50", 0.0),                     # below the smallest subnormal
    ("1.", 1.0), (".5", 0.5), ("+2.5E1", 25.0),
    ("3.4028235e38", 3.4028234663852886e38),
    ("16777217", 16777216.0),           # halfway: to even
])
def test_range_bounds_read_as_the_nearest_single(text, value):
    lo = inputs_of(f"value:a:{text}:{text}")["range"]["min"]
    assert lo == value and str(lo)[0] == str(value)[0]   # the sign of zero too


@pytest.mark.parametrize("item, expected", [
    ("location0:0:1", ("location0", False)),
    ("location0:0:1:nan", ("location0", True)),
    ("return:-3.4028234e38:3.4028234e38", ("return", False)),
])
def test_outputs_read_with_their_nan_allowance(item, expected):
    [out] = parse(contract(entry(outputs=f'["{item}"]')))["entries"][0]["outputs"]
    assert (out["name"], out["allow_nan"]) == expected


@pytest.mark.parametrize("item", ["location0:0:1:NaN", "location0:0", "location0:0:1:nan:x"])
def test_a_malformed_output_is_refused(item):
    assert error_of(contract(entry(outputs=f'["{item}"]'))) == (f'line 10: malformed output "{item}"', None)


def invariant(item):
    result = parse(contract(entry(extra=[f'invariants = ["{item}"]'])))
    return result["entries"][0]["invariants"][0] if "entries" in result else (result["message"], result["cause"])


@pytest.mark.parametrize("item, expected", [
    ("ge:a:1", {"kind": 0, "name": "a", "bound": 1.0}),
    ("abs_ge:a:-2", {"kind": 1, "name": "a", "bound": -2.0}),
    ("norm_ge:in.normal:0.5", {"kind": 2, "name": "in.normal", "bound": 0.5}),
    ("distance_ge:p:q:1", {"kind": 3, "a": "p", "b": "q", "bound": 1.0}),
    ("sum_abs_ge:p:q:1", {"kind": 4, "a": "p", "b": "q", "bound": 1.0}),
    ("difference_ge:hi:lo:0.25", {"kind": 5, "a": "hi", "b": "lo", "bound": 0.25}),
    ("length_product:accum_hdr:uniforms.width:uniforms.height",
     {"kind": 6, "buffer": "accum_hdr", "a": "uniforms.width", "b": "uniforms.height"}),
    ("length_product_u32_cast:buf:a:b", {"kind": 7, "buffer": "buf", "a": "a", "b": "b"}),
    ("length_product_max1:buf:3:a", {"kind": 8, "buffer": "buf", "constant": 3, "factors": ["a"]}),
    ("length_product_max1:fb:3:c2.y:c2.x:c1.w", {"kind": 8, "buffer": "fb", "constant": 3,
                                                 "factors": ["c2.y", "c2.x", "c1.w"]}),
    ("additive_texture_budget:out:d:s:p:r:65504",
     {"kind": 9, "output": "out", "textures": ["d", "s", "p", "r"], "budget": 65504.0}),
    ("dimensions_cover:out_tex:uniforms.width:uniforms.height",
     {"kind": 10, "texture": "out_tex", "width": "uniforms.width", "height": "uniforms.height"}),
    ("same_dimensions:a:b", {"kind": 11, "a": "a", "b": "b"}),
    ("count_within:hit_queue_header.capacity:hit_queue",
     {"kind": 12, "count": "hit_queue_header.capacity", "buffer": "hit_queue"}),
    ("indices_within:mesh_indices:mesh_vertices", {"kind": 13, "indices": "mesh_indices", "vertices": "mesh_vertices"}),
])
def test_each_invariant_kind_reads_into_its_record(item, expected):
    assert invariant(item) == {**expected, "keyword": item.split(":")[0]}


@pytest.mark.parametrize("item, message, cause", [
    ("length_product:buf:a:b:c", 'unsupported invariant "length_product:buf:a:b:c"', None),
    ("ge:a", 'unsupported invariant "ge:a"', None),
    ("Ge:a:1", 'unsupported invariant "Ge:a:1"', None),
    ("length_product_max1:buf:3", 'unsupported invariant "length_product_max1:buf:3"', None),
    ("ge::1", "invariant value name is empty", None),
    ("same_dimensions:a:", "invariant value name is empty", None),
    ("length_product_max1::0:a", "invariant value name is empty", None),
    ("length_product_max1:buf:0:a", "length product constant must be positive", None),
    ("length_product_max1:buf:3:a:", "invariant value name is empty", None),
    ("ge:a:x", "invalid invariant bound", "invalid float literal"),
    ("ge:a:inf", "invariant bound must be finite", None),
    ("additive_texture_budget:out:d:s::r:nan", "invariant value name is empty", None),
    ("additive_texture_budget:out:d:s:p:r:nan", "invariant bound must be finite", None),
])
def test_a_faulty_invariant_fails_with_its_first_error(item, message, cause):
    assert invariant(item) == ("line 11: " + message, cause)   # the invariants line


@pytest.mark.parametrize("path, valid", [
    ("src/a.wgsl", True),
    ("tests/data/shader_proofs/x.wgsl", True),
    ("src/viewer/terrain/dof/dof.wgsl", True),
    ("src/", False),
    ("src/.wgsl", True),
    ("src/../a.wgsl", False),
    ("lib/a.wgsl", False),
    ("src/a.wgs", False),
    ("tests/data/a.wgsl", False),
])
def test_shader_paths(path, valid):
    text = contract(entry(), [f'path = "{path}"', 'owner = "v"', 'expiry = "2027-01-17"'])
    result = parse(text)
    if valid:
        assert result["path"] == path
    else:
        assert result["message"] == f"line 2: invalid shader path {path}"


@pytest.mark.parametrize("expiry, today, outcome", [
    ("2027-01-17", "2027-01-17", False),
    ("2027-01-17", "2027-01-16", False),
    ("2027-01-17", "2027-01-18", True),
    ("2027-01-17", "2031-06-01", True),
    ("2028-02-29", "2027-01-17", False),
    ("2000-02-29", "1999-12-31", False),
    ("2027-02-29", "2027-01-17", ("line 4: invalid ISO date 2027-02-29", None)),
    ("1900-02-29", "2027-01-17", ("line 4: invalid ISO date 1900-02-29", None)),
    ("2027-1-17", "2027-01-17", ("line 4: invalid ISO date 2027-1-17", None)),
    ("2027-04-31", "2027-01-17", ("line 4: invalid ISO date 2027-04-31", None)),
    ("2027-13-01", "2027-01-17", ("line 4: invalid ISO date 2027-13-01", None)),
    ("1969-12-31", "2027-01-17", ("line 4: invalid ISO date 1969-12-31", None)),
    ("2027-+1-17", "2027-01-17", False),
    ("2027-0x-17", "2027-01-17", ("line 4: invalid digit found in string", None)),
    ("2027--1-17", "2027-01-17", ("line 4: cannot parse integer from empty string", None)),
    ("-202-01-17", "2027-01-17", ("line 4: cannot parse integer from empty string", None)),
])
def test_expiry_dates_against_the_injected_day(expiry, today, outcome):
    text = contract(entry(), ['path = "src/a.wgsl"', 'owner = "v"', f'expiry = "{expiry}"'])
    result = parse(text, today)
    if isinstance(outcome, bool):
        assert (result["expiry"], result["expired"]) == (expiry, outcome)
    else:
        assert (result["message"], result["cause"]) == outcome


def test_today_must_be_a_date_and_defaults_to_the_clock():
    with pytest.raises(ValueError, match="today: invalid ISO date 17.01.2027"):
        parse(POLYGON_FILL, "17.01.2027")
    assert set(q._shader_contract_parse(POLYGON_FILL)) >= {"path", "expired"}


def ledger(*rows):
    return "\n".join(
        "[[unproven]]\n" + "\n".join(f'{key} = "{value}"' for key, value in row.items()) + "\n" for row in rows)


def row(path="src/shaders/sky.wgsl", reason="sky.wgsl: loop widening of the march", owner="terrain",
        expiry="2027-01-17"):
    return {"path": path, "reason": reason, "owner": owner, "expiry": expiry}


def test_ledger_rows_read_in_order_and_mark_the_expired():
    rows = q._shader_ledger_rows("# rows\n" + ledger(row(), row("src/viewer/a.wgsl", "viewer/a.wgsl: unsupported op",
                                                                expiry="2027-01-16")), today=TODAY)
    assert [(r["path"], r["expired"]) for r in rows] == [("src/shaders/sky.wgsl", False), ("src/viewer/a.wgsl", True)]
    assert rows[0] == {**row(), "expired": False}
    assert q._shader_ledger_rows("", today=TODAY) == []


@pytest.mark.parametrize("text, message, cause", [
    (ledger(row(path="src/shaders/x.wgsl", reason="x.wgsl: unsupported")),
     "ledger reason for src/shaders/x.wgsl does not identify a verifier imprecision", None),
    (ledger(row(reason="the march needs loop widening here")),
     "ledger reason for src/shaders/sky.wgsl is not module-specific", None),
    (ledger(row(reason="sky.wgsl:loop widening of the march")),
     "ledger reason for src/shaders/sky.wgsl is not module-specific", None),
    (ledger(row(), row()), "duplicate ledger path src/shaders/sky.wgsl", None),
    (ledger(row(), row(path="src/sky.wgsl")), "duplicate ledger reason sky.wgsl: loop widening of the march", None),
    (ledger(row(path="lib/x.wgsl")), "invalid shader path lib/x.wgsl", None),
    (ledger(row(path="tests/data/shader_proofs/x.wgsl", reason="x.wgsl: unsupported in the verifier")),
     "ledger path is outside src", None),
    (ledger({"reason": "sky.wgsl: widening"}), "missing required unproven.path", None),
    (ledger({"path": "src/shaders/sky.wgsl"}), "missing required unproven.reason", None),
    (ledger(row(reason=" ")), "unproven.reason is empty", None),
    (ledger({k: v for k, v in row().items() if k != "owner"}), "missing required unproven.owner", None),
    (ledger(row(owner="")), "unproven.owner is empty", None),
    (ledger({k: v for k, v in row().items() if k != "expiry"}), "missing required unproven.expiry", None),
    (ledger(row(expiry="2027-02-29")), "invalid ISO date 2027-02-29", None),
    ('path = "src/shaders/x.wgsl"\n', "line 1: ledger value before [[unproven]]", None),
    ("[unproven]\n", "line 1: unknown ledger table [unproven]", None),
    ("[[unproven]]\npath = \n", "line 2", "empty key or value"),
    ("[[unproven]]\nreason\n", "line 2", "expected key = value"),
    ('[[unproven]]\nnote = "x"\n', "line 2: unknown ledger key note", None),
    ('[[unproven]]\nnote = x\n', "line 2", "expected a quoted string"),
    ('[[unproven]]\npath = "a"\npath = "b"\n', "line 3: duplicate key path", None),
])
def test_a_faulty_ledger_fails_with_its_first_error(text, message, cause):
    assert q._shader_ledger_rows(text, today=TODAY) == {"message": message, "cause": cause}
