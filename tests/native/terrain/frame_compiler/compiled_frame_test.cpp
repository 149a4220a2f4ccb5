#include <gtest/gtest.h>

#include "terrain/frame_compiler/support.hpp"
#include <nlohmann/json.hpp>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/frame_compiler/frame_seed.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::terrain::frame_compiler {
namespace {

using testing::parsed;

constexpr const char* kEmptyArrayHash = "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945";

// A scene using every interpreted member, plus one that is only carried.
Json full_scene() {
    return parsed(R"({"title":"valley","label_fade_frames":4,
        "labels":[{"layer_id":"peaks","label_id":"k2","visible":true,"appearance_frame":1,"payload":{"h":8611}},
                  {"layer_id":"lakes","label_id":"l1","visible":true}],
        "clipmap":{"ring_count":3,"morph_range":0.25,"terrain_span":1000,"camera_distance":900},
        "virtual_texture":{"virtual_size_px":[1024,1024],"tile_size":256,"max_mip_levels":4,
            "render_size":[512,512],"terrain_span":1000,"camera_mode":"orbit","camera_target":[0,0,0],
            "camera_distance":500,"fov_deg":45,"sources":[{"family_slot":0,"material_index":1}]}})");
}

std::string compiled_text(std::uint64_t frame = 3, std::uint64_t seed = 42, std::uint32_t samples = 16) {
    const Json payload = CompiledFrame::build_payload(frame, seed, samples, parsed(R"({"fov":45.0})"), full_scene()).value();
    return canonical_json_string(payload).value();
}

std::string from_canonical_error(std::string_view text) {
    auto frame = CompiledFrame::from_canonical(text);
    return frame.ok() ? std::string("(accepted)") : frame.error().full_text();
}

