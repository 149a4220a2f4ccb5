#include "py/terrain/material_vt_methods.hpp"

#include <array>
#include <string>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "terrain/material_vt/owner.hpp"
#include "repro/provenance/contributing_tile.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::terrain {
namespace {

namespace pyb = pybind11;
using qv::terrain::material_vt::TileKey;
using qv::terrain::renderer::TerrainRenderer;

constexpr std::array<float, 4> kDefaultFallback{0.5f, 0.5f, 0.5f, 1.0f};

void raise_runtime(const Error& error, const std::string& prefix = {}) {
    raise_exception(PyExc_RuntimeError, prefix + error.message());
}

pyb::list key_tuples(const std::vector<TileKey>& keys) {
    pyb::list out;
    for (const TileKey& k : keys) out.append(pyb::make_tuple(k.family_slot, k.material_index, k.mip_level, k.x, k.y));
    return out;
}

pyb::list provenance_dicts(const std::vector<repro::provenance::ContributingTile>& tiles) {
    pyb::list out;
    for (const auto& t : tiles) {
        pyb::dict d;
        d["family"] = std::string(repro::provenance::family_name(t.family_slot));
        d["family_slot"] = t.family_slot;
        d["source_id"] = t.source_id;
        d["tile_x"] = t.tile_x;
        d["tile_y"] = t.tile_y;
        d["mip_level"] = t.mip_level;
        d["content_hash"] = foundation::crypto::to_hex(t.content_hash);
        out.append(std::move(d));
    }
    return out;
}

// Exactly `size` unsigned 32-bit integers.
std::vector<std::uint32_t> u32_tuple(const pyb::object& value, const char* name, std::size_t size) {
    const std::vector<pyb::object> items = sequence_argument(value, name);
    if (items.size() != size)
        raise_exception(PyExc_TypeError, std::string(name) + " must hold " + std::to_string(size) + " integers");
    std::vector<std::uint32_t> out;
    for (const pyb::object& item : items) out.push_back(u32_argument(item, name));
    return out;
}

std::vector<std::uint8_t> image_bytes(const pyb::object& image) {
    if (pyb::isinstance<pyb::bytes>(image) || pyb::isinstance<pyb::bytearray>(image))
        return bytes_argument(image, "image_or_pyramid");
    if (!pyb::hasattr(image, "tobytes")) {
        if (pyb::isinstance<pyb::sequence>(image) && !pyb::isinstance<pyb::str>(image))
            return u8_list_argument(image, "image_or_pyramid");
        raise_exception(PyExc_TypeError, "image_or_pyramid must be bytes or numpy array");
    }
    return bytes_argument(image.attr("tobytes")(), "image_or_pyramid");
}

std::array<float, 4> fallback_argument(const pyb::object& value) {
    if (value.is_none()) return kDefaultFallback;
    const std::vector<float> floats = float_list_argument(value, "fallback_color");
    if (floats.size() < 4) return kDefaultFallback;
    return {floats[0], floats[1], floats[2], floats[3]};
}

void register_source(TerrainRenderer& r, const pyb::object& material_index, const pyb::object& family,
                     const pyb::object& image, const pyb::object& virtual_size_px, const pyb::object& fallback_color) {
    const std::uint32_t material = u32_argument(material_index, "material_index");
    const std::string family_name = text_argument(family, "family");
    const std::vector<std::uint32_t> size = u32_tuple(virtual_size_px, "virtual_size_px", 2);
    const std::uint32_t w = size[0], h = size[1];
    const std::array<float, 4> fallback = fallback_argument(fallback_color);
    const std::vector<std::uint8_t> bytes = image_bytes(image);
    const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
    const Result<void> done = locked->register_source(material, family_name, bytes, w, h, fallback);
    if (!done) raise_runtime(done.error());
}

std::vector<TileKey> keys_argument(const pyb::object& feedback) {
    if (pyb::isinstance<pyb::str>(feedback)) raise_exception(PyExc_TypeError, "Can't extract `str` to `Vec`");
    std::vector<TileKey> keys;
    for (const pyb::object& item : sequence_argument(feedback, "feedback")) {
        const std::vector<std::uint32_t> v = u32_tuple(item, "feedback", 5);
        keys.push_back(TileKey{v[0], v[1], v[3], v[4], v[2]});
    }
    return keys;
}

std::vector<qv::terrain::material_vt::ScheduleEntry> schedule_argument(const pyb::object& schedule) {
    std::vector<qv::terrain::material_vt::ScheduleEntry> entries;
    for (const pyb::object& item : sequence_argument(schedule, "schedule")) {
        const std::vector<pyb::object> fields = sequence_argument(item, "schedule");
        if (fields.size() != 5) raise_exception(PyExc_TypeError, "schedule entries must be 5-tuples");
        entries.push_back({text_argument(fields[0], "schedule"), u32_argument(fields[1], "schedule"),
                           u32_argument(fields[2], "schedule"), u32_argument(fields[3], "schedule"),
                           u32_argument(fields[4], "schedule")});
    }
    return entries;
}

// The demand the provenance readers resolve: the pinned schedule, else
// the last feedback (none without a feedback buffer).
std::vector<TileKey> provenance_keys(const qv::terrain::material_vt::TerrainMaterialVT& vt) {
    if (vt.residency_schedule) return *vt.residency_schedule;
    if (!vt.runtime->has_feedback_buffer) return {};
    return vt.runtime->latest_feedback;
}

constexpr const char* kLatestFeedbackDoc =
    "read_latest_vt_shader_feedback(self)\n--\n\n"
    "Exact family-specific records emitted by the most recently staged GPU\nmaterial-VT feedback pass. CPU prefetch "
    "and test-seeded requests are\nintentionally excluded.";
constexpr const char* kRetainedDoc =
    "read_retained_vt_requests(self)\n--\n\n"
    "VAVADOVO win 6: the retained VT request set as\n`(family_slot, material_index, mip_level, tile_x, tile_y)` "
    "tuples.\n\nThe retention gate compares this SET across a forced not-ready feedback\nwindow; "
    "`get_material_vt_stats()[\"retained_requests\"]` only reports its\ncardinality, which cannot tell a preserved "
    "set from a silently swapped\none of the same size.";
constexpr const char* kContributingDoc =
    "read_contributing_tiles(self)\n--\n\n"
    "ZODIDUR: resident-tile provenance for unresolved shader demand in the\nlast rendered frame.\n\nBlocking drain "
    "of the VT feedback stream, resolved on the CPU to the\nresident mip each sampled texel actually landed on. "
    "Returns one dict\nper deduplicated tile: `{family, family_slot, source_id, tile_x,\ntile_y, mip_level, "
    "content_hash}` (hash hex-encoded). Empty when the\nterrain VT/feedback path is inactive or the latest frame had "
    "no\nunresolved desired pages.";
constexpr const char* kResolveDoc =
    "resolve_captured_vt_feedback_provenance(self, feedback)\n--\n\n"
    "Resolve a retained raw VT shader-feedback snapshot against currently\nresident pages, preserving "
    "`read_contributing_tiles()` last-frame\nsemantics. Feedback entries are `(family_slot, material_index,\n"
    "mip_level, tile_x, tile_y)`.";
constexpr const char* kNotReadyDoc =
    "force_vt_feedback_not_ready_for_test(self, not_ready_frames)\n--\n\n"
    "Test hook for the mandatory live feedback-retention acceptance gate.\nThe request is inserted into the active "
    "renderer VT runtime, held while\nfeedback is forced not-ready, then converges through the normal upload\npath "
    "after the requested number of frames.";
constexpr const char* kResidentDoc =
    "read_material_vt_resident_pages_for_test(self)\n--\n\n"
    "VIDOVEZ test seam: the exact resident material-VT page set after the\nlast render as `(family_slot, "
    "material_index, mip_level, tile_x,\ntile_y)` tuples, so a compiled-residency gate can assert set equality\n"
    "rather than the `resident_pages` count alone.";
constexpr const char* kScheduleDoc =
    "set_material_vt_residency_schedule_for_test(self, schedule)\n--\n\n"
    "ZODIDUR test seam: pin the exact ordered tile list the next physical\nrender pages in, bypassing camera-driven "
    "request collection. Each\nentry is ``(family, material_index, tile_x, tile_y, mip_level)``; an\nempty list "
    "renders with no resident tiles. Setting the schedule\nresets the VT runtime so the next render starts empty.";

}  // namespace

