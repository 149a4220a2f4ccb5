// Test builds only: every record of a LAS or LAZ file as stored (decoded for
// LAZ), so the tests can compare a decoder's bytes with another reader's.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/las/las_reader.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::pointcloud {

#ifdef QUARVEX_TEST_HOOKS
namespace {

pyb::array_t<std::uint8_t> las_records_for_test(const pyb::object& path) {
    auto reader = formats::las::LasReader::open(str_path_argument(path, "path"));
    if (!reader) raise_exception(PyExc_IOError, reader.error().message());
    const std::uint64_t count = reader->header().point_count;
    const std::size_t length = reader->header().record_length;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto record = reader->read_record();
        if (!record) raise_exception(PyExc_RuntimeError, record.error().message());
        bytes.insert(bytes.end(), record->begin(), record->begin() + std::min(length, record->size()));
    }
    pyb::array_t<std::uint8_t> out({static_cast<pyb::ssize_t>(count), static_cast<pyb::ssize_t>(length)});
    std::memcpy(out.mutable_data(), bytes.data(), bytes.size());
    return out;
}

}  // namespace
#endif

void contribute_las_records_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_documented_function(catalog, "_las_records_for_test", "path",
                            "Every point record of a LAS or LAZ file as stored, decoded for LAZ.",
                            &las_records_for_test, pyb::arg("path"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::pointcloud
