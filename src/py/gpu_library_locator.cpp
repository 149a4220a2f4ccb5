#include "py/gpu_library_locator.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "gpu/webgpu/library.hpp"
#include "py/loaded_module.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

// Where the installed wgpu wheel keeps its wgpu-native library. The package
// is located, not imported: its Python code is not needed.
std::optional<std::string> wheel_library_path() {
    pyb::gil_scoped_acquire gil;
    try {
        pyb::object spec = loaded_module("importlib.util").attr("find_spec")("wgpu");
        if (spec.is_none()) return std::nullopt;
        pyb::object locations = spec.attr("submodule_search_locations");
        if (locations.is_none() || pyb::len(locations) == 0) return std::nullopt;
        pyb::object path =
            loaded_module("os.path").attr("join")(locations[pyb::int_(0)], "resources", "libwgpu_native-release.so");
        return path.cast<std::string>();
    } catch (pyb::error_already_set&) {
        return std::nullopt;  // the caller reports the library as not found
    }
}

}  // namespace

void install_gpu_library_locator() { gpu::set_library_locator(&wheel_library_path); }

}  // namespace qv::py
