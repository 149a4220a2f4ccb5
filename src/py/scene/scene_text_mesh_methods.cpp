// Scene's extruded 3D text methods: add, clear, switch, count, and the
// per-instance material, colour, light and placement.
#include <pybind11/numpy.h>

#include <cmath>
#include <tuple>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "scene/raster/gpu/text_meshes.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// The font's bytes: a bytes object, or a one-dimensional contiguous uint8
// array.
std::vector<std::uint8_t> font_bytes(const pyb::object& font) {
    // Bytes are copied straight out, with no check that they form a font; unreadable data shows up
    // later, as a failed build.
    if (PyBytes_Check(font.ptr())) {
        const auto view = pyb::reinterpret_borrow<pyb::bytes>(font);
        const std::string_view data = view;
        return {data.begin(), data.end()};
    }
    // The array must already hold uint8: a list or a float array is refused, not converted. The
    // dimension is read only once the first test has shown that the object is an array.
    if (!pyb::isinstance<pyb::array_t<std::uint8_t, 0>>(font) ||
        pyb::reinterpret_borrow<pyb::array>(font).ndim() != 1) {
        raise_exception(PyExc_TypeError, "font must be bytes or numpy uint8 array");
    }
    const auto array = pyb::reinterpret_borrow<pyb::array>(font);
    // The copy below walks size() bytes from data() without looking at strides, so the elements
    // must lie next to each other. A view such as font[::2] is refused here; otherwise the wrong
    // bytes would be copied.
    if (!(array.flags() & pyb::array::c_style)) raise_exception(PyExc_TypeError, "font array must be C-contiguous uint8");
    const auto* data = static_cast<const std::uint8_t*>(array.data());
    return {data, data + array.size()};
}

// Asks for exactly the four numbers that the next line indexes and narrows them to float. Nothing
// is clamped, so components above 1 pass through.
std::array<float, 4> color4(const pyb::object& value, const char* name) {
    const auto c = number_tuple_argument(value, name, 4);
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3])};
}

// scale floored at 1e-6 (a NaN takes the floor), times the per-axis scale.
std::array<float, 3> axis_scale(std::optional<float> scale, std::optional<std::array<float, 3>> scale_xyz) {
    // fmax returns the other operand when one is NaN, which is how a NaN ends at the floor. Zero
    // and negative scales end there too, so the uniform factor is always positive.
    const float s = scale ? std::fmax(*scale, 0.000001f) : 1.0f;
    const std::array<float, 3> xyz = scale_xyz.value_or(std::array<float, 3>{1, 1, 1});
    // Only the uniform factor is floored; the per-axis factors keep their value and sign. A scale
    // of 2 with (1, 3, 1) gives (2, 6, 2), and a scale of 0 with the same factors gives about
    // (1e-6, 3e-6, 1e-6).
    return {xyz[0] * s, xyz[1] * s, xyz[2] * s};
}

// Separates an argument left out from one given: None yields an empty optional, to which the
// caller applies its default with value_or, and anything else goes through the converter, which
// refuses it by name. A given 0 is therefore kept: size_px=0 stays 0 and does not become 32.
template <class T>
std::optional<T> maybe(const pyb::object& value, T (*convert)(const pyb::handle&, const char*), const char* name) {
    if (value.is_none()) return std::nullopt;
    return convert(value, name);
}

// A failed build is a RuntimeError with its bare text; the rest raise as
// the engine's errors map them.
[[noreturn]] void raise_add_error(const Error& error) {
    // The choice rests on the wording of the message as well as on its kind. If the prefix changes
    // where the error is made, build failures fall through to the general mapping below.
    if (error.kind() == ErrorKind::Render && error.message().starts_with("text mesh build failed: "))
        raise_scene_runtime(error);
    raise(error);
}

