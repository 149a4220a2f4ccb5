#include "viewer/ipc/protocol/ipc_request.hpp"

#include <array>

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_envelope.hpp"

namespace qv::viewer::ipc {

namespace {

using Members = decltype(IpcRequest::members);
using MemberDecoder = Result<Members, std::string> (*)(std::string_view text, const RequestEnvelope& envelope);

// Each member is decoded from the line itself: lists and records are walked
// there, so a request holds its decoded members and, while it decodes, one
// parsed element at a time, never a parsed tree of the whole line.
template <class R>
Result<Members, std::string> decode_members(std::string_view text, const RequestEnvelope& envelope) {
    const json::CheckedText checked(text, request_syntax());
    const auto& buffered = envelope.members;
    auto record = decode_record_members<R>(
        envelope.form == json::Kind::Object, buffered.size(),
        [&](std::size_t i) -> std::string_view { return buffered[i].name; },
        [&](const MemberDecl<R>& member, std::size_t i, R& out) {
            return member.decode_text(checked, buffered[i].at, 1, buffered[i].elements, out);
        });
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
Result<Members, std::string> decode_no_members(const RequestEnvelope& envelope) {
    if (envelope.form == json::Kind::Array && !envelope.members.empty())
        return unexpected(invalid_length(envelope.members.size(), elements_in_sequence(0)));
    return Members{requests::NoMembers{}};
}

}  // namespace

Result<IpcRequest, std::string> decode_ipc_request(std::string_view text) {
    auto envelope = read_request_envelope(text);
    if (!envelope) return unexpected(std::move(envelope).error());
    const MemberDecoder decode = kDecoders[envelope->command];
    auto members = decode ? decode(text, *envelope) : decode_no_members(*envelope);
    if (!members) return unexpected(std::move(members).error());
    if (auto fault = trailing_fault(text, envelope->end)) return unexpected(std::move(*fault));
    return IpcRequest{envelope->command, std::move(members).value()};
}

}  // namespace qv::viewer::ipc
