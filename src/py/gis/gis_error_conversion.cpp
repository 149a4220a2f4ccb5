/*
 * Builds Python exceptions from engine errors and throws them. The error's kind picks the
 * exception type, its display text becomes the message, and the details of a failed transform are
 * then added as attributes. raise_gis_error throws what to_py_err builds, and raise_grid_error
 * takes out the budget case before passing the rest to it.
 */
#include "py/gis/gis_error_conversion.hpp"

#include <string>

#include "py/exceptions.hpp"
#include "py/gis/record_text.hpp"

namespace qv::py::gis {

namespace {

using Kind = geo::gis::GisError::Kind;

PyObject* exception_type_of(Kind kind) {
    switch (kind) {
        case Kind::NotFound: return PyExc_FileNotFoundError;
        case Kind::Io: return PyExc_OSError;
        case Kind::AlreadyExists: return PyExc_FileExistsError;
        case Kind::UnsupportedDType: return PyExc_TypeError;
        case Kind::InvalidRaster:
        case Kind::TransformFailed:
        case Kind::BackendUnavailable:
        case Kind::WriteFailed:
        case Kind::PostWriteValidationFailed: return PyExc_RuntimeError;
        case Kind::ReprojectTransformFailed: return transform_failed_type();
        // Kinds not named above become ValueError. Because of this default the compiler does not
        // point out a newly added kind, so one that needs another type must be listed by hand.
        default: return PyExc_ValueError;
    }
}

// The exception is raised whatever happens here: an attribute that cannot be
// set is left out.
void set_attribute_or_skip(const pyb::object& instance, const char* name, const pyb::object& value) {
    // A failed set leaves a Python error pending; it is cleared so that it cannot mix with the
    // exception about to be raised.
    if (PyObject_SetAttrString(instance.ptr(), name, value.ptr()) != 0) PyErr_Clear();
}

}  // namespace

pyb::object to_py_err(geo::gis::GisError error) {
    // Acquiring again is fine on a thread that already holds the lock. It is let go on return, so
    // the caller needs the lock itself to handle the object.
    pyb::gil_scoped_acquire gil;
    // Given the text alone, the OSError family leaves errno, strerror and
    // filename None: the text is the whole message.
    pyb::object instance = exception_object(exception_type_of(error.kind()), error.display());
    // Null for errors without transform details, which then carry the message alone. first_pixel
    // is (row, column).
    if (const auto* failure = error.transform_failure()) {
        set_attribute_or_skip(instance, "count", pyb::int_(failure->count));
        set_attribute_or_skip(instance, "first_pixel",
                              pyb::make_tuple(pyb::int_(failure->first_row), pyb::int_(failure->first_col)));
        set_attribute_or_skip(instance, "src_crs", record_text(failure->src_crs));
        set_attribute_or_skip(instance, "dst_crs", record_text(failure->dst_crs));
        set_attribute_or_skip(instance, "policy", record_text(failure->policy));
    }
    return instance;
}

void raise_gis_error(geo::gis::GisError error) { raise_exception(to_py_err(std::move(error))); }

void raise_grid_error(geo::warp::GridError error) {
    // The budget case must be ruled out first: the std::get below would throw on it.
    // raise_exception does not return.
    if (auto* budget = std::get_if<geo::warp::GridBudgetExceeded>(&error)) {
        raise_exception(PyExc_MemoryError, budget->message());
    }
    raise_gis_error(std::get<geo::gis::GisError>(std::move(error)));
}

}  // namespace qv::py::gis
