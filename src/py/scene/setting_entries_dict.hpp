// A family's ordered settings report as the Python dict callers see, keys
// in the family's order.
#pragma once

#include <pybind11/pybind11.h>

#include "scene/settings/setting_entries.hpp"

namespace qv::py::scene {

pybind11::dict setting_entries_dict(const qv::scene::settings::SettingEntries& entries);

}  // namespace qv::py::scene
