#include "viewer/ipc/protocol/request_translation.hpp"

namespace qv::viewer::ipc::translate::scene {

namespace {

// Members are copied as sent: the viewer limits the field of view, checks
// poses and dates and scales snapshots itself.
struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::LoadObj& r) const { return ViewerCmd{cmd::LoadObj{r.path}}; }
    std::optional<ViewerCmd> operator()(const requests::LoadGltf& r) const { return ViewerCmd{cmd::LoadGltf{r.path}}; }
    std::optional<ViewerCmd> operator()(const requests::SetTransform& r) const {
        return ViewerCmd{cmd::SetTransform{r.translation, r.rotation_quat, r.scale}};
    }
    std::optional<ViewerCmd> operator()(const requests::CamLookat& r) const {
        return ViewerCmd{cmd::SetCamLookAt{r.eye, r.target, r.up}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetFov& r) const { return ViewerCmd{cmd::SetFov{r.deg}}; }
    std::optional<ViewerCmd> operator()(const requests::LitSun& r) const {
        return ViewerCmd{cmd::SetSunDirection{r.azimuth_deg, r.elevation_deg}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetObservation& r) const {
        return ViewerCmd{cmd::SetObservation{r.year, r.month, r.day, r.hour, r.minute, r.second, r.latitude_deg,
                                             r.longitude_deg, r.height_m}};
    }
    std::optional<ViewerCmd> operator()(const requests::LitIbl& r) const {
        return ViewerCmd{cmd::SetIbl{r.path, r.intensity}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetZScale& r) const {
        return ViewerCmd{cmd::SetZScale{r.value}};
    }
    std::optional<ViewerCmd> operator()(const requests::SaveBundle& r) const {
        return ViewerCmd{cmd::SaveBundle{r.path, r.name}};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadBundle& r) const {
        return ViewerCmd{cmd::LoadBundle{r.path}};
    }
    std::optional<ViewerCmd> operator()(const requests::PickAt& r) const {
        return ViewerCmd{cmd::PickAt{r.x, r.y, r.shift, r.ctrl}};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLassoMode& r) const {
        return ViewerCmd{cmd::SetLassoMode{r.enabled}};
    }
    template <class Other>
    std::optional<ViewerCmd> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) { return std::visit(ToViewer{}, request.members); }

}  // namespace qv::viewer::ipc::translate::scene