// Replaces the first occurrence of `from` in the text.
std::string edited(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(FrameSeed, TwoSplitMixSteps) {
    // Reference values from an independent SplitMix64 (whose first output
    // from state 0 is 0xE220A8397B1DCDAF, the inner step of frame_seed(0, 0)).
    EXPECT_EQ(frame_seed(0, 0), 0x48218226FF3CD4BFull);
    EXPECT_EQ(frame_seed(42, 3), 0x7C816738C12903B2ull);
    EXPECT_EQ(frame_seed(~0ull, ~0ull), 0x2DFE1AA565B7FF81ull);
}

TEST(BuildPayload, EmptySceneGivesEmptySectionsHashedAsEmptyArrays) {
    const Json payload = CompiledFrame::build_payload(0, 1, 1, Json::object(), Json::object()).value();
    for (const char* section : {"labels", "lod", "residency"}) EXPECT_EQ(payload[section], Json::array());
    for (const char* hash : {"label_set_hash", "lod_hash", "residency_hash"}) EXPECT_EQ(payload[hash], kEmptyArrayHash);
    EXPECT_EQ(payload["engine_revision"], "1.44.0+unknown");
    EXPECT_EQ(payload["frame_seed"], frame_seed(1, 0));
    EXPECT_EQ(payload.size(), 16u);
    const std::string text = canonical_json_string(payload).value();
    EXPECT_EQ(text.rfind(R"({"base_seed":1,"camera":{},"camera_hash":"44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a",)", 0), 0u);
    const std::string tail = R"("schema":"quarvex.vidovez.compiled_frame/1"})";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(BuildPayload, SameInputsGiveTheSameText) {
    EXPECT_EQ(compiled_text(), compiled_text());
    EXPECT_NE(compiled_text(3), compiled_text(4));
}

TEST(BuildPayload, SceneHashSeesIntegerVersusDoubleButNotMemberOrder) {
    const auto scene_hash = [](std::string_view scene) {
        return CompiledFrame::build_payload(0, 0, 1, Json::object(), parsed(scene)).value()["scene_hash"];
    };
    EXPECT_NE(scene_hash(R"({"a":1})"), scene_hash(R"({"a":1.0})"));
    EXPECT_EQ(scene_hash(R"({"a":1,"b":[2]})"), scene_hash(R"({"b":[2],"a":1})"));
}

TEST(BuildPayload, TopLevelChecksInOrder) {
    const auto error = [](std::uint32_t samples, const Json& camera, const Json& scene) {
        return CompiledFrame::build_payload(0, 0, samples, camera, scene).error().message();
    };
    EXPECT_EQ(error(0, Json::array(), Json::array()), "samples must be at least 1");
    EXPECT_EQ(error(1, Json::array(), Json::object()), "camera_json must be an object");
    EXPECT_EQ(error(1, Json::object(), Json::array()), "scene_json must be an object");
    EXPECT_EQ(error(1, Json{{"x", std::nan("")}}, Json::object()), "non-finite number in canonical JSON");
    EXPECT_EQ(error(1, Json::object(), parsed(R"({"labels":7})")), "scene.labels must be an array");
}

TEST(FromCanonical, AcceptsWhatTheWriterProducesByteForByte) {
    const std::string text = compiled_text();
    const CompiledFrame frame = CompiledFrame::from_canonical(text).value();
    EXPECT_EQ(frame.canonical_text(), text);
    EXPECT_EQ(frame.state().frame_index, 3u);
    EXPECT_EQ(frame.state().base_seed, 42u);
    EXPECT_EQ(frame.state().frame_seed, frame_seed(42, 3));
    EXPECT_EQ(frame.state().samples, 16u);
    ASSERT_EQ(frame.state().lod.size(), 3u);
    EXPECT_FLOAT_EQ(frame.state().lod[0].second, 0.6f);
    EXPECT_EQ(frame.state().residency.size(), 5u);  // 4 tiles at level 1 of 2 x 2, one at level 2
    ASSERT_EQ(frame.labels().labels.size(), 2u);
    EXPECT_EQ(frame.labels().labels[0].layer_id, "lakes");
    EXPECT_EQ(frame.labels().labels[1].alpha, 0.75);
    EXPECT_EQ(frame.labels().hash, frame.payload_string("label_set_hash").value());
    EXPECT_EQ(frame.payload_string("title").error().message(), "compiled frame missing 'title'");
    EXPECT_EQ(frame.payload_string("frame_index").error().message(), "compiled frame missing 'frame_index'");

    const CompiledFrame compiled =
        CompiledFrame::compile(3, 42, 16, parsed(R"({"fov":45.0})"), full_scene()).value();
    EXPECT_EQ(compiled.canonical_text(), text);
}

TEST(FromCanonical, RefusesEveryEditedText) {
    const std::string text = compiled_text();
    const std::string revalidation = "compiled frame payload failed canonical/hash revalidation";
    EXPECT_EQ(from_canonical_error(edited(text, "\"samples\":", "\"samples\": ")), revalidation);
    EXPECT_EQ(from_canonical_error(" " + text), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"scene_hash\":\"", "\"scene_hash\":\"0")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"lod_hash\":\"", "\"lod_hash\":\"f")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"morph\":0.6", "\"morph\":0.5")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"alpha\":0.75", "\"alpha\":0.5")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "1.44.0+unknown", "1.45.0+unknown")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, ",\"residency\":[", ",\"residency\":[],\"x\":[")), revalidation);
    // A member given twice reads as one, so the text is not what the writer wrote.
    EXPECT_EQ(from_canonical_error(edited(text, "{\"base_seed\":42,", "{\"base_seed\":42,\"base_seed\":42,")),
              revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"samples\":16", "\"samples\":4294967312")), revalidation);
    EXPECT_EQ(from_canonical_error(edited(text, "\"samples\":16", "\"samples\":0")), "samples must be at least 1");
}

TEST(FromCanonical, LabelSetHashIsCheckedAfterRebuilding) {
    const std::string text = compiled_text();
    const std::string error = from_canonical_error(edited(text, "\"label_set_hash\":\"", "\"label_set_hash\":\"0"));
    EXPECT_EQ(error, "compiled frame payload failed canonical/hash revalidation");
}

