#include "py/terrain/light_list_decoder.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "terrain/renderer/light_list.hpp"

namespace qv::py::terrain {

namespace {

namespace tr = qv::terrain::renderer;

// A refusal of the parser itself, raised as ValueError inside the
// "Failed to parse light" message.
struct LightParseRefusal {
    std::string message;
};

// The value under the key, else under its alias; nothing when neither is there.
pyb::object light_key_lookup(const pyb::dict& spec, std::string_view key, std::optional<std::string_view> alias) {
    const pyb::str k{std::string(key)};
    if (spec.contains(k)) return spec[k];
    if (alias) {
        const pyb::str a{std::string(*alias)};
        if (spec.contains(a)) return spec[a];
    }
    return pyb::object();
}

// A list (or subclass) of exactly N numbers; the messages name the key.
template <std::size_t N>
std::array<float, N> light_number_list(const pyb::handle& value, std::string_view name) {
    if (!PyList_Check(value.ptr())) throw LightParseRefusal{tr::light_list_not_a_list(name)};
    const auto items = pyb::reinterpret_borrow<pyb::list>(value);
    if (items.size() != N) throw LightParseRefusal{tr::light_list_wrong_length(name, N)};
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const double v = PyFloat_AsDouble(items[i].ptr());
        if (v == -1.0 && PyErr_Occurred()) {
            clear_conversion_error();
            throw LightParseRefusal{tr::light_list_not_floats(name)};
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

// Every key a light of the type reads, aliases included: a misspelt one
// would leave its setting at the type's default.
std::vector<std::string_view> light_known_keys(render::lighting::LightType type) {
    std::vector<std::string_view> known{tr::kLightTypeKey, tr::kLightIntensityKey, tr::kLightIntensityAlias,
                                        tr::kLightColorKey, tr::kLightColorAlias};
    for (const tr::LightKey& key : tr::light_type_keys(type)) {
        known.push_back(key.key);
        if (key.alias) known.push_back(*key.alias);
    }
    return known;
}

render::lighting::Light decode_light(const pyb::handle& item) {
    if (!PyDict_Check(item.ptr())) throw LightParseRefusal{std::string(tr::kLightSpecNotADict)};
    const auto spec = pyb::reinterpret_borrow<pyb::dict>(item);
    const pyb::object type_value = light_key_lookup(spec, tr::kLightTypeKey, std::nullopt);
    if (!type_value) throw LightParseRefusal{std::string(tr::kLightSpecWithoutType)};
    const std::string type_text = text_argument(type_value, "type");

    tr::LightDescription d;
    if (const pyb::object v = light_key_lookup(spec, tr::kLightIntensityKey, tr::kLightIntensityAlias))
        d.intensity = static_cast<float>(double_argument(v, "intensity"));
    if (const pyb::object v = light_key_lookup(spec, tr::kLightColorKey, tr::kLightColorAlias))
        d.color = light_number_list<3>(v, tr::kLightColorKey);

    auto type = tr::light_type_from_text(type_text);
    if (!type) throw LightParseRefusal{type.error().message()};
    d.type = *type;
    refuse_unknown_keys(spec, "light", light_known_keys(d.type));
    for (const tr::LightKey& key : tr::light_type_keys(d.type)) {
        const pyb::object v = light_key_lookup(spec, key.key, key.alias);
        if (!v) {
            if (key.missing_message) throw LightParseRefusal{std::string(*key.missing_message)};
            continue;
        }
        const std::string name(key.key);
        switch (key.shape) {
            case tr::LightValueShape::Number:
                d.set_number(key.key, static_cast<float>(double_argument(v, name.c_str())));
                break;
            case tr::LightValueShape::Vec3: {
                const std::array<double, 3> xyz = double3_argument(v, name.c_str());
                d.set_vec3(key.key, {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])});
                break;
            }
            case tr::LightValueShape::Extent:
                d.area_extent = light_number_list<2>(v, key.key);
                break;
            case tr::LightValueShape::TextureIndex:
                d.texture_index = u32_argument(v, name.c_str());
                break;
        }
    }
    return tr::light_record(d);
}

[[noreturn]] void raise_parse_failure(std::size_t index, const std::string& type_name, const std::string& message) {
    raise_exception(PyExc_RuntimeError,
                    "Failed to parse light " + std::to_string(index) + ": " + type_name + ": " + message);
}

// The pending Python error's type name and text, taken off the interpreter.
void raise_from_python_error(std::size_t index, pyb::error_already_set& error) {
    const std::string type_name = pyb::str(error.type().attr("__name__"));
    const std::string message = pyb::str(error.value());
    raise_parse_failure(index, type_name, message);
}

}  // namespace

std::vector<render::lighting::Light> decode_light_list(const pyb::handle& lights) {
    if (!PyList_Check(lights.ptr())) raise_exception(PyExc_RuntimeError, tr::kLightListNotAList);
    const auto items = pyb::reinterpret_borrow<pyb::list>(lights);
    std::vector<render::lighting::Light> records;
    records.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        try {
            records.push_back(decode_light(items[i]));
        } catch (const LightParseRefusal& refusal) {
            raise_parse_failure(i, "ValueError", refusal.message);
        } catch (pyb::error_already_set& error) {
            raise_from_python_error(i, error);
        } catch (pyb::builtin_exception& error) {
            // The argument converters' TypeError and friends: let the
            // interpreter build the exception to read its type and text.
            error.set_error();
            pyb::error_already_set raised;
            raise_from_python_error(i, raised);
        }
    }
    return records;
}

void set_lights(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::handle& lights) {
    std::vector<render::lighting::Light> records = decode_light_list(lights);
    auto stored = tr::set_scene_lights(renderer.scene(), std::move(records));
    if (!stored) raise_exception(PyExc_RuntimeError, stored.error().message());
}

std::string light_debug_info(qv::terrain::renderer::TerrainRenderer& renderer) {
    return tr::scene_light_debug_info(renderer.scene());
}

}  // namespace qv::py::terrain
