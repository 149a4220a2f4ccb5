// GaussianSplatCloud: an immutable splat cloud for Python, built from NumPy
// arrays, a PLY file or another cloud under a similarity transform. Array
// properties are fresh float32 copies; the higher SH bands show only
// through color, save and write_page_store. The interpreter lock is held
// throughout: every call is short or bounded by the cloud's own size.
#include <pybind11/numpy.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "points/splat/cloud_page_store.hpp"
#include "points/splat/cloud_ply_file.hpp"
#include "points/splat/cloud_transform.hpp"
#include "points/splat/splat_color.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/splat/page_store_summary_py.hpp"
#include "py/splat/splat_cloud_object.hpp"

namespace qv::py::splat {

namespace {

constexpr const char* kSplatClassDoc =
    "Anisotropic 3D Gaussian splat cloud (structure of arrays) with the packed\n"
    "inverse covariance of every splat precomputed.";
// The text above the -- line follows CPython's text-signature form, in which $self marks the bound
// instance; from_arrays has none because it is registered as static. Defaults written here are
// plain text and must be kept in step with the pyb::arg defaults in gaussian_splat_cloud_type.
constexpr const char* kFromArraysDoc =
    "from_arrays(positions, scales, rotations, opacities, sh0, sh_rest=None)\n--\n\n"
    "Build a cloud from attribute arrays: positions (N, 3), per-axis sigmas (N, 3),\n"
    "rotation quaternions (N, 4) as (w, x, y, z), opacities (N,) in [0, 1], DC\n"
    "coefficients (N, 3) and optional higher bands (N, K, 3) with K = 3, 8 or 15.";
constexpr const char* kColorDoc =
    "color($self, index, direction)\n--\n\nLinear colour of splat `index` seen along unit `direction`.";
constexpr const char* kTransformedDoc =
    "transformed($self, scale, rotation, translation)\n--\n\n"
    "Copy of the cloud under a similarity transform: uniform `scale`, unit-quaternion\n"
    "`rotation` (w, x, y, z), `translation`.";
constexpr const char* kSaveDoc = "save($self, path)\n--\n\nWrite the cloud as a binary 3DGS `.ply`.";
constexpr const char* kWriteStoreDoc =
    "write_page_store($self, path, page_capacity=4096)\n--\n\n"
    "Write the cloud as an out-of-core page store; returns its summary.";

using points::splat::Float3;
using points::splat::Float4;

// The rows of a two-dimensional float32 array of width K, read element by
// element whatever its strides.
template <std::size_t K>
std::vector<std::array<float, K>> splat_rows(const pyb::array_t<float, 0>& array, const char* name) {
    // Only the width is checked. The row count is taken as it comes and is not compared with that
    // of the other arrays here. Reading shape(1) requires an array already known to have two
    // dimensions.
    if (array.shape(1) != static_cast<pyb::ssize_t>(K)) {
        raise_exception(PyExc_ValueError, std::string(name) + " must have shape (N, " + std::to_string(K) +
                                              "), got [" + std::to_string(array.shape(0)) + ", " +
                                              std::to_string(array.shape(1)) + "]");
    }
    // The unchecked view tests no index, so the loops rely on the width check above to keep c
    // inside the row.
    const auto view = array.unchecked<2>();
    std::vector<std::array<float, K>> rows(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t r = 0; r < view.shape(0); ++r) {
        for (std::size_t c = 0; c < K; ++c) rows[static_cast<std::size_t>(r)][c] = view(r, static_cast<pyb::ssize_t>(c));
    }
    return rows;
}

// A new (N, K) float32 array in C order.
template <std::size_t K>
pyb::object splat_array2(std::span<const std::array<float, K>> rows) {
    std::vector<float> flat;
    flat.reserve(rows.size() * K);
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    // The flat vector is handed over rather than copied again, and the shape comes from rows,
    // which the move leaves alone. Two rows of width 3 give six floats and the shape (2, 3).
    return frames::owned_array(std::move(flat), {static_cast<pyb::ssize_t>(rows.size()), static_cast<pyb::ssize_t>(K)});
}

// None means a cloud without higher bands and gives an empty optional, which is distinct from an
// array with zero rows: that one still carries a degree.
std::optional<points::splat::ShRest> splat_bands_argument(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    const auto array = typed_array_argument<float>(value, "sh_rest", 3);
    const pyb::ssize_t k = array.shape(1);
    // These are the counts of spherical-harmonic coefficients above the DC term, (d + 1)² - 1 for
    // degree d: 3, 8 and 15 for degrees 1, 2 and 3. A partly filled band, such as K = 5, is
    // refused.
    if ((k != 3 && k != 8 && k != 15) || array.shape(2) != 3) {
        raise_exception(PyExc_ValueError, "sh_rest must have shape (N, 3|8|15, 3), got [" +
                                              std::to_string(array.shape(0)) + ", " + std::to_string(k) + ", " +
                                              std::to_string(array.shape(2)) + "]");
    }
    points::splat::ShRest bands;
    // The last branch stands for 15 alone, because the check above has removed every other value.
    // Allowing another K there means extending this chain too.
    bands.degree = k == 3 ? 1 : k == 8 ? 2 : 3;
    const auto view = array.unchecked<3>();
    // One triple per splat and coefficient, with the coefficients of a splat side by side. With k
    // = 8, coefficient 5 of splat 2 lands at 2 * 8 + 5 = 21.
    bands.triples.resize(static_cast<std::size_t>(view.shape(0) * k));
    for (pyb::ssize_t i = 0; i < view.shape(0); ++i) {
        for (pyb::ssize_t j = 0; j < k; ++j) {
            for (pyb::ssize_t c = 0; c < 3; ++c) {
                bands.triples[static_cast<std::size_t>(i * k + j)][static_cast<std::size_t>(c)] = view(i, j, c);
            }
        }
    }
    return bands;
}

// Copies the arrays into native vectors and moves those into from_parts, so the cloud keeps no tie
// to the caller's NumPy memory. Element types and dimension counts are requested for the whole set
// of arrays before the first row is copied.
pyb::object splat_from_arrays(const pyb::object& positions_value, const pyb::object& scales_value,
                              const pyb::object& rotations_value, const pyb::object& opacities_value,
                              const pyb::object& sh0_value, const pyb::object& sh_rest_value) {
    const auto positions_array = typed_array_argument<float>(positions_value, "positions", 2);
    const auto scales_array = typed_array_argument<float>(scales_value, "scales", 2);
    const auto rotations_array = typed_array_argument<float>(rotations_value, "rotations", 2);
    const auto opacities_array = typed_array_argument<float>(opacities_value, "opacities", 1);
    const auto sh0_array = typed_array_argument<float>(sh0_value, "sh0", 2);
    // sh_rest is checked in full at this point, before the widths of the other arrays. With
    // positions of shape (N, 2) and sh_rest of shape (N, 4, 3), the error is therefore about
    // sh_rest.
    std::optional<points::splat::ShRest> bands = splat_bands_argument(sh_rest_value);
    auto positions = splat_rows<3>(positions_array, "positions");
    auto scales = splat_rows<3>(scales_array, "scales");
    auto rotations = splat_rows<4>(rotations_array, "rotations");
    // Opacities have one dimension, so they cannot go through splat_rows and are read by a loop
    // that follows the array's strides in the same way.
    const auto opacity_view = opacities_array.unchecked<1>();
    std::vector<float> opacities(static_cast<std::size_t>(opacity_view.shape(0)));
    for (pyb::ssize_t i = 0; i < opacity_view.shape(0); ++i) opacities[static_cast<std::size_t>(i)] = opacity_view(i);
    auto sh0 = splat_rows<3>(sh0_array, "sh0");
    return wrap_splat_cloud(unwrap(points::splat::GaussianSplatCloud::from_parts(
        std::move(positions), std::move(scales), std::move(rotations), std::move(opacities), std::move(sh0),
        std::move(bands))));
}

// Walks the boxes of the whole cloud on each access and stores nothing, so the cost grows with the
// splat count. Code that needs the bounds repeatedly should keep the result.
pyb::object splat_bounds(const SplatCloudObject& self) {
    const auto& cloud = *self.cloud;
    // Without this exit an empty cloud would return the inverted infinities that the loop starts
    // from.
    if (cloud.count() == 0) return pyb::none();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Starting with low at +inf and high at -inf lets the first box replace both: a box from -1 to
    // 2 on one axis leaves exactly -1 and 2 there.
    Float3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (std::size_t i = 0; i < cloud.count(); ++i) {
        const points::splat::Aabb box = cloud.splat_aabb(i);
        points::splat::widen_bounds(lo, hi, box.min, box.max);
    }
    pyb::list low, high;
    for (int a = 0; a < 3; ++a) {
        low.append(lo[a]);
        high.append(hi[a]);
    }
    return pyb::make_tuple(low, high);
}

// Both arguments are converted before the range is tested, so a malformed direction is reported
// even when the index is out of range too. The direction is passed on as given, with no
// normalising here.
pyb::list splat_color_of(const SplatCloudObject& self, const pyb::object& index_value,
                         const pyb::object& direction_value) {
    const std::uint64_t index = u64_argument(index_value, "index");
    const auto direction = float3_argument(direction_value, "direction");
    const std::size_t count = self.cloud->count();
    // Valid indices run from 0 to count - 1: with 5 splats, index 5 raises, and an empty cloud
    // refuses any index. Testing before the cast to size_t also means the cast cannot lose bits,
    // since the index is already below a size_t.
    if (index >= count) {
        raise_exception(PyExc_IndexError, "splat index " + std::to_string(index) + " out of range for " +
                                              std::to_string(count) + " splats");
    }
    const Float3 rgb = points::splat::splat_color(*self.cloud, static_cast<std::size_t>(index), direction);
    pyb::list out;
    for (const float channel : rgb) out.append(channel);
    return out;
}

// Leaves self untouched and wraps the result as a separate Python object with a cloud of its own.
// The rotation is four floats in the order (w, x, y, z).
pyb::object splat_transformed(const SplatCloudObject& self, const pyb::object& scale_value,
                              const pyb::object& rotation_value, const pyb::object& translation_value) {
    const float scale = float_argument(scale_value, "scale");
    const auto rotation = float4_argument(rotation_value, "rotation");
    const auto translation = float3_argument(translation_value, "translation");
    return wrap_splat_cloud(unwrap(points::splat::transformed_cloud(*self.cloud, scale, rotation, translation)));
}

void splat_save(const SplatCloudObject& self, const pyb::object& path) {
    unwrap(points::splat::save_splat_ply(*self.cloud, text_argument(path, "path")));
}

pyb::dict splat_write_page_store(const SplatCloudObject& self, const pyb::object& path,
                                 const pyb::object& capacity) {
    // Both arguments are converted before the write begins, so a capacity that does not convert
    // raises without a file having been started.
    const std::string file = text_argument(path, "path");
    const std::uint32_t page_capacity = u32_argument(capacity, "page_capacity");
    return page_store_summary_py(unwrap(points::splat::write_cloud_page_store(*self.cloud, file, page_capacity)));
}

// Shows only two numbers, so it stays short for a cloud of any size, for example
// GaussianSplatCloud(count=2, sh_degree=0).
std::string splat_repr(const SplatCloudObject& self) {
    return "GaussianSplatCloud(count=" + std::to_string(self.cloud->count()) +
           ", sh_degree=" + std::to_string(self.cloud->sh_degree()) + ")";
}

}  // namespace

pyb::object gaussian_splat_cloud_type(pyb::module_& m) {
    // The static initialiser runs the registration once, which matters because pybind11 refuses to
    // register the same C++ type twice. Later calls return the same type and do not use their
    // module argument.
    static pyb::object type = [&] {
        // No __init__ is bound, so calling the class from Python raises TypeError; instances come
        // from from_arrays, transformed or native code that calls wrap_splat_cloud. is_final also
        // rules out Python subclasses.
        pyb::class_<SplatCloudObject> cls(m, "GaussianSplatCloud", pyb::is_final(), kSplatClassDoc);
        cls.def_property_readonly(
            "count", [](const SplatCloudObject& s) { return s.cloud->count(); }, "Number of splats.");
        cls.def_property_readonly(
            "sh_degree", [](const SplatCloudObject& s) { return s.cloud->sh_degree(); },
            "Stored spherical-harmonic degree (0 = DC only).");
        cls.def_property_readonly(
            "byte_size", [](const SplatCloudObject& s) { return s.cloud->byte_size(); },
            "Host bytes the cloud keeps resident (registered with the memory tracker).");
        cls.def_property_readonly("bounds", &splat_bounds,
                                  "((min_x, min_y, min_z), (max_x, max_y, max_z)) of the 3-sigma proxies.");
        // Every access copies the full array, as do the other array properties, so a Python loop
        // should fetch it once and index the result.
        cls.def_property_readonly("positions",
                                  [](const SplatCloudObject& s) { return splat_array2<3>(s.cloud->positions()); });
        cls.def_property_readonly(
            "scales", [](const SplatCloudObject& s) { return splat_array2<3>(s.cloud->scales()); },
            "Per-axis standard deviations (already exponentiated).");
        cls.def_property_readonly(
            "rotations", [](const SplatCloudObject& s) { return splat_array2<4>(s.cloud->rotations()); },
            "Unit quaternions (w, x, y, z).");
        // Built without splat_array2 because the result has one dimension, with shape (N,) rather
        // than (N, 1).
        cls.def_property_readonly("opacities", [](const SplatCloudObject& s) {
            const auto values = s.cloud->opacities();
            return frames::owned_array(std::vector<float>(values.begin(), values.end()),
                               {static_cast<pyb::ssize_t>(values.size())});
        });
        cls.def_property_readonly(
            "sh0", [](const SplatCloudObject& s) { return splat_array2<3>(s.cloud->sh0()); },
            "DC spherical-harmonic coefficients.");
        // The matrix is symmetric, so six of its nine entries are enough and each row has width 6.
        cls.def_property_readonly(
            "inverse_covariance",
            [](const SplatCloudObject& s) { return splat_array2<6>(s.cloud->inverse_covariances()); },
            "Packed upper-triangular inverse covariance (xx, xy, xz, yy, yz, zz).");
        cls.def_static("from_arrays", &splat_from_arrays, pyb::arg("positions"), pyb::arg("scales"),
                       pyb::arg("rotations"), pyb::arg("opacities"), pyb::arg("sh0"),
                       pyb::arg("sh_rest") = pyb::none(), kFromArraysDoc);
        cls.def("color", &splat_color_of, pyb::arg("index"), pyb::arg("direction"), kColorDoc);
        cls.def("transformed", &splat_transformed, pyb::arg("scale"), pyb::arg("rotation"),
                pyb::arg("translation"), kTransformedDoc);
        cls.def("save", &splat_save, pyb::arg("path"), kSaveDoc);
        cls.def("write_page_store", &splat_write_page_store, pyb::arg("path"),
                pyb::arg("page_capacity") = 4096, kWriteStoreDoc);
        // Defining a length also sets the truth value in Python: an empty cloud is false in a
        // condition, so a test for a missing cloud should compare with None.
        cls.def("__len__", [](const SplatCloudObject& s) { return s.cloud->count(); }, "__len__($self)\n--\n\n");
        cls.def("__repr__", &splat_repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// Takes over the cloud and puts it behind a shared pointer to const. fused_scene_request hands
// that pointer on, so a scene can use the cloud without copying its arrays, and no holder can
// change it through the pointer.
pyb::object wrap_splat_cloud(points::splat::GaussianSplatCloud&& cloud) {
    return pyb::cast(SplatCloudObject{std::make_shared<const points::splat::GaussianSplatCloud>(std::move(cloud))});
}

// Registers the function that makes the type rather than a finished type; the static inside it
// keeps repeated calls from registering the class again.
void contribute_gaussian_splat_cloud(BindingCatalog& catalog) {
    catalog.add_class("GaussianSplatCloud", &gaussian_splat_cloud_type);
}

}  // namespace qv::py::splat
