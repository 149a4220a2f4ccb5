/*
 * Walks the settings entries in their order and writes each to a new Python dict, visiting the
 * variant value to choose its conversion; a repeated key would keep its first place and take the
 * last value.
 */
#include "py/scene/setting_entries_dict.hpp"

#include <pybind11/stl.h>

#include <type_traits>

namespace qv::py::scene {

namespace pyb = pybind11;

pyb::dict setting_entries_dict(const qv::scene::settings::SettingEntries& entries) {
    pyb::dict out;
    for (const auto& entry : entries) {
        // Built from pointer and length, so the key text needs no terminating zero.
        const pyb::str key(entry.key.data(), entry.key.size());
        std::visit(
            [&](const auto& value) {
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, std::vector<double>>) {
                    pyb::list items;
                    for (double v : value) items.append(v);
                    out[key] = items;
                } else {
                    out[key] = value;
                }
            },
            entry.value);
    }
    return out;
}

}  // namespace qv::py::scene
