#include "py/certified_render.hpp"

#include <string>

#include "py/exceptions.hpp"
#include "py/loaded_module.hpp"
#include "py/python_degradation_sink.hpp"

namespace qv::py {

CertificateRequest CertificateRequest::from_argument(const pyb::handle& certificate) {
    if (!certificate || certificate.is_none()) return {Kind::Nothing, pyb::none()};
    if (PyBool_Check(certificate.ptr()))
        return {certificate.ptr() == Py_True ? Kind::Build : Kind::Nothing, pyb::none()};
    // Anything else is a destination; what is not a path is refused here
    // rather than handed on as one after the render.
    const bool path_like = PyUnicode_Check(certificate.ptr()) ||
                           pyb::isinstance(certificate, loaded_module("os").attr("PathLike"));
    if (!path_like) {
        throw pyb::type_error(std::string("certificate must be None, a bool, a str or an os.PathLike, not ") +
                              Py_TYPE(certificate.ptr())->tp_name);
    }
    return {Kind::Write, pyb::reinterpret_borrow<pyb::object>(certificate)};
}

void CertificateRequest::emit() const {
    if (kind_ == Kind::Nothing) return;
    if (const auto failure = python_degradation_sink_failure())
        raise_exception(PyExc_RuntimeError, "render certificate unavailable: " + *failure);
    pyb::object built = loaded_module("quarvex.diagnostics").attr("render_certificate")();
    if (kind_ == Kind::Write) loaded_module("quarvex.certificate").attr("write_certificate")(built, destination_);
}

}  // namespace qv::py