// Works in three stages: convert every argument into a request, build the mesh without the
// interpreter lock, then add the result to the scene. Arguments left as None keep the defaults of
// TextMeshRequest or take those given here with value_or. These must agree with the signature text
// in add_text_mesh_methods, which is only documentation.
void add_text_mesh(Scene& s, const pyb::object& text, const pyb::object& font, const pyb::object& size_px,
                   const pyb::object& depth, const pyb::object& position, const pyb::object& color,
                   const pyb::object& rotation_deg, const pyb::object& scale, const pyb::object& scale_xyz,
                   const pyb::object& light_dir, const pyb::object& light_intensity,
                   const pyb::object& bevel_strength, const pyb::object& bevel_segments) {
    const std::string content = text_argument(text, "text");
    qv::scene::TextMeshRequest request;
    request.size_px = maybe(size_px, &float_argument, "size_px").value_or(32.0f);
    request.depth = maybe(depth, &float_argument, "depth").value_or(0.2f);
    if (!position.is_none())
        request.placement.position = foundation::math::from_array(double3_tuple_argument(position, "position"));
    if (!color.is_none()) request.color = color4(color, "color");
    if (!rotation_deg.is_none()) request.placement.rotation_deg = float3_tuple_argument(rotation_deg, "rotation_deg");
    const auto s_uniform = maybe(scale, &float_argument, "scale");
    const auto s_xyz = maybe(scale_xyz, &float3_tuple_argument, "scale_xyz");
    // Both scales are folded into one per-axis scale here, so the placement does not remember
    // which part was uniform.
    request.placement.scale = axis_scale(s_uniform.value_or(1.0f), s_xyz);
    if (!light_dir.is_none()) request.light_dir = float3_tuple_argument(light_dir, "light_dir");
    request.light_intensity = maybe(light_intensity, &float_argument, "light_intensity").value_or(1.0f);
    request.bevel_strength = maybe(bevel_strength, &float_argument, "bevel_strength").value_or(0.0f);
    request.bevel_segments = maybe(bevel_segments, &u32_argument, "bevel_segments").value_or(3u);
    // The font is converted last although it is the second parameter, so when the font and another
    // argument are both wrong, the error names the other one.
    const std::vector<std::uint8_t> bytes = font_bytes(font);
    // content and bytes are locals of this function and outlive both the build and add_built,
    // which read the request. Keep them declared outside the lambda below.
    request.text = content;
    request.font = bytes;
    qv::scene::text_meshes_of(s);  // installed even when the build fails
    // The build reads only the request, whose text and font this call owns,
    // so other threads run meanwhile; the scene is touched again only once
    // the lock is back.
    auto mesh = [&] {
        // The lock is released only for the lambda's scope. It is held again before the result is
        // examined, which matters because raising a Python exception needs it. Nothing inside this
        // scope may touch a Python object.
        ReleasedGil unlocked;
        return qv::scene::TextMeshesFamily::build(request);
    }();
    if (!mesh) raise_add_error(mesh.error());
    // The family is looked up again instead of keeping a reference from before the build, because
    // another thread may have changed the scene while the lock was released. Adding can fail on
    // its own, even after a good build.
    auto added = qv::scene::text_meshes_of(s).add_built(s, request, *mesh);
    if (!added) raise_add_error(added.error());
}

// The instance at `index`, or IndexError.
qv::scene::TextMeshesFamily& family_at(Scene& s, std::uint64_t index) {
    qv::scene::TextMeshesFamily& family = qv::scene::text_meshes_of(s);
    // Valid indices run from 0 to size() - 1. With no texts the size is 0, so index 0 is refused
    // as well. After clear_text_meshes, indices handed out before no longer hold.
    if (index >= family.size()) raise_exception(PyExc_IndexError, "text mesh index out of range");
    return family;
}

// The three arguments are converted before the index is checked, so a wrong type gives TypeError
// even when the index is out of range. The other per-instance methods below keep the same order.
void set_text_mesh_material(Scene& s, const pyb::object& index, const pyb::object& metallic,
                            const pyb::object& roughness) {
    const std::uint64_t i = u64_argument(index, "index");
    const float m = float_argument(metallic, "metallic");
    const float r = float_argument(roughness, "roughness");
    family_at(s, i).set_material(i, m, r);
}

void update_text_mesh_color(Scene& s, const pyb::object& index, const pyb::object& r, const pyb::object& g,
                            const pyb::object& b, const pyb::object& a) {
    const std::uint64_t i = u64_argument(index, "index");
    // The array is filled completely before the text is looked up, so a bad component leaves the
    // old colour whole. Alpha is required here; there is no default of 1.
    const std::array<float, 4> rgba{float_argument(r, "r"), float_argument(g, "g"), float_argument(b, "b"),
                                    float_argument(a, "a")};
    family_at(s, i).at(i).look.color = rgba;
}

