/*
 * Supplies the two generic steps behind table-driven setters: converting one Python argument into
 * the slot member its declared kind selects, and composing a method's docstring from its table
 * row.
 */
#include "py/scene/scene_setters.hpp"

#include "py/arguments.hpp"

namespace qv::py::scene {

// Writes one member of the slot, so a setter must read the index with the accessor of the same
// kind.
void SettingValues::convert(std::size_t index, const SettingParam& param, const pybind11::handle& value) {
    Slot& slot = slots_[index];
    switch (param.kind) {
        case SettingKind::Float: slot.number = float_argument(value, param.name); break;
        case SettingKind::Double: slot.real = double_argument(value, param.name); break;
        case SettingKind::Bool: slot.flag = bool_argument(value, param.name); break;
        case SettingKind::Text: slot.text = text_argument(value, param.name); break;
        case SettingKind::U32: slot.whole = u32_argument(value, param.name); break;
    }
}

std::string setter_doc(const SceneSetter& row) {
    // Becomes "start, end" for set_reflection_distance_fade and stays empty for a row without
    // parameters.
    std::string params;
    for (std::size_t i = 0; i < setting_param_count(row); ++i) {
        if (i != 0) params.append(", ");
        params.append(row.params[i].name);
    }
    return scene_method_doc(row.name, params.c_str(), MethodDoc{row.summary, row.args, "None.", row.raises});
}

}  // namespace qv::py::scene
