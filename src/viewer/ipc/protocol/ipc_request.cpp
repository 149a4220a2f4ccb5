#include "viewer/ipc/protocol/ipc_request.hpp"

#include <array>

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_envelope.hpp"

namespace qv::viewer::ipc {

namespace {

using Members = decltype(IpcRequest::members);
using MemberDecoder = Result<Members, std::string> (*)(const json::Value& members);

template <class R>
Result<Members, std::string> decode_members(const json::Value& members) {
    auto record = decode_record<R>(members);
    if (!record) return unexpected(std::move(record).error());
    return Members{std::move(record).value()};
}

// Each command's member decoder, by index; none for a command without members.
constexpr std::array<MemberDecoder, kCommandCount> kDecoders{{
    nullptr,
    &decode_members<requests::LoadObj>,
    &decode_members<requests::LoadGltf>,
    &decode_members<requests::SetTransform>,
    &decode_members<requests::CamLookat>,
    &decode_members<requests::SetFov>,
    &decode_members<requests::LitSun>,
    &decode_members<requests::SetObservation>,
    &decode_members<requests::LitIbl>,
    &decode_members<requests::SetZScale>,
    &decode_members<requests::Snapshot>,
    nullptr,
    &decode_members<requests::SaveBundle>,
    &decode_members<requests::LoadBundle>,
    &decode_members<requests::LoadTerrain>,
    &decode_members<requests::SetTerrainCamera>,
    &decode_members<requests::SetTerrainSun>,
    &decode_members<requests::SetTerrain>,
    &decode_members<requests::SetTerrainScatter>,
    nullptr,
    nullptr,
    nullptr,
    &decode_members<requests::SetTerrainPbr>,
    &decode_members<requests::LoadOverlay>,
    &decode_members<requests::RemoveOverlay>,
    &decode_members<requests::SetOverlayVisible>,
    &decode_members<requests::SetOverlayOpacity>,
    &decode_members<requests::SetGlobalOverlayOpacity>,
    &decode_members<requests::SetOverlaysEnabled>,
    &decode_members<requests::SetOverlaySolid>,
    &decode_members<requests::SetOverlayPreserveColors>,
    nullptr,
    &decode_members<requests::AddVectorOverlay>,
    &decode_members<requests::RemoveVectorOverlay>,
    &decode_members<requests::SetVectorOverlayVisible>,
    &decode_members<requests::SetVectorOverlayOpacity>,
    nullptr,
    &decode_members<requests::SetVectorOverlaysEnabled>,
    &decode_members<requests::SetGlobalVectorOverlayOpacity>,
    &decode_members<requests::LoadPointCloud>,
    nullptr,
    &decode_members<requests::SetPointCloudParams>,
    &decode_members<requests::AddLabel>,
    &decode_members<requests::AddLineLabel>,
    &decode_members<requests::RemoveLabel>,
    nullptr,
    &decode_members<requests::SetLabelsEnabled>,
    &decode_members<requests::LoadLabelAtlas>,
    &decode_members<requests::SetLabelZoom>,
    &decode_members<requests::SetMaxVisibleLabels>,
    &decode_members<requests::AddCurvedLabel>,
    &decode_members<requests::AddCallout>,
    &decode_members<requests::RemoveCallout>,
    &decode_members<requests::SetLabelTypography>,
    &decode_members<requests::SetDeclutterAlgorithm>,
    &decode_members<requests::PickAt>,
    nullptr,
    nullptr,
    &decode_members<requests::SetLassoMode>,
    nullptr,
    nullptr,
    &decode_members<requests::SetSceneReviewState>,
    nullptr,
    nullptr,
    nullptr,
    &decode_members<requests::ApplySceneVariant>,
    &decode_members<requests::SetReviewLayerVisible>,
    &decode_members<requests::SetOitEnabled>,
    nullptr,
    &decode_members<requests::SetTaaEnabled>,
    nullptr,
    &decode_members<requests::SetTaaParams>,
    nullptr,
    nullptr,
}};

// A command without members ignores whatever an object carries, but an array
// must end with the tag.
Result<Members, std::string> decode_no_members(const json::Value& members) {
    if (members.kind == json::Kind::Array && !members.elements.empty())
        return unexpected(invalid_length(members.elements.size(), elements_in_sequence(0)));
    return Members{requests::NoMembers{}};
}

}  // namespace

Result<IpcRequest, std::string> decode_ipc_request(std::string_view text) {
    auto envelope = read_request_envelope(text);
    if (!envelope) return unexpected(std::move(envelope).error());
    const MemberDecoder decode = kDecoders[envelope->command];
    auto members = decode ? decode(envelope->members) : decode_no_members(envelope->members);
    if (!members) return unexpected(std::move(members).error());
    if (auto fault = trailing_fault(text, envelope->end)) return unexpected(std::move(*fault));
    return IpcRequest{envelope->command, std::move(members).value()};
}

}  // namespace qv::viewer::ipc
