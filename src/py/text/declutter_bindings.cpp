// declutter and declutter_optimal, and the LabelRationale class that
// carries the decision records of one solve. The solve runs with the
// interpreter lock held; its length is set by the caller's node budget.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/util/message_values.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "text/labels/optimal_declutter.hpp"

namespace qv::py::text {

namespace {

// Runs the label solver for Python and keeps its decision records for later reading.
// declutter_call converts the arguments; run_declutter then checks the tolerance and margin,
// solves, and packs placements, gap and rationale into a tuple. The records move into a
// PyLabelRationale, which turns them into text lines or dicts only when asked. Both public
// functions share this path, and declutter adds an algorithm name for which only "optimal" is
// accepted.
constexpr const char* kRationaleDoc =
    "Grounded rationale for a bounded-optimal declutter solve.\n\nHolds the typed decision records emitted by the "
    "solver; every rendered\nline derives solely from these records (never a post-hoc narrative).";

constexpr const char* kOptimalDoc =
    "VODEZAZIDEDI-ZODAZ: bounded-optimal label declutter solve.\n\n`candidates` is a list of `(label_id, "
    "candidate_index, (min_x, min_y,\nmax_x, max_y), weight, visible)` tuples. Returns `(placements,\n"
    "optimality_gap, rationale)` where `placements` is a list of\n`(label_id, candidate_index)` pairs sorted by label "
    "id, `optimality_gap`\nis the certified gap versus the objective upper bound (honest \u2014 larger \u2014\nwhen "
    "the node budget was exhausted), and `rationale` is a\n`LabelRationale` of typed decision records.";

constexpr const char* kGenericDoc =
    "Generic native declutter entry point. The optimal algorithm is the typed,\ncertified surface; the dedicated "
    "`declutter_optimal` name remains as a\ncompatibility alias with the same inputs and outputs.";

// Owns the records of one solve, so it stays valid after the solver's result is gone. No
// constructor is bound, so Python code gets an instance only from a solve.
struct PyLabelRationale {
    std::vector<qv::text::labels::RationaleRecord> records;
};

pyb::dict declutter_conflict_dict(const qv::text::labels::ConflictEntry& c) {
    pyb::dict d;
    d["label_id"] = c.label_id;
    d["candidate_index"] = c.candidate_index;
    // The factor is 1/256, which a double holds exactly: a stored area of 640 comes out as 2.5.
    d["overlap_area_px"] = static_cast<double>(c.overlap_area) * 0.00390625;
    return d;
}

pyb::list declutter_conflict_list(const std::vector<qv::text::labels::ConflictEntry>& conflicts) {
    pyb::list out;
    for (const auto& c : conflicts) out.append(declutter_conflict_dict(c));
    return out;
}

// Turns one variant record into a dict whose "kind" tells the reader which other keys to expect.
// The keys differ from kind to kind.
pyb::dict rationale_record_dict(const qv::text::labels::RationaleRecord& record) {
    pyb::dict d;
    // get_if gives null for any other alternative, so the chain tries the record types in turn.
    if (const auto* r = std::get_if<qv::text::labels::PlacedRecord>(&record)) {
        d["kind"] = "placed";
        d["label_id"] = r->label_id;
        d["candidate_index"] = r->candidate_index;
        // Weights are stored scaled by 1024: a stored 1536 is reported as 1.5.
        d["weight"] = static_cast<double>(r->weight) / 1024.0;
        d["displaced"] = declutter_conflict_list(r->displaced);
    } else if (const auto* r = std::get_if<qv::text::labels::DroppedRecord>(&record)) {
        d["kind"] = "dropped";
        d["label_id"] = r->label_id;
        d["candidate_index"] = r->candidate_index;
        d["weight"] = static_cast<double>(r->weight) / 1024.0;
        d["priority_lost"] = r->priority_lost;
        d["blocking"] = declutter_conflict_list(r->blocking);
    } else if (const auto* r = std::get_if<qv::text::labels::VisibilityFilteredRecord>(&record)) {
        d["kind"] = "visibility_filtered_candidate";
        d["label_id"] = r->label_id;
        d["candidate_index"] = r->candidate_index;
    } else {
        // The last alternative is taken without a test. A new record type added to the variant
        // without its own branch would make std::get throw here.
        const auto& s = std::get<qv::text::labels::SolverRecord>(record);
        d["kind"] = "solver";
        d["nodes_explored"] = s.nodes_explored;
        d["certified"] = s.certified;
        d["budget_exhausted"] = s.budget_exhausted;
        // The objective and its bound share the 1024 scale of the weights, whereas gap and
        // gap_tolerance are passed on unscaled.
        d["objective"] = static_cast<double>(s.objective) / 1024.0;
        d["upper_bound"] = static_cast<double>(s.upper_bound) / 1024.0;
        d["gap"] = s.gap;
        d["gap_tolerance"] = s.gap_tolerance;
    }
    return d;
}

// Creates the Python class on the first call and returns the same object afterwards. pybind11
// refuses to register one C++ type twice, so the static is needed if this can run again; a later
// call ignores its module argument.
pyb::object label_rationale_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // is_final stops Python code from subclassing it.
        pyb::class_<PyLabelRationale> cls(m, "LabelRationale", kRationaleDoc, pyb::is_final());
        cls.def(
            "render",
            [](const PyLabelRationale& self) {
                // A new list is built on each call, so the caller may change it without affecting
                // the stored records.
                pyb::list lines;
                for (const auto& r : self.records) lines.append(qv::text::labels::render_record(r));
                return lines;
            },
            "render($self)\n--\n\nHuman-readable lines derived purely from the recorded decisions.");
        cls.def(
            "records",
            [](const PyLabelRationale& self) {
                pyb::list out;
                for (const auto& r : self.records) out.append(rationale_record_dict(r));
                return out;
            },
            "records($self)\n--\n\nTyped decision records as a list of dicts (each with a \"kind\" key).");
        // With __len__ defined, a rationale without records is false in a Python condition.
        cls.def("__len__", [](const PyLabelRationale& self) { return self.records.size(); });
        cls.def("__repr__", [](const PyLabelRationale& self) {
            return "LabelRationale(" + std::to_string(self.records.size()) + " records)";
        });
        return pyb::object(cls);
    }();
    return type;
}

