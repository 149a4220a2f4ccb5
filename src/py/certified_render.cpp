#include "py/certified_render.hpp"

#include <cstring>
#include <string>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/loaded_module.hpp"
#include "py/python_degradation_sink.hpp"
#include "foundation/util/destination_folder.hpp"

namespace qv::py {

namespace {

// The str of a path in the file system's encoding, as os.fsdecode gives it.
pyb::object encoded_path_text(const std::string& encoded) {
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(encoded.data(), static_cast<Py_ssize_t>(encoded.size()));
    if (!text) throw pyb::error_already_set();
    return pyb::reinterpret_steal<pyb::object>(text);
}

}  // namespace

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
    // The path is read once, here, and everything the write would refuse
    // without writing is refused now: an os.PathLike that is not a str path,
    // a name that cannot be encoded or holds a null character, a folder that
    // is not there. The render that comes next is then not thrown away.
    const std::string encoded = path_argument(certificate, "certificate");
    if (const int code = foundation::util::destination_folder_error(encoded); code != 0) {
        const pyb::object os_error = pyb::reinterpret_borrow<pyb::object>(PyExc_OSError);
        raise_exception(os_error(code, std::strerror(code), encoded_path_text(encoded)));
    }
    return {Kind::Write, encoded_path_text(encoded)};
}

void CertificateRequest::emit() const {
    if (kind_ == Kind::Nothing) return;
    if (const auto failure = python_degradation_sink_failure())
        raise_exception(PyExc_RuntimeError, "render certificate unavailable: " + *failure);
    pyb::object built = loaded_module("quarvex.diagnostics").attr("render_certificate")();
    if (kind_ == Kind::Write) loaded_module("quarvex.certificate").attr("write_certificate")(built, destination_);
}

}  // namespace qv::py
