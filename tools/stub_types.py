"""The types of the stub of the native module, for tools/generate_stubs.py.

Two sources, the second where the first says nothing:

- pybind11's own signature of each bound function, which it derives from the
  C++ types (a result `pyb::dict` is `dict`, `std::uint32_t` is `int`, a NumPy
  array of floats `numpy.typing.NDArray[numpy.float32]`). Most arguments are
  taken as `pyb::object` and converted inside the binding, so pybind11 calls
  them `object`.
- the conversions in the binding sources: a binding converts its argument
  with one of the shared helpers of src/py/arguments.hpp (or the path
  tracers' of src/py/path_tracing_arguments.hpp) and names it there
  (`u32_argument(width, "width")`), and the helper fixes what it accepts. A
  name converted by more than one helper in a binding file takes the union
  of what they accept; a name registered in several files keeps only the
  arguments all of them convert, and a name whose type the binding tests
  (a branch for a str, another for a dict) is left to the first source.

Whatever neither source fixes is `Any`: the stub never refuses what the
module would accept.
"""

import ast
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BINDINGS = ROOT / "src" / "py"

NUMBERS = "collections.abc.Sequence[typing.SupportsFloat] | numpy.typing.NDArray[typing.Any]"
BYTES = "bytes | bytearray | memoryview | collections.abc.Sequence[int]"
FLOAT = "typing.SupportsFloat"
INDEX = "typing.SupportsIndex"
BOOL = "bool | numpy.bool_"
PATH = "str | os.PathLike[str]"

# What each shared conversion accepts, in the stub's words.
HELPERS = {
    "text_argument": "str", "text_view_argument": "str", "optional_text_argument": "str | None",
    "str_path_argument": "str", "optional_str_path_argument": "str | None", "text_path_argument": "str",
    "path_argument": PATH, "png_destination_argument": PATH,
    "u32_argument": "int", "u8_argument": "int", "i32_argument": "int", "u64_argument": "int",
    "u32_index_argument": INDEX, "u64_index_argument": INDEX, "i64_index_argument": INDEX,
    "bytes_argument": BYTES, "exact_bytes_argument": "bytes", "optional_bytes_argument": BYTES + " | None",
    "double_argument": FLOAT, "float_argument": FLOAT, "bool_argument": BOOL,
    "float_list_argument": NUMBERS, "double_list_argument": NUMBERS, "float3_argument": NUMBERS,
    "float4_argument": NUMBERS, "double3_argument": NUMBERS,
    "float3_tuple_argument": f"tuple[{FLOAT}, {FLOAT}, {FLOAT}]",
    "double3_tuple_argument": f"tuple[{FLOAT}, {FLOAT}, {FLOAT}]",
    "number_tuple_argument": f"tuple[{FLOAT}, ...]",
    "u8_list_argument": "bytes | bytearray | collections.abc.Sequence[int] | numpy.typing.NDArray[typing.Any]",
    "sequence_argument": "collections.abc.Sequence[typing.Any] | numpy.typing.NDArray[typing.Any]",
    "text_pairs_argument": "collections.abc.Sequence[tuple[str, str]]",
    "dict_argument": "dict[str, typing.Any]",
    "float32_array_argument": "numpy.typing.NDArray[numpy.float32]",
    # the path tracers' conventions
    "to_u32": INDEX, "to_f32": FLOAT, "to_bool": BOOL, "to_str": "str", "to_dict": "dict[str, typing.Any]",
    "to_f32_triple": f"tuple[{FLOAT}, {FLOAT}, {FLOAT}]", "to_f32_pair": f"tuple[{FLOAT}, {FLOAT}]",
}
DTYPES = {"float": "float32", "double": "float64", "std::uint8_t": "uint8", "std::uint16_t": "uint16",
          "std::uint32_t": "uint32", "std::int32_t": "int32", "std::int16_t": "int16", "std::uint64_t": "uint64",
          "std::int64_t": "int64", "std::int8_t": "int8"}

