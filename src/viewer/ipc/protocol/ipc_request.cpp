#include "viewer/ipc/protocol/ipc_request.hpp"

#include <array>
#include <optional>
#include <vector>

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_envelope.hpp"

namespace qv::viewer::ipc {

namespace {

using Members = decltype(IpcRequest::members);
using MemberDecoder = Result<Members, std::string> (*)(std::string_view text, const RequestEnvelope& envelope);

// A list decoded one element at a time from the text, so that its parsed
// form never exists whole: what a long list costs is its decoded elements.
// The faults are those of a list decoded from its parsed value.
template <class T>
std::optional<std::string> decode_list_from_text(std::string_view text, const BufferedMember& list, std::vector<T>& out) {
    const std::size_t at = list.at;
    out.clear();
    // Allocated at its final size only where that is within a few times the
    // list's text: a long run of tiny, bad elements must not reserve far more
    // than the line holds before the first of them is refused.
    if (list.elements <= 4 * (list.end - list.at) / sizeof(T)) out.reserve(list.elements);
    std::optional<std::string> fault;
    const bool is_list = visit_buffered_elements(text, at, 1, [&](std::size_t element) {
        auto decoded = Decoder<T>::decode(buffered_value(text, element, 2));
        if (!decoded) {
            fault = std::move(decoded).error();
            return false;
        }
        out.push_back(std::move(decoded).value());
        return true;
    });
    if (!is_list) return invalid_type(buffered_value(text, at, 1), "a sequence");
    return fault;
}

// The members a record decodes straight from the text: the lists that carry
// a request's bulk. Nothing for a member decoded from its parsed value.
template <class R>
std::optional<std::optional<std::string>> decode_from_text(const MemberDecl<R>&, std::string_view, const BufferedMember&,
                                                           R&) {
    return std::nullopt;
}

template <>
std::optional<std::optional<std::string>> decode_from_text(const MemberDecl<requests::AddVectorOverlay>& member,
                                                           std::string_view text, const BufferedMember& buffered,
                                                           requests::AddVectorOverlay& record) {
    if (member.name == "vertices") return decode_list_from_text(text, buffered, record.vertices);
    if (member.name == "indices") return decode_list_from_text(text, buffered, record.indices);
    return std::nullopt;
}

template <class R>
Result<Members, std::string> decode_members(std::string_view text, const RequestEnvelope& envelope) {
    const auto& buffered = envelope.members;
    auto record = decode_record_members<R>(
        envelope.form == json::Kind::Object, buffered.size(),
        [&](std::size_t i) -> std::string_view { return buffered[i].name; },
        [&](const MemberDecl<R>& member, std::size_t i, R& out) -> std::optional<std::string> {
            if (auto streamed = decode_from_text(member, text, buffered[i], out)) return std::move(*streamed);
            return member.decode(buffered_value(text, buffered[i].at, 1), out);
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
