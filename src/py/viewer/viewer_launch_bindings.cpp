// The viewer's launchers: `open_viewer` and `open_terrain_viewer` run the
// window on the calling thread with the interpreter lock held;
// `run_interactive_viewer_cli` runs the command line with it released.
#include "py/binding_catalog.hpp"
#include "py/released_gil.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "viewer/launch/command_line.hpp"
#include "viewer/launch/launchers.hpp"

namespace qv::py::viewer {

namespace {

using qv::viewer::launch::LaunchSettings;

// None becomes an empty optional, so an absent size stays distinct from every number, zero
// included. Any other value goes through u32_argument under the parameter's own name, exactly as a
// required size does.
std::optional<std::uint32_t> optional_launch_u32(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return u32_argument(value, name);
}

// Turns a Python sequence into C++ strings, keeping order and duplicates. None and an empty
// sequence both give an empty vector, so the launchers cannot tell them apart. Because the result
// holds no Python objects, run_interactive_viewer_cli can use it after letting go of the
// interpreter lock.
std::vector<std::string> launch_texts(const pyb::object& value, const char* name) {
    std::vector<std::string> texts;
    if (value.is_none()) return texts;
    // An item is converted under the name of the whole parameter, so a complaint about one bad
    // entry names "initial_commands" or "args", not the entry's position.
    for (const pyb::object& item : sequence_argument(value, name)) texts.push_back(text_argument(item, name));
    return texts;
}

// The parameters both launchers share, converted in parameter order.
struct SharedLaunchArguments {
    // Both launchers fill this by position from a braced list, and all seven members share one
    // type. Reordering them here without changing both lists would still compile, but would hand,
    // say, the height to the width converter.
    pyb::object width, height, title, vsync, fov_deg, znear, zfar;
};

// Fills just the seven shared fields. The snapshot fields and the initial commands keep the
// defaults of LaunchSettings until the calling launcher sets them.
LaunchSettings shared_launch_settings(const SharedLaunchArguments& a) {
    LaunchSettings s;
    // The statement order decides which bad argument is reported: if width and height are both
    // unusable, the conversion of width fails first and height is not looked at.
    s.width = u32_argument(a.width, "width");
    s.height = u32_argument(a.height, "height");
    s.title = text_argument(a.title, "title");
    s.vsync = bool_argument(a.vsync, "vsync");
    s.fov_deg = float_argument(a.fov_deg, "fov_deg");
    s.znear = float_argument(a.znear, "znear");
    s.zfar = float_argument(a.zfar, "zfar");
    return s;
}

// Turns a launcher's outcome into Python's terms. Success returns normally, so the caller gets
// None. An InvalidArgument error keeps the exception type that raise picks for its kind, while
// every other kind is forced to RuntimeError, whatever type it would otherwise map to.
void finish_launch(Result<void> result) {
    if (result) return;
    // This branch has no return of its own and relies on raise leaving by an exception; otherwise
    // control would run on into the RuntimeError below.
    if (result.error().kind() == ErrorKind::InvalidArgument) raise(result.error(), ErrorText::Bare);
    raise_as(PyExc_RuntimeError, result.error(), ErrorText::Bare);
}

// Every parameter arrives as a plain object, so the converters below, not pybind11's own casters,
// decide what is accepted and how errors read. pybind11 pairs parameters with the pyb::arg list by
// position, so a parameter added or moved here needs the same change in
// contribute_viewer_launch_bindings.
void open_viewer(const pyb::object& width, const pyb::object& height, const pyb::object& title,
                 const pyb::object& vsync, const pyb::object& fov_deg, const pyb::object& znear,
                 const pyb::object& zfar, const pyb::object& obj_path, const pyb::object& gltf_path,
                 const pyb::object& snapshot_path, const pyb::object& snapshot_width,
                 const pyb::object& snapshot_height, const pyb::object& initial_commands) {
    // All conversions, here and below, finish before the launcher is called, so an argument that
    // fails to convert raises before any window is opened.
    LaunchSettings s = shared_launch_settings({width, height, title, vsync, fov_deg, znear, zfar});
    // The model paths travel beside the settings, since the terrain launcher shares LaunchSettings
    // but takes no model. Both paths may be set at once; no choice between them is made here.
    qv::viewer::launch::ModelPaths model;
    model.obj_path = optional_text_argument(obj_path, "obj_path");
    model.gltf_path = optional_text_argument(gltf_path, "gltf_path");
    // The three snapshot values are converted independently. A size without a path, or a width
    // without a height, is passed on as given for the launcher to deal with.
    s.snapshot_path = optional_text_argument(snapshot_path, "snapshot_path");
    s.snapshot_width = optional_launch_u32(snapshot_width, "snapshot_width");
    s.snapshot_height = optional_launch_u32(snapshot_height, "snapshot_height");
    s.initial_commands = launch_texts(initial_commands, "initial_commands");
    // The lock stays held: no other Python thread runs while the window is open.
    finish_launch(qv::viewer::launch::open_viewer(s, model));
}

// Follows the same route as open_viewer without the model paths. Since cfg is taken as a plain
// object, any Python value is accepted for it, None included.
void open_terrain_viewer(const pyb::object& cfg, const pyb::object& width, const pyb::object& height,
                         const pyb::object& title, const pyb::object& vsync, const pyb::object& fov_deg,
                         const pyb::object& znear, const pyb::object& zfar, const pyb::object& snapshot_path,
                         const pyb::object& snapshot_width, const pyb::object& snapshot_height,
                         const pyb::object& initial_commands) {
    (void)cfg;  // held for the call, never inspected
    LaunchSettings s = shared_launch_settings({width, height, title, vsync, fov_deg, znear, zfar});
    s.snapshot_path = optional_text_argument(snapshot_path, "snapshot_path");
    s.snapshot_width = optional_launch_u32(snapshot_width, "snapshot_width");
    s.snapshot_height = optional_launch_u32(snapshot_height, "snapshot_height");
    s.initial_commands = launch_texts(initial_commands, "initial_commands");
    // The launcher call is the argument of finish_launch, so its result is examined once the run
    // is over. The interpreter lock is held throughout, as in open_viewer.
    finish_launch(qv::viewer::launch::open_terrain_viewer(s));
}

// Works in three stages: read the Python arguments with the lock held, run the viewer on C++ data
// alone with it released, then raise with it held again. Moving Python work into the middle block
// would touch the interpreter without its lock.
void run_interactive_viewer_cli(const pyb::object& args) {
    const std::vector<std::string> texts = launch_texts(args, "args");
    // Declared outside the block so that it outlives the release; the error must not become a
    // Python exception until the lock is back.
    Result<void> result;
    {
        // Lets other Python threads run while the viewer does, for example one that queues
        // commands for it. The lock returns at the closing brace.
        ReleasedGil release;
        result = qv::viewer::launch::run_interactive_viewer_cli_with_args(texts);
    }
    // Unlike finish_launch, this makes every failure a RuntimeError, invalid arguments included.
    // The message is wrapped in a new Error to gain its prefix: "bad size" is passed on as
    // "interactive_viewer error: bad size".
    if (!result) raise_as(PyExc_RuntimeError, Error::device("interactive_viewer error: " + result.error().message()),
                          ErrorText::Bare);
}

}  // namespace

// Hands the catalog one factory per launcher. A factory builds its Python function when it is
// called with the module, so nothing is bound by this function itself.
void contribute_viewer_launch_bindings(BindingCatalog& catalog) {
    // The defaults are written twice, as pyb::arg values and in the signature text. A changed
    // default, such as a width other than 1024, has to be edited in both places or the help text
    // will disagree with the behaviour.
    catalog.add_function("open_viewer", [](pyb::module_& m) {
        // Defaults are stored as Python objects and take the same path as values from a caller:
        // 1024 goes through u32_argument, and None reaches the optional converters. The
        // documentation string is a temporary that lives until the end of this full expression,
        // long enough for pybind11 to copy it.
        return pyb::cpp_function(
            &open_viewer, pyb::name("open_viewer"), pyb::scope(m), pyb::arg("width") = 1024,
            pyb::arg("height") = 768, pyb::arg("title") = "quarvex Interactive Viewer", pyb::arg("vsync") = true,
            pyb::arg("fov_deg") = 45.0, pyb::arg("znear") = 0.1, pyb::arg("zfar") = 1000.0,
            pyb::arg("obj_path") = pyb::none(), pyb::arg("gltf_path") = pyb::none(),
            pyb::arg("snapshot_path") = pyb::none(), pyb::arg("snapshot_width") = pyb::none(),
            pyb::arg("snapshot_height") = pyb::none(), pyb::arg("initial_commands") = pyb::none(),
            pyb::doc(signature_doc("open_viewer",
                                   "width=1024, height=768, title='quarvex Interactive Viewer', vsync=True, "
                                   "fov_deg=45.0, znear=0.1, zfar=1000.0, obj_path=None, gltf_path=None, "
                                   "snapshot_path=None, snapshot_width=None, snapshot_height=None, "
                                   "initial_commands=None",
                                   "Open the interactive viewer's window and run it until it closes.\n\n"
                                   "Runs on the calling thread (the main thread, once per process; X11 or "
                                   "Wayland). Lines typed on standard input are viewer commands; quit, "
                                   "exit, :quit or :exit end the run.\n\n"
                                   "Args:\n    width, height: the window's size in pixels.\n"
                                   "    title: the window's title.\n    vsync: wait for the display's refresh.\n"
                                   "    fov_deg, znear, zfar: the camera's vertical field of view and clip planes.\n"
                                   "    obj_path, gltf_path: a mesh to load at start.\n"
                                   "    snapshot_path: write a PNG of the frame after the start-up commands "
                                   "(snapshot_width, snapshot_height: its size, the window's by default).\n"
                                   "    initial_commands: command texts applied before the first frame, e.g. "
                                   "[\":viz lit\"].\n\n"
                                   "Returns:\n    None, once the window has closed.\n\n"
                                   "Raises:\n    ValueError: an invalid argument or start-up command.\n"
                                   "    RuntimeError: no window or GPU device could be opened.")
                         .c_str()));
    });
    // Here cfg comes first and has no default, so Python callers must pass it. The remaining
    // defaults match those of open_viewer apart from the title.
    catalog.add_function("open_terrain_viewer", [](pyb::module_& m) {
        return pyb::cpp_function(
            &open_terrain_viewer, pyb::name("open_terrain_viewer"), pyb::scope(m), pyb::arg("cfg"),
            pyb::arg("width") = 1024, pyb::arg("height") = 768,
            pyb::arg("title") = "quarvex Terrain Interactive Viewer", pyb::arg("vsync") = true,
            pyb::arg("fov_deg") = 45.0, pyb::arg("znear") = 0.1, pyb::arg("zfar") = 1000.0,
            pyb::arg("snapshot_path") = pyb::none(), pyb::arg("snapshot_width") = pyb::none(),
            pyb::arg("snapshot_height") = pyb::none(), pyb::arg("initial_commands") = pyb::none(),
            pyb::doc(signature_doc("open_terrain_viewer",
                                   "cfg, width=1024, height=768, title='quarvex Terrain Interactive Viewer', "
                                   "vsync=True, fov_deg=45.0, znear=0.1, zfar=1000.0, snapshot_path=None, "
                                   "snapshot_width=None, snapshot_height=None, initial_commands=None",
                                   "Open the interactive viewer on a terrain scene and run it until it "
                                   "closes.\n\n"
                                   "Args:\n    cfg: held for the call; the viewer does not read it.\n"
                                   "    width, height, title, vsync, fov_deg, znear, zfar, snapshot_path, "
                                   "snapshot_width, snapshot_height, initial_commands: as for open_viewer.\n\n"
                                   "Returns:\n    None, once the window has closed.\n\n"
                                   "Raises:\n    ValueError: an invalid argument or start-up command.\n"
                                   "    RuntimeError: no window or GPU device could be opened.")
                         .c_str()));
    });
    // With args defaulting to None, a call without arguments runs the command line with an empty
    // list of texts.
    catalog.add_function("run_interactive_viewer_cli", [](pyb::module_& m) {
        return pyb::cpp_function(&run_interactive_viewer_cli, pyb::name("run_interactive_viewer_cli"),
                                 pyb::scope(m), pyb::arg("args") = pyb::none(),
                                 pyb::doc(signature_doc("run_interactive_viewer_cli", "args=None",
                                                        "Run the interactive viewer from command-line arguments.\n\n"
                                                        "Runs with the interpreter lock released. --ipc-port N (0 "
                                                        "picks a free port) or --ipc-host H switches to IPC mode: "
                                                        "another process drives the viewer over TCP, on loopback "
                                                        "addresses only, once it has printed "
                                                        "QUARVEX_VIEWER_READY port=N.\n\n"
                                                        "Args:\n    args: a sequence of argument texts (--obj PATH, "
                                                        "--gi ssao, --size 800x600, --fov 50, ...), or None.\n\n"
                                                        "Returns:\n    None, once the viewer has ended.\n\n"
                                                        "Raises:\n    RuntimeError: invalid arguments, or no "
                                                        "window or device.")
                                              .c_str()));
    });
}

}  // namespace qv::py::viewer
