// Translation of wire records into viewer records, member by member: the
// viewer record starts from its defaults, which are the wire defaults, and
// each given member replaces its default unchanged. The members are those
// of the record's wire list, expanded with QV_WIRE_COPY into the record's
// take_members (wire_list_begin.inc), so a member added to the list is
// copied, and one the viewer record lacks stops the build. Each record
// header declares its `to_viewer` overloads; this adds the optional form.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

namespace qv::viewer::ipc_records {

template <class T>
void take(T& viewer_member, const std::optional<T>& wire_member) {
    if (wire_member) viewer_member = *wire_member;
}

// A member the wire always holds (required or defaulted there).
template <class T>
void take(T& viewer_member, const T& wire_member) {
    viewer_member = wire_member;
}

// A list of wire records: each translated.
template <class Viewer, class Wire>
    requires(!std::is_same_v<Viewer, Wire>)
void take(std::vector<Viewer>& viewer_member, const std::vector<Wire>& wire_member) {
    viewer_member.reserve(wire_member.size());
    for (const Wire& element : wire_member) viewer_member.push_back(to_viewer(element));
}

// The viewer record of a wire record: its defaults, and every member of the
// wire list taken.
template <class Viewer, class Wire>
Viewer from_wire(const Wire& wire) {
    Viewer out;
    take_members(out, wire);
    return out;
}

// A record not given stays not given.
template <class Wire>
auto to_viewer(const std::optional<Wire>& wire) -> std::optional<decltype(to_viewer(*wire))> {
    if (!wire) return std::nullopt;
    return to_viewer(*wire);
}

}  // namespace qv::viewer::ipc_records
