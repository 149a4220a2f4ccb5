// Evidence records: named JSON objects that a subsystem adds to the render
// capture open on its thread, proof of what its part of the render did (the
// error bound of decoded height pages, a double-float proof, ...). The
// certificate writes each record after "degradations" as the member of its
// name, in the order the capture first received them. A subsystem declares
// its record as a type of its own:
//
//     struct MyEvidence {
//         static constexpr std::string_view kEvidenceName = "my_evidence";
//         std::string evidence_json() const;  // one JSON object
//     };
//
// and records it with record_evidence or update_evidence; the certificate
// library knows nothing of the record's fields. Without an open capture
// nothing is kept, and an abandoned capture drops its records.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::repro::certificate {

template <class R>
concept EvidenceRecord = requires(const R& record) {
    { R::kEvidenceName } -> std::convertible_to<std::string_view>;
    { record.evidence_json() } -> std::convertible_to<std::string>;
};

// A number as the certificate writes numbers: the shortest text that reads
// back as the same value of its width, null when not finite.
std::string evidence_number(double value);
std::string evidence_number(float value);

namespace detail {

// The type-erased record of one name in the open capture.
struct EvidenceSlot {
    std::string name;
    const void* type = nullptr;    // identifies the record type
    std::shared_ptr<void> record;  // a std::optional of the record type
    std::optional<std::string> (*json)(const void* record) = nullptr;
};

// This thread's slot of `name` in the open capture (created empty on first
// use), or nullptr when no capture is open on the thread.
EvidenceSlot* evidence_slot(std::string_view name);
// Two record types under one name are a programming error.
[[noreturn]] void evidence_type_clash(std::string_view name);

template <class R>
inline const char evidence_type_tag = 0;

template <class R>
std::optional<R>* typed_record(EvidenceSlot& slot) {
    if (!slot.record) {
        slot.type = &evidence_type_tag<R>;
        slot.record = std::make_shared<std::optional<R>>();
        slot.json = [](const void* record) -> std::optional<std::string> {
            const auto& value = *static_cast<const std::optional<R>*>(record);
            if (!value) return std::nullopt;
            return std::string(value->evidence_json());
        };
    } else if (slot.type != &evidence_type_tag<R>) {
        evidence_type_clash(slot.name);
    }
    return static_cast<std::optional<R>*>(slot.record.get());
}

}  // namespace detail

// Gives `update` this capture's record of R (empty until one is set) to
// change in place, for records that accumulate over a render; an update that
// leaves it empty records nothing. Does nothing without an open capture.
template <EvidenceRecord R, class Update>
void update_evidence(Update&& update) {
    detail::EvidenceSlot* slot = detail::evidence_slot(R::kEvidenceName);
    if (!slot) return;
    std::forward<Update>(update)(*detail::typed_record<R>(*slot));
}

// Sets this capture's record of R, replacing an earlier one.
template <EvidenceRecord R>
void record_evidence(R record) {
    update_evidence<R>([&](std::optional<R>& current) { current = std::move(record); });
}

}  // namespace qv::repro::certificate
