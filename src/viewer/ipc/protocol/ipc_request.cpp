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
    const bool by_name = envelope.form == json::Kind::Object;
    auto record = decode_record_members<R>(
        by_name, by_name ? buffered.size() : envelope.elements,
        [&](std::size_t i) { return checked.name(buffered[i].name_at); },
        [&](const MemberDecl<R>& member, std::size_t i, R& out) {
            return member.decode_text(checked, buffered[i].at, 1, buffered[i].elements, out);
        });
    if (!record) return unexpected(std::move(record).error());
    return Members{std::in_place_type<R>, std::move(record).value()};
}

template <class R>
std::size_t positions_of() {
    return R::members().size();
}

template <class R>
bool declares(std::string_view name) {
    for (const MemberDecl<R>& member : R::members())
        if (member.named(name)) return true;
    return false;
}

struct CommandMembers {
    MemberDecoder decode = nullptr;
    std::size_t (*positions)() = nullptr;
    bool (*declares)(std::string_view name) = nullptr;
};

template <class R>
constexpr CommandMembers members_of() {
    return {&decode_members<R>, &positions_of<R>, &declares<R>};
}

// Each command's members, by index; none for a command without members.
#define QV_IPC_MEMBERS_Members(Alternative) members_of<requests::Alternative>(),
#define QV_IPC_MEMBERS_NoMembers(Alternative) CommandMembers{},
#define QV_IPC_COMMAND(name, Alternative, kind) QV_IPC_MEMBERS_##kind(Alternative)
constexpr std::array<CommandMembers, kCommandCount> kCommandMembers{{
#include "viewer/ipc/protocol/ipc_command_list.inc"
}};
#undef QV_IPC_MEMBERS_Members
#undef QV_IPC_MEMBERS_NoMembers

// A command without members ignores whatever an object carries, but an array
// must end with the tag.
Result<Members, std::string> decode_no_members(const RequestEnvelope& envelope) {
    if (envelope.form == json::Kind::Array && envelope.elements != 0)
        return unexpected(invalid_length(envelope.elements, elements_in_sequence(0)));
    return Members{requests::NoMembers{}};
}

}  // namespace

Result<IpcRequest, std::string> decode_ipc_request(std::string_view text) {
    static constexpr MemberShape kShape{
        [](std::size_t command) -> std::size_t {
            return kCommandMembers[command].positions ? kCommandMembers[command].positions() : 0;
        },
        [](std::size_t command, std::string_view name) {
            if (command != kAnyCommand)
                return kCommandMembers[command].declares && kCommandMembers[command].declares(name);
            for (const CommandMembers& members : kCommandMembers)
                if (members.declares && members.declares(name)) return true;
            return false;
        },
    };
    auto envelope = read_request_envelope(text, kShape);
    if (!envelope) return unexpected(std::move(envelope).error());
    const MemberDecoder decode = kCommandMembers[envelope->command].decode;
    auto members = decode ? decode(text, *envelope) : decode_no_members(*envelope);
    if (!members) return unexpected(std::move(members).error());
    if (auto fault = trailing_fault(text, envelope->end)) return unexpected(std::move(*fault));
    return IpcRequest{envelope->command, std::move(members).value()};
}

}  // namespace qv::viewer::ipc
