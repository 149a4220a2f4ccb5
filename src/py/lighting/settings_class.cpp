/*
 * Turns a settings class's declared parameters into bound constructor arguments, property objects
 * and docstrings. define_class calls parameter_fields once while it builds the class and
 * bind_arguments at each construction; entry i of both results belongs to parameter i, which lets
 * the constructor pair them by position. The functions keep no state between calls.
 */
#include "py/lighting/settings_class.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "py/arguments.hpp"

namespace qv::py::lighting {

std::vector<std::size_t> parameter_fields(const std::vector<Parameter>& parameters,
                                          const std::vector<const char*>& field_names) {
    std::vector<std::size_t> out;
    for (const auto& parameter : parameters) {
        std::size_t index = 0;
        while (index < field_names.size() && std::string_view(field_names[index]) != parameter.name) ++index;
        // Thrown while the class is being defined, so a misspelt parameter shows up before any
        // object is constructed.
        if (index == field_names.size())
            throw std::logic_error(std::string("settings parameter '") + parameter.name + "' has no field");
        out.push_back(index);
    }
    return out;
}

std::vector<pyb::handle> bind_arguments(const char* class_name, const std::vector<Parameter>& parameters,
                                        const pyb::args& args, const pyb::kwargs& kwargs) {
    const std::string who = std::string(class_name) + "()";
    if (args.size() > parameters.size())
        throw pyb::type_error(who + " takes at most " + std::to_string(parameters.size()) + " arguments (" +
                              std::to_string(args.size()) + " given)");
    // A null handle means "not given", which differs from a handle to None. The handles own
    // nothing, so args and kwargs must outlive the returned vector.
    std::vector<pyb::handle> given(parameters.size());
    for (std::size_t i = 0; i < args.size(); ++i) given[i] = args[i];
    for (const auto& [key, value] : kwargs) {
        const std::string name = text_argument(key, "keyword");
        std::size_t index = 0;
        while (index < parameters.size() && name != parameters[index].name) ++index;
        if (index == parameters.size()) {
            std::vector<std::string_view> known;
            for (const Parameter& parameter : parameters) known.emplace_back(parameter.name);
            throw pyb::type_error(who + " got an unexpected keyword argument '" + name + "'" +
                                  nearest_name_hint(name, known));
        }
        // Positional values are already in place, so Light("Spot", light_type="Spot") finds slot 0
        // filled and is refused.
        if (given[index]) throw pyb::type_error(who + " got multiple values for argument '" + name + "'");
        given[index] = value;
    }
    return given;
}

pyb::object settings_property(pyb::cpp_function getter, pyb::cpp_function setter, const pyb::handle& cls) {
    pyb::cpp_function deleter(
        [](const pyb::object&) { throw pyb::attribute_error("can't delete attribute"); },
        pyb::is_method(cls));
    // Borrowing takes a new reference to the static type, which balances the release when the
    // object is destroyed.
    const auto property = pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    return property(getter, setter, deleter, pyb::none());
}

std::string class_doc(const char* name, const char* signature, const char* prose) {
    return std::string(name) + signature + "\n--\n\n" + prose;
}

// The signature must start with its opening parenthesis, because the first character is dropped
// unseen.
std::string init_doc(const char* signature) {
    // "(a=1)" -> "__init__(self, a=1)"; "()" -> "__init__(self)".
    const std::string params = std::string(signature).substr(1);
    return "__init__(self" + (params == ")" ? params : ", " + params) + "\n--\n\n";
}

}  // namespace qv::py::lighting