TEST(FromCanonical, StructuralFaults) {
    const std::string text = compiled_text();
    const std::string seed_text = "\"frame_seed\":" + std::to_string(frame_seed(42, 3));
    const std::pair<std::string, std::string> cases[] = {
        {edited(text, seed_text, "\"frame_seed\":7"), "compiled frame_seed does not match base_seed/frame_index"},
        {"[1]", "compiled frame payload must be an object"},
        {edited(text, "compiled_frame/1", "compiled_frame/2"),
         "unsupported compiled frame schema 'quarvex.vidovez.compiled_frame/2'"},
        {edited(text, "\"quarvex.vidovez.compiled_frame/1\"", "1"), "compiled frame schema must be a string"},
        {edited(text, "\"schema\":", "\"schemes\":"), "compiled frame missing field 'schema'"},
        {edited(text, "\"frame_index\":3", "\"frame_index\":3.0"),
         "compiled frame field 'frame_index' must be a non-negative integer"},
        {edited(text, "\"samples\":16", "\"samples\":-16"),
         "compiled frame field 'samples' must be a non-negative integer"},
        {edited(text, ",\"residency\":[", ",\"residency\":{},\"residency_old\":["), "residency must be an array"},
        {edited(text, ",\"residency\":[", ",\"residency\":[7,"), "residency[0] must be an object"},
        {edited(text, ",\"lod\":[", ",\"lod\":7,\"lod2\":["), "lod must be an array"},
        {edited(text, "\"morph\":0.6,", ""), "compiled frame missing field 'morph'"},
        {edited(text, "\"camera\":", "\"kamera\":"), "compiled frame missing field 'camera'"},
        {"{", ""},
    };
    for (const auto& [bad, message] : cases) {
        if (message.empty()) {
            EXPECT_EQ(from_canonical_error(bad).rfind("compiled frame JSON parse failed: ", 0), 0u);
        } else {
            EXPECT_EQ(from_canonical_error(bad), message) << bad;
        }
    }
}

TEST(FromCanonical, MissingResidencyPassesTheStateButNotTheRebuild) {
    const std::string text = compiled_text();
    const auto start = text.find(",\"residency\":[");
    const auto end = text.find("],\"residency_hash\"");
    ASSERT_NE(end, std::string::npos);
    const std::string without = text.substr(0, start) + text.substr(end + 1);
    const Json payload = parse_json_text(without).value();
    EXPECT_TRUE(parse_state(payload).value().residency.empty());
    EXPECT_EQ(from_canonical_error(without), "compiled frame payload failed canonical/hash revalidation");
}

TEST(FrozenLabelSetReading, ChecksTheHashAndTheRecords) {
    Json payload = CompiledFrame::build_payload(0, 0, 1, Json::object(), full_scene()).value();
    EXPECT_EQ(parse_frozen_label_set(payload).value().labels.size(), 2u);
    Json wrong_hash = payload;
    wrong_hash["label_set_hash"] = kEmptyArrayHash;
    EXPECT_EQ(parse_frozen_label_set(wrong_hash).error().message(),
              "label_set_hash does not match the canonical label set");
    Json number_hash = payload;
    number_hash["label_set_hash"] = 5;
    EXPECT_EQ(parse_frozen_label_set(number_hash).error().message(), "label_set_hash must be a string");
    Json bad_alpha = payload;
    bad_alpha["labels"][1]["alpha"] = "1";
    EXPECT_EQ(parse_frozen_label_set(bad_alpha).error().message(),
              "compiled frame field 'labels.alpha' must be a number");
    Json bad_visible = payload;
    bad_visible["labels"][0]["visible"] = 1;
    EXPECT_EQ(parse_frozen_label_set(bad_visible).error().message(), "labels[0].visible must be a bool");
    Json bad_start = payload;
    bad_start["labels"][1]["appearance_frame"] = -1;
    EXPECT_EQ(parse_frozen_label_set(bad_start).error().message(),
              "labels[1].appearance_frame must be null or integer");
    payload.erase("labels");
    EXPECT_EQ(parse_frozen_label_set(payload).error().message(), "compiled frame missing field 'labels'");
}

// {"a":{"a":...1...}} nesting `depth` objects; level k opens at byte 5(k-1).
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(depth, '}');
}

