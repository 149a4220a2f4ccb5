// The viewer's point cloud: none until the first successful load; the
// point-cloud commands replace or change it, the frame repacks it around a
// new render anchor and the point-cloud pass draws it.
#pragma once

#include <optional>

#include "viewer/core/pointcloud_state.hpp"

namespace qv::viewer {

class PointCloudManager {
public:
    std::optional<PointCloudState>& cloud() { return cloud_; }
    const std::optional<PointCloudState>& cloud() const { return cloud_; }

private:
    std::optional<PointCloudState> cloud_;
};

}  // namespace qv::viewer
