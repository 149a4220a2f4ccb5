// The frame's wiring of the labels: their layout sees the picking
// selection and the surface's size.
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

void Viewer::update_labels_for_frame(const camera::FrameCamera& camera) {
    labels_->update_for_frame(camera, picking_->system(), surface_config_.width, surface_config_.height);
}

}  // namespace qv::viewer