void update_text_mesh_light(Scene& s, const pyb::object& index, const pyb::object& dx, const pyb::object& dy,
                            const pyb::object& dz, const pyb::object& intensity) {
    const std::uint64_t i = u64_argument(index, "index");
    const std::array<float, 3> dir{float_argument(dx, "dx"), float_argument(dy, "dy"), float_argument(dz, "dz")};
    const float value = float_argument(intensity, "intensity");
    qv::scene::Text3DLook& t = family_at(s, i).at(i).look;
    t.light_dir = dir;
    // Negative strengths become 0, and so does a NaN, since fmax prefers the number: -2 gives 0
    // and 1.5 stays 1.5. The direction is stored as given, without normalising it here.
    t.light_intensity = std::fmax(value, 0.0f);
}

void update_text_mesh_transform(Scene& s, const pyb::object& index, const pyb::object& position,
                                const pyb::object& rotation_deg, const pyb::object& scale,
                                const pyb::object& scale_xyz) {
    const std::uint64_t i = u64_argument(index, "index");
    // Starts from a fresh placement, not from the text's present one, so the call replaces all of
    // it. Leaving out scale and scale_xyz sets the scale back to 1 and does not keep an earlier
    // value.
    qv::scene::TextPlacement placement;
    placement.position = foundation::math::from_array(double3_tuple_argument(position, "position"));
    placement.rotation_deg = float3_tuple_argument(rotation_deg, "rotation_deg");
    placement.scale = axis_scale(maybe(scale, &float_argument, "scale"), maybe(scale_xyz, &float3_tuple_argument, "scale_xyz"));
    family_at(s, i).set_transform(i, placement);
}

std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> get_text_mesh_stats(Scene& s) {
    // Uses find_family and not text_meshes_of, which would install the family: asking for the
    // counts must not change the scene. Without a family the answer is (0, 0, 0).
    const auto* family = s.find_family<qv::scene::TextMeshesFamily>();
    if (family == nullptr) return {0, 0, 0};
    const auto counts = family->stats();
    return {counts[0], counts[1], counts[2]};
}

// The docstrings of the 3D-text methods, after their text signatures.

constexpr MethodDoc kAddTextMeshDoc{
    "Add a string as solid 3D text: laid out with a font, extruded, placed and drawn in every frame.",
    "text: the string (one line; a line feed returns to its start).\n"
    "font: a TrueType or OpenType font, as bytes or a contiguous uint8 array.\n"
    "size_px: the glyph size.\n"
    "depth: the extrusion depth.\n"
    "position: the world position of the text's origin.\n"
    "color: RGBA.\n"
    "rotation_deg: rotations about x, y and z in degrees.\n"
    "scale, scale_xyz: a uniform and a per-axis scale, multiplied.\n"
    "light_dir, light_intensity: the light of this text.\n"
    "bevel_strength, bevel_segments: an optional chamfer of the side walls.",
    "None.",
    "TypeError: a font that is neither bytes nor a contiguous uint8 array, or arguments of the wrong type.\n"
    "RuntimeError: font data that cannot be read or a mesh that cannot be built."};

constexpr MethodDoc kGetTextMeshStatsDoc{
    "How many 3D texts there are and their size.",
    nullptr,
    "A tuple (texts, vertices, indices) of ints."};

constexpr MethodDoc kSetTextMeshMaterialDoc{
    "Set one 3D text's material.",
    "index: the text's position in order of addition.\n"
    "metallic: clamped to [0, 1].\n"
    "roughness: clamped to [0.04, 1].",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "IndexError: no text mesh of that index."};