void add_material_vt_methods(pyb::class_<TerrainRenderer>& cls) {
    cls.def("register_material_vt_source", &register_source, pyb::arg("material_index"), pyb::arg("family"),
            pyb::arg("image_or_pyramid"), pyb::arg("virtual_size_px"), pyb::arg("fallback_color") = pyb::none(),
            "register_material_vt_source(self, material_index, family, image_or_pyramid, virtual_size_px, "
            "fallback_color)\n--\n\n");
    cls.def(
        "clear_material_vt_sources",
        [](TerrainRenderer& r) {
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            locked->clear_sources();
            locked.drop_gpu();
        },
        "clear_material_vt_sources(self)\n--\n\n");
    cls.def(
        "get_material_vt_stats",
        [](TerrainRenderer& r) {
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            pyb::dict out;
            for (const auto& [name, value] : locked->get_stats()) out[pyb::str(name)] = value;
            return out;
        },
        "get_material_vt_stats(self)\n--\n\n");
    cls.def(
        "set_material_vt_residency_schedule_for_test",
        [](TerrainRenderer& r, const pyb::object& schedule) {
            const std::vector<qv::terrain::material_vt::ScheduleEntry> entries = schedule_argument(schedule);
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            const Result<void> done = locked->set_residency_schedule(entries);
            if (!done) raise_runtime(done.error());
            locked.drop_gpu();
        },
        pyb::arg("schedule"), kScheduleDoc);
    cls.def(
        "force_vt_feedback_not_ready_for_test",
        [](TerrainRenderer& r, const pyb::object& frames) {
            const std::uint32_t n = u32_argument(frames, "not_ready_frames");
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            const Result<void> done = locked->force_feedback_not_ready(n);
            if (!done) raise_runtime(done.error());
        },
        pyb::arg("not_ready_frames"), kNotReadyDoc);
    cls.def(
        "read_retained_vt_requests",
        [](TerrainRenderer& r) {
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            return key_tuples(locked->retained_requests());
        },
        kRetainedDoc);
    cls.def(
        "read_material_vt_resident_pages_for_test",
        [](TerrainRenderer& r) {
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            return key_tuples(locked->resident_pages());
        },
        kResidentDoc);
    cls.def(
        "read_latest_vt_shader_feedback",
        [](TerrainRenderer& r) {
            const Result<void> drained = r.drain_material_vt_feedback();
            if (!drained) raise_runtime(drained.error(), "Failed to read material VT shader feedback: ");
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            const auto& rt = locked->runtime;
            return key_tuples(rt ? rt->latest_feedback : std::vector<TileKey>{});
        },
        kLatestFeedbackDoc);
}

