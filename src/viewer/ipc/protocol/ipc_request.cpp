#include "viewer/ipc/protocol/ipc_request.hpp"

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/request_envelope.hpp"

namespace qv::viewer::ipc {

namespace {

using Members = decltype(IpcRequest::members);

bool has_no_members(std::size_t command) {
    switch (command) {
        case 0: case 11: case 19: case 20: case 21: case 31: case 36: case 40: case 45: case 56: case 57: case 59: case 60: case 62: case 63: case 64: case 68: case 70: case 72: case 73: return true;
        default: return false;
    }
}

// A command without members ignores whatever an object carries, but an array
// must end with the tag.
Result<Members, std::string> decode_no_members(const json::Value& members) {
    if (members.kind == json::Kind::Array && !members.elements.empty())
        return unexpected(invalid_length(members.elements.size(), elements_in_sequence(0)));
    return Members{requests::NoMembers{}};
}

template <class R>
Result<Members, std::string> decode_members(const json::Value& members) {
    auto record = decode_record<R>(members);
    if (!record) return unexpected(std::move(record).error());
    return Members{std::move(record).value()};
}

Result<Members, std::string> decode_command_members(std::size_t command, json::Value& members) {
    if (has_no_members(command)) return decode_no_members(members);
    switch (command) {
        case 23: return decode_members<requests::LoadOverlay>(members);
        case 24: return decode_members<requests::RemoveOverlay>(members);
        case 25: return decode_members<requests::SetOverlayVisible>(members);
        case 26: return decode_members<requests::SetOverlayOpacity>(members);
        case 27: return decode_members<requests::SetGlobalOverlayOpacity>(members);
        case 28: return decode_members<requests::SetOverlaysEnabled>(members);
        case 29: return decode_members<requests::SetOverlaySolid>(members);
        case 30: return decode_members<requests::SetOverlayPreserveColors>(members);
        case 33: return decode_members<requests::RemoveVectorOverlay>(members);
        case 34: return decode_members<requests::SetVectorOverlayVisible>(members);
        case 35: return decode_members<requests::SetVectorOverlayOpacity>(members);
        case 37: return decode_members<requests::SetVectorOverlaysEnabled>(members);
        case 38: return decode_members<requests::SetGlobalVectorOverlayOpacity>(members);
        case 14: return decode_members<requests::LoadTerrain>(members);
        case 15: return decode_members<requests::SetTerrainCamera>(members);
        case 16: return decode_members<requests::SetTerrainSun>(members);
        case 17: return decode_members<requests::SetTerrain>(members);
        case 18: return decode_members<requests::SetTerrainScatter>(members);
        case 67: return decode_members<requests::SetOitEnabled>(members);
        case 69: return decode_members<requests::SetTaaEnabled>(members);
        case 71: return decode_members<requests::SetTaaParams>(members);
        case 65: return decode_members<requests::ApplySceneVariant>(members);
        case 66: return decode_members<requests::SetReviewLayerVisible>(members);
        default: return Members{requests::BufferedMembers{std::move(members)}};
    }
}

}  // namespace

bool members_are_decoded(std::size_t command) {
    if (has_no_members(command)) return true;
    switch (command) {
        case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 33: case 34: case 35: case 37: case 38: case 14: case 15: case 16: case 17: case 18: case 67: case 69: case 71: case 65: case 66: return true;
        default: return false;
    }
}

Result<IpcRequest, std::string> decode_ipc_request(std::string_view text) {
    auto envelope = read_request_envelope(text);
    if (!envelope) return unexpected(std::move(envelope).error());
    auto members = decode_command_members(envelope->command, envelope->members);
    if (!members) return unexpected(std::move(members).error());
    if (auto fault = trailing_fault(text, envelope->end)) return unexpected(std::move(*fault));
    return IpcRequest{envelope->command, std::move(members).value()};
}

}  // namespace qv::viewer::ipc
