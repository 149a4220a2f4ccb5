// The Python forms the remote geodata functions share: the `cache` argument
// (a folder, and in a dict an optional mock answer) and the dict of a fetch
// record.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "geo/remote/remote_dataset_info.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// None: no folder; a str: the folder; a dict (or subclass): its "cache_dir"
// (a str) or none without that key; a dict holding a key other than
// "cache_dir", "mock_body" and "content_type" is refused (ValueError naming
// the key and the one nearest). Any other object raises the InvalidArgument
// of a cache that is none of these.
std::optional<std::filesystem::path> cache_dir_from_py(const pyb::handle& cache);

// A mock answer, read only from a dict holding "mock_body": bytes (bytes,
// bytearray or a sequence of 0..255) or a str's UTF-8 bytes, and the
// "content_type" str when the key is there (None is refused).
struct MockResponse {
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_type;
};
std::optional<MockResponse> mock_response_from_py(const pyb::handle& cache);

// "url", "cache_path" (the path's text, invalid UTF-8 replaced, or None),
// "status", "content_type", "byte_size", "checksum", "etag",
// "last_modified", "from_cache", "warnings", in this order.
pyb::dict remote_info_to_py(const geo::remote::RemoteDatasetInfo& info);

}  // namespace qv::py::gis
