"""Namespaces follow folders: the code of the library in src/<domain>/<library>/
(a folder with a CMakeLists.txt of its own, found the way CMake finds them)
lives in qv::<domain>::<library>, or in a namespace nested below it. A GPU half
(a gpu/ folder below a library) shares its CPU half's namespace. The few
libraries that keep another namespace are listed in one table, each with its
reason.

A file passes when some of its code is within its library's namespace; code
in other namespaces beside it (forward declarations, trait specialisations)
is the file's business. A file with no code in any named namespace (a
forwarding header, a module entry point) has nothing to judge."""

import functools
import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
ROOT_NAMESPACE = "qv"

# Library folder -> (the namespace its code keeps, why).
EXCEPTIONS = {
    "foundation/core": ("qv", "the engine-wide error and result types every library names unqualified"),
    "gpu/webgpu": ("qv::gpu", "the GPU domain's core library: its types are the domain's main API"),
    "mesh/triangle_mesh": ("qv::mesh", "the mesh domain's core library: its types are the domain's main API"),
    "scene/raster": ("qv::scene", "the Scene domain's core library (its gpu/ half with it)"),
    "viewer/core": ("qv::viewer", "the viewer domain's core library: its types are the domain's main API"),
}

# Comments, string and character literals, and preprocessor lines: none of
# them opens or holds code. Raw strings first, since they may hold quotes.
NOT_CODE = re.compile(
    r'R"([^()\\\s]{0,16})\(.*?\)\1"'
    r'|"(?:\\.|[^"\\\n])*"'
    r"|'(?:\\.[^'\n]*|[^'\\\n])'"
    r"|//[^\n]*"
    r"|/\*.*?\*/"
    r"|^[ \t]*#(?:\\\n|[^\n])*",
    re.S | re.M)
TOKEN = re.compile(r"[A-Za-z_]\w*|::|\S")


def namespaces_holding_code(text):
    """The namespaces (as "a::b", "" for the global one) in which the text
    has code directly at namespace scope. An anonymous namespace adds nothing
    to the name; `using namespace` and namespace aliases open nothing."""
    tokens = TOKEN.findall(NOT_CODE.sub(" ", text))
    frames, found, i = [], set(), 0   # a frame: the names a namespace adds, or None for any other brace
    while i < len(tokens):
        token = tokens[i]
        if token == "namespace" and (i == 0 or tokens[i - 1] != "using"):
            j, names = i + 1, []
            while j < len(tokens) and tokens[j] not in ("{", "=", ";"):
                if tokens[j] not in ("::", "inline"):
                    names.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                frames.append(names)
            else:
                while j < len(tokens) and tokens[j] != ";":
                    j += 1
            i = j + 1
            continue
        if token == "{":
            frames.append(None)
        elif token == "}":
            if frames:
                frames.pop()
        elif not frames or frames[-1] is not None:
            found.add("::".join(name for frame in frames if frame for name in frame))
        i += 1
    return found


def libraries(src=SRC):
    return {lists.parent for lists in src.rglob("CMakeLists.txt") if lists.parent != src}


def library_of(path, libs):
    return next((parent for parent in path.parents if parent in libs), None)


def library_namespace(folder, exceptions=EXCEPTIONS):
    """The namespace a library folder's code keeps: a GPU half keeps its CPU
    half's."""
    parts = folder.split("/")
    owner = "/".join(parts[:-1]) if parts[-1] == "gpu" and len(parts) > 2 else folder
    if owner in exceptions:
        return exceptions[owner][0]
    return "::".join([ROOT_NAMESPACE, *owner.split("/")])


def within(namespace, library):
    # The engine root holds only itself: everything is "below" it.
    if library == ROOT_NAMESPACE:
        return namespace == library
    return namespace == library or namespace.startswith(library + "::")


def misplaced_code(text, folder, exceptions=EXCEPTIONS):
    """The named namespaces the file's code is in, when none of them is
    within the library's namespace (nothing when the file is right)."""
    return misplaced_namespaces(namespaces_holding_code(text), folder, exceptions)


@functools.lru_cache(maxsize=None)
def tree_file_namespaces(path):
    """A source file's namespaces holding code, read once for every check
    of the tree (the exception checks walk it again without one entry)."""
    return frozenset(namespaces_holding_code(path.read_text(encoding="utf-8")))


def misplaced_namespaces(namespaces, folder, exceptions=EXCEPTIONS):
    named = sorted(n for n in namespaces if n)
    expected = library_namespace(folder, exceptions)
    if not named or any(within(n, expected) or within(n, "::".join([ROOT_NAMESPACE, *folder.split("/")]))
                        for n in named):
        return []
    return named


