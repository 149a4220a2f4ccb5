// The Scene class and its constructor; methods come from the family files.
#include "py/scene/scene_class.hpp"

#include <string_view>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::scene {

namespace {

std::vector<void (*)(SceneClass&)>& method_adders() {
    static std::vector<void (*)(SceneClass&)> adders;
    return adders;
}

std::unique_ptr<qv::scene::Scene> construct(const pyb::object& width, const pyb::object& height, const pyb::object& grid,
                                        const pyb::object& colormap) {
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    std::optional<std::uint32_t> g;
    if (!grid.is_none()) g = u32_argument(grid, "grid");
    const std::string name = colormap.is_none() ? std::string("viridis") : text_argument(colormap, "colormap");
    // The colour-map refusal and the other request checks read as
    // RuntimeErrors with the bare text. A frame the device or the budget
    // cannot hold comes next and is the caller's size refused: ValueError, or
    // MemoryBudgetExceeded. create() makes both checks again for native
    // callers; here they run first for their own exception types.
    if (auto request = qv::scene::Scene::check_request(w, h, g, name); !request) raise_scene_runtime(request.error());
    unwrap(qv::scene::Scene::check_frame_size(w, h), ErrorText::Bare);
    auto made = qv::scene::Scene::create(w, h, g, name);
    if (!made) {
        // The mesh refusal reads as the bare text; GPU failures keep their
        // labelled form.
        if (made.error().kind() == ErrorKind::InvalidArgument) raise_scene_runtime(made.error());
        raise(made.error());
    }
    return std::move(*made);
}

pyb::object scene_type(pyb::module_& m) {
    static pyb::object type = [&] {
        SceneClass cls(m, "Scene", pyb::is_final(), "");
        cls.def(pyb::init(&construct), pyb::arg("width"), pyb::arg("height"), pyb::arg("grid") = pyb::none(),
                pyb::arg("colormap") = pyb::none(),
                "__init__($self, width, height, grid=128, colormap='viridis')\n--\n\n");
        for (auto* adder : method_adders()) adder(cls);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void add_scene_methods(void (*adder)(SceneClass&)) { method_adders().push_back(adder); }

std::string scene_method_doc(const char* name, const char* params) {
    std::string doc(name);
    doc.append("($self").append(*params ? ", " : "").append(params).append(")\n--\n\n");
    return doc;
}

std::string scene_method_doc(const char* name, const char* params, const char* prose) {
    return scene_method_doc(name, params).append(prose);
}

std::string scene_method_doc(const char* name, const char* params, const MethodDoc& doc) {
    std::string text = scene_method_doc(name, params, doc.summary);
    const auto section = [&text](const char* heading, const char* lines) {
        if (lines == nullptr) return;
        text.append("\n\n").append(heading).append(":\n");
        std::string_view rest(lines);
        while (true) {
            const std::size_t end = rest.find('\n');
            text.append("    ").append(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            text.push_back('\n');
            rest.remove_prefix(end + 1);
        }
    };
    section("Args", doc.args);
    section("Returns", doc.returns);
    section("Raises", doc.raises);
    return text;
}

void raise_scene_runtime(const Error& error) {
    if (error.kind() == ErrorKind::Budget) raise(error, ErrorText::Bare);
    raise_as(PyExc_RuntimeError, error, ErrorText::Bare);
}

void contribute_scene(BindingCatalog& catalog) { catalog.add_class("Scene", &scene_type); }

}  // namespace qv::py::scene
