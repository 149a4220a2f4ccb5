#include "py/scene/scene_setters.hpp"

#include <string_view>

#include "py/arguments.hpp"

namespace qv::py::scene {

namespace {

// Appends `lines` with every line indented as the docstrings' sections are.
void append_indented(std::string& doc, std::string_view lines) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        doc.append("    ").append(lines.substr(0, end));
        if (end == std::string_view::npos) break;
        doc.push_back('\n');
        lines.remove_prefix(end + 1);
    }
}

}  // namespace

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
    std::string params;
    for (std::size_t i = 0; i < setting_param_count(row); ++i) {
        if (i != 0) params.append(", ");
        params.append(row.params[i].name);
    }
    std::string doc = scene_method_doc(row.name, params.c_str(), row.summary);
    if (row.args != nullptr) {
        doc.append("\n\nArgs:\n");
        append_indented(doc, row.args);
    }
    doc.append("\n\nReturns:\n    None.");
    if (row.raises != nullptr) {
        doc.append("\n\nRaises:\n");
        append_indented(doc, row.raises);
    }
    return doc;
}

}  // namespace qv::py::scene