def files_outside_their_namespace(src=SRC, exceptions=EXCEPTIONS):
    libs = libraries(src)
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        library = library_of(path, libs)
        if library is None:
            continue
        folder = library.relative_to(src).as_posix()
        wrong = misplaced_namespaces(tree_file_namespaces(path), folder, exceptions)
        if wrong:
            found.append(f"{path.relative_to(src).as_posix()}: in {', '.join(wrong)}, "
                         f"not {library_namespace(folder, exceptions)}")
    return found


def test_every_file_is_in_its_librarys_namespace():
    assert files_outside_their_namespace() == []


def test_every_exception_names_a_library_and_a_reason():
    folders = {lib.relative_to(SRC).as_posix() for lib in libraries()}
    assert [f for f in EXCEPTIONS if f not in folders] == []
    assert all(reason for _, reason in EXCEPTIONS.values())


@pytest.mark.parametrize("folder", sorted(EXCEPTIONS))
def test_every_exception_is_still_needed(folder):
    # An entry whose library has moved into its folder's namespace must go,
    # or the table would excuse a regression.
    without = {f: entry for f, entry in EXCEPTIONS.items() if f != folder}
    assert any(line.startswith(folder + "/") for line in files_outside_their_namespace(exceptions=without))


@pytest.mark.parametrize("folder, text, refused", [
    # Right: the folder's namespace, in one or in nested blocks.
    ("mesh/bvh", "namespace qv::mesh::bvh {\nint depth();\n}\n", False),
    ("mesh/bvh", "namespace qv { namespace mesh { namespace bvh { int depth(); } } }\n", False),
    # Nested below the library's namespace, and an anonymous namespace inside it.
    ("viewer/ipc/protocol", "namespace qv::viewer::ipc::protocol::detail {\nint f();\n}\n", False),
    ("mesh/bvh", "namespace qv::mesh::bvh {\nnamespace {\nint g() { return 1; }\n}\n}\n", False),
    # A forward declaration elsewhere beside the library's own code.
    ("mesh/bvh", "namespace qv::gpu { class Device; }\nnamespace qv::mesh::bvh { int f(); }\n", False),
    # A GPU half keeps its CPU half's namespace.
    ("render/clouds/gpu", "namespace qv::render::clouds {\nint f();\n}\n", False),
    # Nothing in a named namespace: a forwarding header.
    ("mesh/bvh", '#pragma once\n#include "mesh/bvh/build.hpp"\n', False),
    # Wrong: the parent's namespace, a sibling's, another domain's.
    ("vector/overlay/driver", "namespace qv::vector::overlay {\nint run();\n}\n", True),
    ("vector/exact/dyadic", "namespace qv::vector::exact::oracle {\nclass BigInt {};\n}\n", True),
    ("mesh/bvh", "namespace qv::geo {\nnamespace bvh { int f(); }\n}\n", True),
    # What only looks like the right namespace: in a comment, a string, an alias.
    ("mesh/bvh", "// namespace qv::mesh::bvh {\nnamespace qv::mesh {\nint f();\n}\n", True),
    ("mesh/bvh", 'namespace qv::mesh {\nconst char* s = "namespace qv::mesh::bvh { x";\n}\n', True),
    ("mesh/bvh", "namespace qv::mesh {\nnamespace b = qv::mesh::bvh;\nint f();\n}\n", True),
    # An empty namespace block around the library's name holds no code.
    ("mesh/bvh", "namespace qv::mesh::bvh {}\nnamespace qv::mesh {\nint f();\n}\n", True),
])
def test_a_planted_file_is_judged_by_its_folder(folder, text, refused):
    assert bool(misplaced_code(text, folder)) == refused


def test_a_refused_file_is_named_with_the_namespace_found(tmp_path):
    (tmp_path / "vector/overlay/driver").mkdir(parents=True)
    (tmp_path / "vector/overlay/driver/CMakeLists.txt").write_text("")
    (tmp_path / "vector/overlay/driver/run.hpp").write_text("namespace qv::vector::overlay {\nint run();\n}\n")
    (tmp_path / "vector/overlay/driver/ok.hpp").write_text("namespace qv::vector::overlay::driver {\nint ok();\n}\n")
    assert files_outside_their_namespace(tmp_path, {}) == [
        "vector/overlay/driver/run.hpp: in qv::vector::overlay, not qv::vector::overlay::driver"]