_STRING = r'"([A-Za-z_][A-Za-z0-9_]*)"'
# helper(value, "name"...) and helper<T>(value, "name"...), the value a plain
# variable: a conversion of something else under the argument's name (a key
# or an item of a dict the argument holds) says nothing of the argument.
_CONVERSION = re.compile(r"\b([a-z0-9_]+_argument)(?:<([^<>]*)>)?\(\s*([A-Za-z_]\w*)\s*,\s*" + _STRING)
_INSTANCE = re.compile(r"\binstance_argument<[^<>]*>\(\s*([A-Za-z_]\w*)\s*,\s*" + _STRING + r",\s*" + _STRING)
# A registration's argument: pyb::arg("x").
_ARG = re.compile(r"\barg\(\s*" + _STRING + r"\s*\)")
# How the bindings name the C++ variable of an argument `x`.
_VARIABLE_SUFFIXES = ("", "_value", "_arg", "_argument", "_obj", "_object", "_py", "_in")


def is_argument_variable(variable, name):
    return any(variable == name + suffix for suffix in _VARIABLE_SUFFIXES)


# A test of the argument's type (PyUnicode_Check(cache.ptr()),
# pyb::isinstance<RasterInfo>(source)): the binding branches on what it was
# given, so a helper's conversion is one branch's, not all it accepts (a
# cache given as str or as dict).
_TYPE_TEST = re.compile(r"\b(?:Py\w+_Check(?:Exact)?\(\s*([A-Za-z_]\w*)\.ptr\(\)|isinstance<[^<>]*>\(\s*([A-Za-z_]\w*)\b)")


def type_tested(text, name):
    return any(is_argument_variable(a or b, name) for a, b in _TYPE_TEST.findall(text))
_NAMED = re.compile(r"named_argument\(\s*" + _STRING +
                    r",\s*\[&\]\s*\{\s*return\s+(?:tracing::)?(to_\w+)(?:<([^<>]*)>)?\(")
_REGISTERED = re.compile(r"(?:add_function|add_documented_function|add_nullary_function)\(\s*\w+,\s*" + _STRING +
                         r"|\.add_function\(\s*" + _STRING + r"|\.def(?:_static)?\(\s*" + _STRING +
                         r"|pyb::name\(\s*" + _STRING + r"|class_<[^;]*?>\(\s*\w+,\s*" + _STRING +
                         r"|_doc\(\s*" + _STRING)


def helper_type(helper, template):
    if helper == "typed_array_argument" and template:
        dtype = DTYPES.get(template.strip())
        return f"numpy.typing.NDArray[numpy.{dtype}]" if dtype else "numpy.typing.NDArray[typing.Any]"
    if helper == "to_array" and template:
        dtype = DTYPES.get(template.strip())
        return f"numpy.typing.NDArray[numpy.{dtype}]" if dtype else "numpy.typing.NDArray[typing.Any]"
    return HELPERS.get(helper)


def file_conversions(text):
    """{argument name: set of types} of one binding file; a name converted by
    a helper this table does not know is left out altogether."""
    found, unknown = {}, set()
    for helper, template, variable, name in _CONVERSION.findall(text):
        if not is_argument_variable(variable, name):
            continue
        kind = helper_type(helper, template)
        if kind is None:
            unknown.add(name)
        else:
            found.setdefault(name, set()).add(kind)
    for variable, name, class_name in _INSTANCE.findall(text):
        if is_argument_variable(variable, name):
            found.setdefault(name, set()).add(class_name)
    for name, helper, template in _NAMED.findall(text):
        kind = helper_type(helper, template)
        if kind is None:
            unknown.add(name)
        else:
            found.setdefault(name, set()).add(kind)
    # A file where more functions take the argument than convert it with a
    # known helper has a function that converts it some other way.
    taking = {}
    for name in _ARG.findall(text):
        taking[name] = taking.get(name, 0) + 1
    counted = {}
    for helper, template, variable, name in _CONVERSION.findall(text):
        if is_argument_variable(variable, name):
            counted[name] = counted.get(name, 0) + 1
    for name, helper, template in _NAMED.findall(text):
        counted[name] = counted.get(name, 0) + 1
    for variable, name, class_name in _INSTANCE.findall(text):
        if is_argument_variable(variable, name):
            counted[name] = counted.get(name, 0) + 1
    return {name: kinds for name, kinds in found.items()
            if name not in unknown and counted.get(name, 0) >= taking.get(name, 0) and not type_tested(text, name)}


