#include "viewer/ipc/protocol/ipc_request.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "foundation/json/record_stream.hpp"

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/remote_requests.hpp"
#include "viewer/ipc/protocol/request_envelope.hpp"

namespace qv::viewer::ipc::protocol {

namespace {

using Members = decltype(IpcRequest::members);
using MemberDecoder = Result<Members, std::string> (*)(std::string_view text, const RequestEnvelope& envelope);

// A remote command's request record (the command itself, or its record of
// wire forms), its name in failure texts, its members and starting value.
template <RemoteCommand C>
struct RequestRecord {
    using R = remote::RecordOf<C>;
    static constexpr std::string_view kName = C::kRemoteRecord;
    static std::span<const ipc_records::MemberDecl<R>> members() { return remote::Record<C>::members(); }
    static R blank() { return remote::blank<C>(); }
};

// Each member is read again from the line itself, in one pass over its
// value: lists and records are walked there, so a request holds its decoded
// members and never a parsed tree of the whole line. The line's syntax was
// checked whole while the envelope was read, so what fails here is a
// member's meaning, and its text carries no position: a client reads which
// member and why, not where a byte stood.
template <class C>
Result<Members, std::string> decode_members(std::string_view text, const RequestEnvelope& envelope) {
    using R = typename RequestRecord<C>::R;
    foundation::json::RecordStream stream(text, request_syntax());
    const std::span<const ipc_records::MemberDecl<R>> members = RequestRecord<C>::members();
    R record = RequestRecord<C>::blank();
    const auto read = [&](const ipc_records::MemberDecl<R>& member, const BufferedMember& value) {
        stream.seek(value.at, 1);
        stream.expect_elements(value.elements);
        return member.read(stream, record);
    };
    if (envelope.form == foundation::json::Kind::Object) {
        std::vector<bool> met(members.size(), false);
        for (const BufferedMember& value : envelope.members) {
            std::size_t index = 0;
            while (index < members.size() && !members[index].named(value.name)) ++index;
            if (index == members.size()) continue;  // another command's member: skipped
            if (met[index]) return unexpected(foundation::json::texts::duplicate_field(members[index].name));
            met[index] = true;
            if (!read(members[index], value)) return unexpected(stream.fault().message);
        }
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (!met[index] && members[index].presence == ipc_records::Presence::Required)
                return unexpected(foundation::json::texts::missing_field(members[index].name));
        }
    } else {
        const std::size_t count = envelope.elements;
        for (std::size_t index = 0; index < count && index < members.size(); ++index) {
            if (!read(members[index], envelope.members[index])) return unexpected(stream.fault().message);
        }
        for (std::size_t index = count; index < members.size(); ++index) {
            if (members[index].presence == ipc_records::Presence::Required || members[index].presence == ipc_records::Presence::PositionRequired)
                return unexpected(foundation::json::texts::invalid_length(index, foundation::json::texts::struct_with_elements(RequestRecord<C>::kName, members.size())));
        }
        if (count > members.size())
            return unexpected(foundation::json::texts::invalid_length(count, foundation::json::texts::elements_in_sequence(members.size())));
    }
    return Members{std::in_place_type<R>, std::move(record)};
}

template <class C>
std::size_t positions_of() {
    return RequestRecord<C>::members().size();
}

template <class C>
bool declares(std::string_view name) {
    for (const auto& member : RequestRecord<C>::members())
        if (member.named(name)) return true;
    return false;
}

struct CommandMembers {
    MemberDecoder decode = nullptr;
    std::size_t (*positions)() = nullptr;
    bool (*declares)(std::string_view name) = nullptr;
};

template <class C>
constexpr CommandMembers members_of() {
    return {&decode_members<C>, &positions_of<C>, &declares<C>};
}

struct PlacedMembers {
    std::size_t position;
    CommandMembers members;
};

// Each command's members, by index (the place its entry states, as in the
// command table); none for a query the server answers.
template <class... Remote>
constexpr std::array<CommandMembers, kCommandCount> all_members(std::tuple<Remote...>*) {
    std::array<CommandMembers, kCommandCount> out{};
    for (const PlacedMembers& placed : {PlacedMembers{Remote::kRemotePosition, members_of<Remote>()}...})
        out.at(placed.position) = placed.members;
    return out;
}

constexpr std::array<CommandMembers, kCommandCount> kCommandMembers =
    all_members(static_cast<RemoteCommands*>(nullptr));

// A command without members ignores whatever an object carries, but an array
// must end with the tag.
Result<Members, std::string> decode_no_members(const RequestEnvelope& envelope) {
    if (envelope.form == foundation::json::Kind::Array && envelope.elements != 0)
        return unexpected(foundation::json::texts::invalid_length(envelope.elements, foundation::json::texts::elements_in_sequence(0)));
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

}  // namespace qv::viewer::ipc::protocol
