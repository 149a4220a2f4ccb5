// _astro_night_golden_frame: the night-sky overlay's reference render of a
// fixed observation, as a Frame.
#include <cstdint>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "render/night_sky/golden_frame.hpp"

namespace qv::py::astro {

namespace {

constexpr const char* kName = "_astro_night_golden_frame";

pyb::object night_golden_frame(const pyb::object& width, const pyb::object& height, const pyb::object& certificate) {
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    return certified_render({.label = kName}, certificate, [&] {
        auto frame = render::night_sky::night_golden_frame(w, h);
        if (!frame) {
            // A missing GPU context keeps the module's usual mapping; the
            // render's own failures are RuntimeErrors with their text.
            if (frame.error().kind() == ErrorKind::Device) raise(frame.error());
            raise_as(PyExc_RuntimeError, frame.error(), ErrorText::Display);
        }
        return frames::frame_to_python(std::move(*frame));
    });
}

}  // namespace

void contribute_night_sky(BindingCatalog& catalog) {
    catalog.add_function(kName, [](pyb::module_& m) {
        return pyb::cpp_function(&night_golden_frame, pyb::name(kName), pyb::scope(m), pyb::arg("width") = 768,
                                 pyb::arg("height") = 512, pyb::arg("certificate") = pyb::none(),
                                 pyb::doc(signature_doc(kName, "width=768, height=512, certificate=None").c_str()));
    });
}

}  // namespace qv::py::astro
