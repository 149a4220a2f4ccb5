// Test builds only: the density generator of the terrain's volumetrics, so
// that the tests can hold its grids against a reference written apart from
// it. Built only when the build compiles the tests (QUARVEX_TEST_HOOKS).
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "py/arguments.hpp"
#include "viewer/ipc_records/volumetrics_report.hpp"
#include "viewer/terrain/volumetrics/density_generator.hpp"

#endif

namespace qv::py::viewer {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using namespace qv::viewer;

// Accepts a sequence of exactly three integers. The length is checked before indexing, and every
// item goes through u32_argument under the name of the whole field.
std::array<std::uint32_t, 3> u32_triple(const pyb::handle& value, const char* name) {
    std::vector<pyb::object> items = sequence_argument(value, name);
    if (items.size() != 3) throw pyb::value_error(std::string(name) + " must hold three integers");
    return {u32_argument(items[0], name), u32_argument(items[1], name), u32_argument(items[2], name)};
}

// A volume from a dict of its members, each converted by its field's type;
// members left out keep the record's defaults. The volume is normalised as
// the pass normalises it.
qv::viewer::commands::ViewerDensityVolumeConfig volume_argument(const pyb::handle& value) {
    const pyb::dict d = dict_argument(value, "volume");
    qv::viewer::commands::ViewerDensityVolumeConfig v;
    // The allowed keys are collected from the record itself, so a field added to each_field is
    // accepted here without a second list. Unknown keys are refused before any value is converted,
    // which catches a misspelt key that would otherwise leave a default in place.
    std::vector<std::string_view> fields;
    v.each_field([&](std::string_view field, auto&) { fields.push_back(field); });
    refuse_unknown_keys(d, "volume", fields);
    v.each_field([&](std::string_view field, auto& out) {
        const std::string key(field);
        // This return leaves the lambda for the current field, not the whole function, so the walk
        // goes on with the next field.
        if (!d.contains(key)) return;
        using Field = std::remove_cvref_t<decltype(out)>;
        if constexpr (std::is_same_v<Field, std::string>) {
            out = text_argument(d[key.c_str()], key.c_str());
        } else if constexpr (std::is_same_v<Field, float>) {
            out = float_argument(d[key.c_str()], key.c_str());
        } else if constexpr (std::is_same_v<Field, std::uint32_t>) {
            out = u32_argument(d[key.c_str()], key.c_str());
        } else if constexpr (std::is_same_v<Field, std::array<float, 3>>) {
            out = float3_argument(d[key.c_str()], key.c_str());
        } else {
            // The last branch takes integer triples and turns any other field type into a compile
            // error, so a new kind of member cannot be skipped silently.
            static_assert(std::is_same_v<Field, std::array<std::uint32_t, 3>>, "no conversion for this field");
            out = u32_triple(d[key.c_str()], key.c_str());
        }
    });
    return ipc_records::normalize_density_volume(std::move(v));
}

// Runs the density generator on a volume and a 2-D height array and returns the grid as float32.
// The axes are the resolution reversed: a resolution of [4, 3, 2] gives shape (2, 3, 4), 24 values
// in all.
pyb::object volume_density(const pyb::handle& volume, const pyb::handle& heights, const pyb::handle& min_h,
                           const pyb::handle& height_scale) {
    const qv::viewer::commands::ViewerDensityVolumeConfig v = volume_argument(volume);
    auto grid_heights = typed_array_argument<float>(heights, "heights", 2);
    // terrain.heights is a view into this array and owns nothing, so rows must stay alive until
    // the generator has returned.
    auto rows = row_major<float>(grid_heights);
    qv::viewer::terrain::volumetrics::DensityTerrain terrain;
    terrain.heights = {rows.data(), static_cast<std::size_t>(rows.size())};
    // Axis 0 counts rows and is the terrain's height; axis 1 is its width. Swapping them would
    // misread any grid that is not square.
    terrain.height = static_cast<std::uint32_t>(rows.shape(0));
    terrain.width = static_cast<std::uint32_t>(rows.shape(1));
    terrain.min_h = float_argument(min_h, "min_h");
    terrain.height_scale = float_argument(height_scale, "height_scale");
    const std::vector<float> grid = qv::viewer::terrain::volumetrics::generate_volume_density(v, terrain);
    // The shape uses the resolution of the normalised volume, the same record the generator
    // received. The copy below depends on this, since the grid's length must match the product of
    // the three sizes.
    pyb::array_t<float> out({static_cast<pyb::ssize_t>(v.resolution[2]), static_cast<pyb::ssize_t>(v.resolution[1]),
                             static_cast<pyb::ssize_t>(v.resolution[0])});
    std::memcpy(out.mutable_data(), grid.data(), grid.size() * sizeof(float));
    return out;
}

}  // namespace

#endif

void contribute_viewer_volumetrics_test_bindings(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_viewer_volume_density_for_test", "volume, heights, min_h, height_scale", &volume_density,
                 pyb::arg("volume"), pyb::arg("heights"), pyb::arg("min_h"), pyb::arg("height_scale"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::viewer
