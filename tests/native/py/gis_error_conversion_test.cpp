#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "geo/gis/gis_error.hpp"
#include "py/exceptions.hpp"
#include "py/gis/gis_error_conversion.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;
using geo::gis::GisError;
using Kind = GisError::Kind;

std::string text_of(const pyb::object& exception) { return pyb::str(exception).cast<std::string>(); }

std::string type_name_of(const pyb::object& exception) {
    return pyb::str(pyb::type::handle_of(exception).attr("__qualname__")).cast<std::string>();
}

TEST(GisErrorConversion, EachKindRaisesTheExceptionOfItsTable) {
    struct Case {
        Kind kind;
        const char* type;
    };
    const Case cases[] = {
        {Kind::NotFound, "FileNotFoundError"},
        {Kind::Io, "OSError"},
        {Kind::UnsupportedDriver, "ValueError"},
        {Kind::InvalidRaster, "RuntimeError"},
        {Kind::InvalidCrs, "ValueError"},
        {Kind::AlreadyExists, "FileExistsError"},
        {Kind::InvalidShape, "ValueError"},
        {Kind::UnsupportedDType, "TypeError"},
        {Kind::InvalidTransform, "ValueError"},
        {Kind::MissingTransform, "ValueError"},
        {Kind::InvalidNodata, "ValueError"},
        {Kind::InvalidArgument, "ValueError"},
        {Kind::InvalidGeometry, "ValueError"},
        {Kind::InvalidBounds, "ValueError"},
        {Kind::MissingCrs, "ValueError"},
        {Kind::CrsAlreadyExists, "ValueError"},
        {Kind::CrsMismatch, "ValueError"},
        {Kind::ResamplingRequired, "ValueError"},
        {Kind::UnsupportedResamplingMethod, "ValueError"},
        {Kind::TransformFailed, "RuntimeError"},  // the plain kind: not the TransformFailed class
        {Kind::ReprojectTransformFailed, "TransformFailed"},
        {Kind::BackendUnavailable, "RuntimeError"},
        {Kind::ShapeMismatch, "ValueError"},
        {Kind::UnsupportedCreationOption, "ValueError"},
        {Kind::WriteFailed, "RuntimeError"},
        {Kind::PostWriteValidationFailed, "RuntimeError"},
    };
    static_assert(std::size(cases) == GisError::kKindCount);
    for (const auto& c : cases) {
        const GisError error = GisError::with_message(c.kind, "m");
        const std::string display = error.display();
        const pyb::object exception = gis::to_py_err(error);
        EXPECT_EQ(type_name_of(exception), c.type) << display;
        EXPECT_EQ(text_of(exception), display);
        EXPECT_EQ(pyb::len(exception.attr("args")), 1u) << display;
    }
}

TEST(GisErrorConversion, AMissingFileIsFileNotFoundErrorWithoutErrno) {
    const pyb::object exception = gis::to_py_err(GisError::not_found("a.tif"));
    EXPECT_TRUE(PyObject_IsInstance(exception.ptr(), PyExc_FileNotFoundError));
    EXPECT_EQ(text_of(exception), "NotFound: path not found: a.tif");
    EXPECT_TRUE(exception.attr("errno").is_none());
    EXPECT_TRUE(exception.attr("strerror").is_none());
    EXPECT_TRUE(exception.attr("filename").is_none());

    const pyb::object exists = gis::to_py_err(GisError::already_exists("out.tif"));
    EXPECT_EQ(text_of(exists), "AlreadyExists: output path already exists: out.tif");
    // An operating-system error for a missing file that came through the I/O
    // conversion stays a plain OSError.
    const pyb::object io = gis::to_py_err(GisError::from_io(IoError::from_os(2)));
    EXPECT_EQ(type_name_of(io), "OSError");
}

TEST(GisErrorConversion, AFailedReprojectionCarriesItsFieldsAsAttributes) {
    const pyb::object exception =
        gis::to_py_err(GisError::reproject_transform_failed({3, 2, 5, "EPSG:4326", "EPSG:3857", "raise"}));
    EXPECT_TRUE(PyObject_IsInstance(exception.ptr(), transform_failed_type()));
    EXPECT_TRUE(PyObject_IsInstance(exception.ptr(), PyExc_RuntimeError));
    EXPECT_EQ(text_of(exception),
              "TransformFailed: transform_failed: 3 pixel(s) failed to transform from EPSG:4326 to EPSG:3857 (first "
              "at row 2, col 5); pass on_transform_error='nodata' to fill them with nodata instead");
    EXPECT_EQ(exception.attr("count").cast<int>(), 3);
    const pyb::object first_pixel = exception.attr("first_pixel");
    ASSERT_TRUE(PyTuple_Check(first_pixel.ptr()));
    EXPECT_TRUE(first_pixel.equal(pyb::object(pyb::make_tuple(2, 5))));
    EXPECT_EQ(exception.attr("src_crs").cast<std::string>(), "EPSG:4326");
    EXPECT_EQ(exception.attr("dst_crs").cast<std::string>(), "EPSG:3857");
    EXPECT_EQ(exception.attr("policy").cast<std::string>(), "raise");
    EXPECT_EQ(pyb::len(exception.attr("args")), 1u);
}

TEST(GisErrorConversion, TextsThatAreNotUtf8NeitherFailNorEscapeTheConversion) {
    const pyb::object exception = gis::to_py_err(GisError::not_found(std::string("dem\xFF.tif")));
    EXPECT_EQ(text_of(exception), "NotFound: path not found: dem\xEF\xBF\xBD.tif");
    const pyb::object failure =
        gis::to_py_err(GisError::reproject_transform_failed({1, 0, 0, "bad\xFF", "<unknown>", "raise"}));
    EXPECT_EQ(failure.attr("src_crs").cast<std::string>(), "bad\xEF\xBF\xBD");
    EXPECT_FALSE(PyErr_Occurred());
}

TEST(GisErrorConversion, RaisingSetsThePythonError) {
    try {
        gis::raise_gis_error(GisError::unsupported_dtype("unsupported NumPy dtype \"bool\""));
        FAIL() << "raise_gis_error returned";
    } catch (pyb::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_TypeError));
        EXPECT_EQ(pyb::str(e.value()).cast<std::string>(), "UnsupportedDType: unsupported NumPy dtype \"bool\"");
    }
}

}  // namespace
}  // namespace qv::py