constexpr MethodDoc kUpdateTextMeshColorDoc{
    "Set one 3D text's colour.",
    "index: the text's position in order of addition.\n"
    "r, g, b, a: the colour.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "IndexError: no text mesh of that index."};

constexpr MethodDoc kUpdateTextMeshLightDoc{
    "Set one 3D text's light.",
    "index: the text's position in order of addition.\n"
    "dx, dy, dz: the light direction.\n"
    "intensity: its strength, 0 or more.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "IndexError: no text mesh of that index."};

constexpr MethodDoc kUpdateTextMeshTransformDoc{
    "Move, turn or scale one 3D text.",
    "index: the text's position in order of addition.\n"
    "position: the world position.\n"
    "rotation_deg: rotations about x, y and z in degrees.\n"
    "scale, scale_xyz: a uniform and a per-axis scale; None for 1.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "IndexError: no text mesh of that index."};

// These rows reach the family through text_meshes_of, so they need no earlier add and list no
// errors. Disabling only clears the drawing switch, so enabling again brings the same texts back;
// clearing drops them for good.
constexpr SceneSetter kTextMeshSetters[] = {
    {"clear_text_meshes", {}, "Remove every 3D text.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::text_meshes_of(s).clear(); }},
    {"enable_text_meshes", {}, "Draw the 3D texts in every frame.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::text_meshes_of(s).set_enabled(true); }},
    {"disable_text_meshes", {}, "Stop drawing the 3D texts; they are kept.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::text_meshes_of(s).set_enabled(false); }},
};

// The optional parameters default to None in the binding, and the real defaults are applied inside
// add_text_mesh. The signature strings here show those defaults to the reader, so a changed
// default must be changed in both places.
void add_text_mesh_methods(SceneClass& cls) {
    cls.def("add_text_mesh", &add_text_mesh, pyb::arg("text"), pyb::arg("font"), pyb::arg("size_px") = pyb::none(),
            pyb::arg("depth") = pyb::none(), pyb::arg("position") = pyb::none(), pyb::arg("color") = pyb::none(),
            pyb::arg("rotation_deg") = pyb::none(), pyb::arg("scale") = pyb::none(),
            pyb::arg("scale_xyz") = pyb::none(), pyb::arg("light_dir") = pyb::none(),
            pyb::arg("light_intensity") = pyb::none(), pyb::arg("bevel_strength") = pyb::none(),
            pyb::arg("bevel_segments") = pyb::none(),
            scene_method_doc("add_text_mesh",
                             "text, font, size_px=32.0, depth=0.2, position=(0,0,0), color=(1,1,1,1), "
                             "rotation_deg=(0,0,0), scale=1.0, scale_xyz=(1,1,1), light_dir=(0.5,1.0,0.3), "
                             "light_intensity=1.0, bevel_strength=0.0, bevel_segments=3", kAddTextMeshDoc)
                .append("Add extruded 3D text standing on its baseline at position, facing +z.\n"
                        "light_dir points towards the light (by default above and in front).\n")
                .c_str());
    add_setters<kTextMeshSetters>(cls);
    cls.def("get_text_mesh_stats", &get_text_mesh_stats, scene_method_doc("get_text_mesh_stats", "",
                                                                          kGetTextMeshStatsDoc).c_str());
    cls.def("set_text_mesh_material", &set_text_mesh_material, pyb::arg("index"), pyb::arg("metallic"),
            pyb::arg("roughness"), scene_method_doc("set_text_mesh_material", "index, metallic, roughness",
                                                    kSetTextMeshMaterialDoc).c_str());
    cls.def("update_text_mesh_color", &update_text_mesh_color, pyb::arg("index"), pyb::arg("r"), pyb::arg("g"),
            pyb::arg("b"), pyb::arg("a"), scene_method_doc("update_text_mesh_color", "index, r, g, b, a",
                                                           kUpdateTextMeshColorDoc).c_str());
    cls.def("update_text_mesh_light", &update_text_mesh_light, pyb::arg("index"), pyb::arg("dx"), pyb::arg("dy"),
            pyb::arg("dz"), pyb::arg("intensity"),
            scene_method_doc("update_text_mesh_light", "index, dx, dy, dz, intensity", kUpdateTextMeshLightDoc)
                .append("Set one text's light: (dx, dy, dz) points towards the light.\n")
                .c_str());
    // Only the two scales may be omitted; position and rotation are required because the whole
    // placement is replaced.
    cls.def("update_text_mesh_transform", &update_text_mesh_transform, pyb::arg("index"), pyb::arg("position"),
            pyb::arg("rotation_deg"), pyb::arg("scale") = pyb::none(), pyb::arg("scale_xyz") = pyb::none(),
            scene_method_doc("update_text_mesh_transform", "index, position, rotation_deg, scale=None, scale_xyz=None",
                             kUpdateTextMeshTransformDoc)
                .c_str());
}

}  // namespace

// Registers add_text_mesh_methods to be run on the Scene class; nothing is defined at this point.
void contribute_scene_text_mesh(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_text_mesh_methods);
}

}  // namespace qv::py::scene
