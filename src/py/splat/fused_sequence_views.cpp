/*
 * Turns the Python views of a fused sequence into SequenceView values in two steps.
 * sequence_view_dicts checks that the items are dicts without looking inside them, then
 * sequence_view checks and converts one dict per call, so a bad key in a later view surfaces only
 * when that view is converted. The index passed to sequence_view serves its error messages alone
 * and selects nothing.
 */
#include "py/splat/fused_sequence_views.hpp"

#include <string>

#include "foundation/util/message_values.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::splat {

namespace {

// The count must match the names: a spare slot would hold a null pointer, which sequence_view
// compares with a std::string. A new key also needs its own lookup in sequence_view, or it would
// be accepted and ignored.
constexpr std::array<const char*, 10> kSequenceViewKeys{
    "cam_origin",        "cam_look_at",   "cam_up",    "fov_y_deg", "sun_azimuth_deg",
    "sun_elevation_deg", "sun_intensity", "sun_color", "exposure",  "seed"};

std::string sequence_view_key_list() {
    std::string text = "[";
    for (std::size_t i = 0; i < kSequenceViewKeys.size(); ++i) {
        if (i > 0) text += ", ";
        text += foundation::util::message_quoted(kSequenceViewKeys[i]);
    }
    return text + "]";
}

}  // namespace

std::vector<pyb::dict> sequence_view_dicts(const pyb::handle& views) {
    std::vector<pyb::dict> dicts;
    for (const pyb::object& item : sequence_argument(views, "views")) {
        if (!PyDict_Check(item.ptr())) {
            raise_exception(PyExc_TypeError, "argument 'views' must hold dicts, not " + python_type_name(item));
        }
        // Takes a reference of its own, so the dict outlives its removal from the caller's list.
        dicts.push_back(pyb::reinterpret_borrow<pyb::dict>(item));
    }
    return dicts;
}

SequenceView sequence_view(const pyb::dict& view, std::size_t index) {
    // Runs before any value is read, so a misspelt cam_origin is reported as an unknown key, not
    // as a missing one.
    for (const auto item : view) {
        const std::string key = text_argument(item.first, "views");
        bool known = false;
        for (const char* allowed : kSequenceViewKeys) known = known || key == allowed;
        if (!known) {
            raise_exception(PyExc_ValueError, "unknown view key " + foundation::util::message_quoted(key) + " in view " +
                                                  std::to_string(index) + "; expected " + sequence_view_key_list());
        }
    }
    // Borrowed: the dict keeps the value alive while it is converted.
    const auto value = [&](const char* key) -> pyb::handle { return PyDict_GetItemString(view.ptr(), key); };
    // Only an absent key gives a null handle; a key set to None passes this test and fails or
    // succeeds in the conversion.
    const auto required = [&](const char* key) {
        const pyb::handle found = value(key);
        if (!found) {
            raise_exception(PyExc_ValueError, "view " + std::to_string(index) + " requires " +
                                                  foundation::util::message_quoted(key));
        }
        return float3_tuple_argument(found, "views");
    };
    SequenceView v;
    v.cam_origin = required("cam_origin");
    v.cam_look_at = required("cam_look_at");
    // From here on an absent key keeps the SequenceView default, so a view without cam_up gets (0,
    // 1, 0). The tests are on the handle, so a given 0 is still converted.
    if (const pyb::handle up = value("cam_up")) v.cam_up = float3_tuple_argument(up, "views");
    if (const pyb::handle fov = value("fov_y_deg")) v.fov_y_deg = float_argument(fov, "views");
    if (const pyb::handle az = value("sun_azimuth_deg")) v.sun_azimuth_deg = float_argument(az, "views");
    if (const pyb::handle el = value("sun_elevation_deg")) v.sun_elevation_deg = float_argument(el, "views");
    if (const pyb::handle sun = value("sun_intensity")) v.sun_intensity = float_argument(sun, "views");
    if (const pyb::handle colour = value("sun_color")) v.sun_color = float3_tuple_argument(colour, "views");
    if (const pyb::handle exposure = value("exposure")) v.exposure = float_argument(exposure, "views");
    if (const pyb::handle seed = value("seed")) v.seed = u32_argument(seed, "views");
    return v;
}

}  // namespace qv::py::splat
