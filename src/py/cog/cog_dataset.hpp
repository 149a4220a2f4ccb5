// The object behind the Python class CogDataset: the URL it was opened with
// and the shared reader, which height streaming borrows for its workers.
#pragma once

#include <memory>
#include <string>

#include "geo/cog/cog_height_reader.hpp"

namespace qv::py::cog {

struct CogDataset {
    std::string url;
    std::shared_ptr<geo::cog::CogHeightReader> reader;
};

}  // namespace qv::py::cog