// The outer value may be any sequence that sequence_argument accepts, but each item and its bounds
// must be tuples; a list in either place is refused with the item's index.
std::vector<qv::text::labels::DeclutterCandidate> declutter_candidates_argument(const pyb::handle& value) {
    std::vector<qv::text::labels::DeclutterCandidate> out;
    const auto items = sequence_argument(value, "candidates", std::nullopt);
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const pyb::object& item = items[i];
        // The type test has to come first, since PyTuple_GET_SIZE does no checking of its own.
        // Named tuples pass, being tuple subclasses.
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 5)
            throw pyb::type_error("candidates: item " + std::to_string(i) +
                                  " must be a (label_id, candidate_index, (min_x, min_y, max_x, max_y), weight, "
                                  "visible) tuple, not " + python_type_name(item));
        const auto fields = pyb::reinterpret_borrow<pyb::tuple>(item);
        qv::text::labels::DeclutterCandidate c;
        c.label_id = u64_argument(fields[0], "label_id");
        c.candidate_index = u32_argument(fields[1], "candidate_index");
        const pyb::handle box = fields[2];
        if (!PyTuple_Check(box.ptr()) || PyTuple_GET_SIZE(box.ptr()) != 4)
            throw pyb::type_error("candidates: item " + std::to_string(i) +
                                  " bounds must be a tuple of four floats, not " + python_type_name(box));
        const auto corners = pyb::reinterpret_borrow<pyb::tuple>(box);
        // The corners keep the caller's order: min_x, min_y, max_x, max_y.
        for (std::size_t k = 0; k < 4; ++k) c.box[k] = float_argument(corners[k], "bounds");
        c.weight = double_argument(fields[3], "weight");
        c.visible = bool_argument(fields[4], "visible");
        // Invisible candidates are passed on too, with their flag, and are not filtered out here.
        out.push_back(c);
    }
    return out;
}

