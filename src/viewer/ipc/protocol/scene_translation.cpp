/*
 * Translates object-scene, camera, lighting, bundle and picking requests by visiting the request's
 * variant with a single set of overloads. Each request type named here has an overload that builds
 * its command, and a catch-all template answers nothing for the other alternatives. No path gives
 * an error text, so an empty result says only that the request is not one of these.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"

namespace qv::viewer::ipc::translate::scene {

namespace {

// Members are copied as sent: the viewer limits the field of view, checks
// poses and dates and scales snapshots itself.
struct ToViewer {
    std::optional<ViewerCmd> operator()(const requests::LoadObj& r) const {
        return ViewerCmd{fields_from<cmd::LoadObj>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadGltf& r) const {
        return ViewerCmd{fields_from<cmd::LoadGltf>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetTransform& r) const {
        return ViewerCmd{fields_from<cmd::SetTransform>(r)};
    }
    // The request and command types have different names here, as they do for LitSun and LitIbl
    // below, so the pairing rests on this overload alone.
    std::optional<ViewerCmd> operator()(const requests::CamLookat& r) const {
        return ViewerCmd{fields_from<cmd::SetCamLookAt>(r)};
    }
    // Built without fields_from: deg is passed by position.
    std::optional<ViewerCmd> operator()(const requests::SetFov& r) const { return ViewerCmd{cmd::SetFov{r.deg}}; }
    std::optional<ViewerCmd> operator()(const requests::LitSun& r) const {
        return ViewerCmd{fields_from<cmd::SetSunDirection>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetObservation& r) const {
        return ViewerCmd{fields_from<cmd::SetObservation>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::LitIbl& r) const {
        return ViewerCmd{fields_from<cmd::SetIbl>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetZScale& r) const {
        return ViewerCmd{fields_from<cmd::SetZScale>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SaveBundle& r) const {
        return ViewerCmd{fields_from<cmd::SaveBundle>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::LoadBundle& r) const {
        return ViewerCmd{fields_from<cmd::LoadBundle>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::PickAt& r) const {
        return ViewerCmd{fields_from<cmd::PickAt>(r)};
    }
    std::optional<ViewerCmd> operator()(const requests::SetLassoMode& r) const {
        return ViewerCmd{fields_from<cmd::SetLassoMode>(r)};
    }
    // For an equally good match the compiler prefers an ordinary function to a template, so this
    // takes just the alternatives without an overload above. A newly added alternative therefore
    // compiles without one and yields nothing.
    template <class Other>
    std::optional<ViewerCmd> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

// std::visit needs one return type from all overloads, which is why the catch-all also spells out
// the optional.
std::optional<ViewerCmd> to_viewer_cmd(const IpcRequest& request) { return std::visit(ToViewer{}, request.members); }

}  // namespace qv::viewer::ipc::translate::scene