void add_material_vt_provenance_methods(pyb::class_<TerrainRenderer>& cls) {
    cls.def(
        "read_contributing_tiles",
        [](TerrainRenderer& r) {
            const Result<void> drained = r.drain_material_vt_feedback();
            if (!drained) raise_runtime(drained.error(), "Failed to read contributing tiles: ");
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            const qv::terrain::material_vt::TerrainMaterialVT& vt = *locked;
            if (!vt.runtime) return pyb::list();
            // A bitmask stream that overflowed lost pages: the capture is not whole.
            if (vt.runtime->has_feedback_buffer && vt.runtime->staged_feedback_bitset && vt.runtime->feedback_overflow != 0)
                raise_exception(PyExc_RuntimeError,
                                "Failed to read contributing tiles: terrain VT provenance feedback overflowed by " +
                                    std::to_string(vt.runtime->feedback_overflow) + " samples; capture is incomplete");
            return provenance_dicts(vt.runtime->resolve_feedback_keys_to_tiles(provenance_keys(vt)));
        },
        kContributingDoc);
    cls.def(
        "resolve_captured_vt_feedback_provenance",
        [](TerrainRenderer& r, const pyb::object& feedback) {
            const std::vector<TileKey> keys = keys_argument(feedback);
            const qv::terrain::renderer::LockedMaterialVt locked(r.scene());
            const qv::terrain::material_vt::TerrainMaterialVT& vt = *locked;
            if (!vt.runtime) return pyb::list();
            return provenance_dicts(vt.runtime->resolve_feedback_keys_to_tiles(keys));
        },
        pyb::arg("feedback"), kResolveDoc);
}

}  // namespace qv::py::terrain