TEST(DeepTexts, AreRefusedBeforeParsingByEveryRoute) {
    const std::string deep_arrays = std::string(20000, '[') + std::string(20000, ']');
    const auto compile_error = [](std::string_view camera, std::string_view scene) {
        auto frame = CompiledFrame::compile_texts(0, 0, 1, camera, scene);
        return frame.ok() ? std::string("(accepted)") : frame.error().full_text();
    };
    struct Case {
        const char* route;
        std::string error;
        std::string expected;
    };
    // The camera and the scene sit one level down in the frame, so their
    // 512th level is already one too many.
    const Case cases[] = {
        {"scene", compile_error("{}", nested_objects(20000)),
         "scene_json parse failed: JSON nesting deeper than 512 levels at byte 2555"},
        {"camera", compile_error(nested_objects(20000), "{}"),
         "camera_json parse failed: JSON nesting deeper than 512 levels at byte 2555"},
        {"frame text", from_canonical_error(deep_arrays),
         "compiled frame JSON parse failed: JSON nesting deeper than 512 levels at byte 512"},
        {"frame text, objects", from_canonical_error(nested_objects(513)),
         "compiled frame JSON parse failed: JSON nesting deeper than 512 levels at byte 2560"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, c.expected) << c.route;
}

TEST(DeepTexts, AFrameCompiledAtTheLimitReadsBack) {
    auto frame = CompiledFrame::compile_texts(0, 7, 1, "{}", nested_objects(511));
    ASSERT_TRUE(frame.ok()) << frame.error().full_text();
    const std::string text = frame->canonical_text();
    EXPECT_NE(text.find(nested_objects(511)), std::string::npos) << "the scene is kept whole";
    const auto again = CompiledFrame::from_canonical(text);
    ASSERT_TRUE(again.ok()) << again.error().full_text();
    EXPECT_EQ(again->canonical_text(), text);
    EXPECT_FALSE(CompiledFrame::compile_texts(0, 7, 1, "{}", nested_objects(512)).ok());
}

TEST(PayloadBooking, HoldsTheTextBytesWhileTheFrameLives) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::string text = compiled_text();
    const std::uint64_t before = registry.get_metrics().host_visible_bytes;
    {
        const CompiledFrame frame = CompiledFrame::from_canonical(text).value();
        EXPECT_EQ(registry.get_metrics().host_visible_bytes, before + text.size());
        EXPECT_EQ(frame.booking().size(), text.size());
        EXPECT_TRUE(frame.booking().host_visible());
    }
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
    // A refused frame books nothing.
    EXPECT_FALSE(CompiledFrame::from_canonical(" " + text).ok());
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, before);
}

TEST(PayloadBooking, BudgetPolicyDecidesAnOverrun) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const std::uint64_t current = registry.get_metrics().host_visible_bytes;
    const std::uint64_t request = foundation::memory::kHostVisibleLimitBytes - current + 1;
    const auto refused = tracked_payload_handle(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Memory budget exceeded: current " + std::to_string(current) +
                                             " bytes + requested " + std::to_string(request) +
                                             " bytes would exceed limit of 536870912 bytes");
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, current);

    registry.set_policy(foundation::memory::BudgetPolicy::Warn);
    {
        auto booked = tracked_payload_handle(request);
        registry.set_policy(foundation::memory::BudgetPolicy::Enforce);
        ASSERT_TRUE(booked.ok());
        EXPECT_EQ(registry.get_metrics().host_visible_bytes, current + request);
    }
    EXPECT_EQ(registry.get_metrics().host_visible_bytes, current);
}

TEST(PixelRecord, BindsPixelsToTheFrame) {
    const CompiledFrame frame = CompiledFrame::from_canonical(compiled_text()).value();
    const std::string record = pixel_provenance_record(frame, std::string(24, '\0')).value();
    const Json parsed_record = parse_json_text(record).value();
    EXPECT_EQ(parsed_record.size(), 12u);
    EXPECT_EQ(parsed_record["pixel_hash"], "9d908ecfb6b256def8b49a7c504e6c889c4b0e41fe6ce3e01863dd7b61a20aa0");
    EXPECT_EQ(parsed_record["compiled_frame"], frame.payload());
    EXPECT_EQ(parsed_record["frame_seed"], frame.payload()["frame_seed"]);
    EXPECT_EQ(canonical_json_string(parsed_record).value(), record);
}

}  // namespace
}  // namespace qv::terrain::frame_compiler