// Converted arguments of one solve. The zeros are only initial values; the defaults Python callers
// see are set in contribute_declutter.
struct DeclutterCall {
    std::vector<qv::text::labels::DeclutterCandidate> candidates;
    double gap_tolerance = 0.0;
    std::optional<std::uint64_t> node_budget;
    float margin = 0.0f;
};

DeclutterCall declutter_call(const pyb::object& candidates, const pyb::object& gap_tolerance,
                             const pyb::object& node_budget, const pyb::object& margin) {
    DeclutterCall call;
    call.candidates = declutter_candidates_argument(candidates);
    call.gap_tolerance = double_argument(gap_tolerance, "gap_tolerance");
    // None leaves the optional empty, which the solver can tell apart from an explicit budget of
    // 0.
    if (!node_budget.is_none()) call.node_budget = u64_argument(node_budget, "node_budget");
    call.margin = float_argument(margin, "margin");
    return call;
}

pyb::tuple run_declutter(const DeclutterCall& call) {
    // Tolerance and margin are tested before the solve starts, so a bad value costs no search
    // time.
    if (const auto problem = qv::text::labels::declutter_argument_error(call.gap_tolerance, call.margin))
        raise_exception(PyExc_ValueError, *problem);
    auto solved = qv::text::labels::declutter_optimal(call.candidates, call.gap_tolerance, call.node_budget, call.margin);
    // Must come before the value is taken out on the next line, which is valid only for a
    // successful result.
    if (!solved) raise_exception(PyExc_ValueError, solved.error().message());
    qv::text::labels::DeclutterResult result = std::move(solved).value();
    pyb::list placements;
    for (const auto& [label, index] : result.placements) placements.append(pyb::make_tuple(label, index));
    // The cast needs LabelRationale to be registered with pybind11 already, otherwise it throws.
    // Moving the records leaves result.gap untouched for the next line.
    pyb::object rationale = pyb::cast(PyLabelRationale{std::move(result.records)});
    return pyb::make_tuple(placements, result.gap, rationale);
}

pyb::tuple declutter_optimal_py(const pyb::object& candidates, const pyb::object& gap_tolerance,
                                const pyb::object& node_budget, const pyb::object& margin) {
    return run_declutter(declutter_call(candidates, gap_tolerance, node_budget, margin));
}

// Converts the shared arguments before the algorithm name, so a bad candidate is reported ahead of
// an unknown algorithm.
pyb::tuple declutter_py(const pyb::object& candidates, const pyb::object& algorithm, const pyb::object& gap_tolerance,
                        const pyb::object& node_budget, const pyb::object& margin) {
    const DeclutterCall call = declutter_call(candidates, gap_tolerance, node_budget, margin);
    const std::string name = text_argument(algorithm, "algorithm");
    // The comparison is exact: "Optimal" is refused.
    if (name != "optimal")
        raise_exception(PyExc_ValueError, "unsupported typed declutter algorithm " + foundation::util::message_quoted(name));
    return run_declutter(call);
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

// The parameter text and the pyb::arg defaults state the same values separately, so a change to
// one has to be repeated in the other, and in both functions if they are to stay interchangeable.
void contribute_declutter(BindingCatalog& catalog) {
    catalog.add_class("LabelRationale", &label_rationale_type);
    add_documented_function(catalog, "declutter",
                            "candidates, algorithm=\"optimal\", gap_tolerance=0.02, node_budget=None, margin=0.0",
                            kGenericDoc, &declutter_py, pyb::arg("candidates"),
                            pyb::arg("algorithm") = "optimal", pyb::arg("gap_tolerance") = 0.02,
                            pyb::arg("node_budget") = pyb::none(), pyb::arg("margin") = 0.0);
    add_documented_function(catalog, "declutter_optimal", "candidates, gap_tolerance=0.02, node_budget=None, margin=0.0",
                            kOptimalDoc, &declutter_optimal_py, pyb::arg("candidates"),
                            pyb::arg("gap_tolerance") = 0.02, pyb::arg("node_budget") = pyb::none(),
                            pyb::arg("margin") = 0.0);
}

}  // namespace qv::py::text
