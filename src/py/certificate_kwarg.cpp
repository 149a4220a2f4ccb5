#include "py/certificate_kwarg.hpp"

namespace qv::py {

namespace pyb = pybind11;

void emit_certificate_for_kwarg(const pyb::handle& certificate) {
    if (!certificate || certificate.is_none()) return;
    if (PyBool_Check(certificate.ptr())) {
        if (certificate.ptr() == Py_False) return;
        pyb::module_::import("quarvex.diagnostics").attr("render_certificate")();
        return;
    }
    // Anything else is a destination; refuse what is not a path before any
    // work, rather than handing an arbitrary object on as one.
    const bool path_like = PyUnicode_Check(certificate.ptr()) ||
                           pyb::isinstance(certificate, pyb::module_::import("os").attr("PathLike"));
    if (!path_like) {
        throw pyb::type_error(std::string("certificate must be None, a bool, a str or an os.PathLike, not ") +
                              Py_TYPE(certificate.ptr())->tp_name);
    }
    pyb::object built = pyb::module_::import("quarvex.diagnostics").attr("render_certificate")();
    pyb::module_::import("quarvex.certificate").attr("write_certificate")(built, certificate);
}

}  // namespace qv::py