def source_types():
    """{Python name of a function, method or class: {argument: type}} over the
    binding sources. A name registered in several files (a method name two
    classes share) keeps only the arguments every one of them converts: a
    file that converts its argument some other way must not narrow it."""
    per_name = {}
    for path in sorted(BINDINGS.rglob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        conversions = file_conversions(text)
        for name in {next(g for g in match.groups() if g) for match in _REGISTERED.finditer(text)}:
            per_name.setdefault(name, []).append(conversions)
    out = {}
    for name, files in per_name.items():
        shared = set.intersection(*(set(f) for f in files))
        out[name] = {a: union(set().union(*(f[a] for f in files))) for a in shared}
    return out


def union(kinds):
    parts = []
    for kind in sorted(kinds):
        for part in split_union(kind):
            if part not in parts:
                parts.append(part)
    if "None" in parts:                                  # None last, as people write it
        parts = [p for p in parts if p != "None"] + ["None"]
    return " | ".join(parts)


def split_union(text):
    """The members of a union written with `|`, brackets respected."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch in "[("
        depth -= ch in "])"
        if ch == "|" and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    parts.append(current.strip())
    return [p for p in parts if p]


# pybind11's names that say nothing, and its bare containers.
_UNTYPED = {"object", "handle", "typing.Any", "Any", "args", "kwargs", "*args", "**kwargs"}
_BARE = {"dict": "dict[str, typing.Any]", "list": "list[typing.Any]", "tuple": "tuple[typing.Any, ...]",
         "set": "set[typing.Any]", "numpy.ndarray": "numpy.typing.NDArray[typing.Any]",
         "iterable": "collections.abc.Iterable[typing.Any]", "iterator": "collections.abc.Iterator[typing.Any]",
         "sequence": "collections.abc.Sequence[typing.Any]", "buffer": "typing.Any", "function": "typing.Any",
         "Callable": "collections.abc.Callable[..., typing.Any]", "capsule": "typing.Any"}
_MODULE_PREFIX = re.compile(r"\b(?:quarvex\._quarvex|_quarvex)\.")


def pybind_type(text, public):
    """A type of pybind11's signature as the stub writes it, or None when it
    says nothing. `public` holds the module's class names."""
    if text is None:
        return None
    text = _MODULE_PREFIX.sub("", text.strip())
    if text in _UNTYPED:
        return None
    if text in _BARE:
        return _BARE[text]
    if text == "numpy.typing.NDArray":
        return "numpy.typing.NDArray[typing.Any]"
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        return None
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str):
            return None                                   # a C++ type pybind11 could not name
        if isinstance(node, ast.Name) and node.id not in public and node.id not in _KNOWN_NAMES:
            return None
        if isinstance(node, ast.Attribute):
            root = node
            while isinstance(root, ast.Attribute):
                root = root.value
            if isinstance(root, ast.Name) and root.id not in ("typing", "collections", "numpy", "os", "types"):
                return None
    return _bare_inside(text)


_KNOWN_NAMES = {"int", "float", "bool", "str", "bytes", "bytearray", "memoryview", "None", "complex", "dict", "list",
                "tuple", "set", "frozenset", "object", "type", "typing", "collections", "numpy", "os", "types",
                "slice"}


def _bare_inside(text):
    """`dict` inside a union or a subscript written as `dict[str, Any]`, and so on."""
    text = re.sub(r"\b(dict|list|set)\b(?!\[)", lambda m: _BARE[m.group(1)], text)
    return re.sub(r"(?<![.\w])object\b", "typing.Any", text)


def parse_signature(text):
    """{argument: annotation text or None}, and the result's, of one pybind11 signature."""
    try:
        fn = ast.parse(f"def f{text}: pass").body[0]
    except SyntaxError:
        return {}, None
    args = fn.args
    every = args.posonlyargs + args.args + args.kwonlyargs + [a for a in (args.vararg, args.kwarg) if a]
    annotations = {a.arg: ast.unparse(a.annotation) if a.annotation else None for a in every}
    return annotations, ast.unparse(fn.returns) if fn.returns else None
