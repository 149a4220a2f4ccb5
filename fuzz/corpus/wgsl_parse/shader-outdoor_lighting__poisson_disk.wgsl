// The Poisson disk the shadow filters spread their samples over, the one
// table every shadow-sampling program takes it from, and the test for a
// sample that still lies on the map.

// The filters' sample points; the blocker search uses the first twelve.
fn poisson_point(index: u32) -> vec2<f32> {
    var disk = array<vec2<f32>, 16>(
        vec2<f32>(-0.94201624, -0.39906216), vec2<f32>(0.94558609, -0.76890725),
        vec2<f32>(-0.094184101, -0.92938870), vec2<f32>(0.34495938, 0.29387760),
        vec2<f32>(-0.91588581, 0.45771432), vec2<f32>(-0.81544232, -0.87912464),
        vec2<f32>(-0.38277543, 0.27676845), vec2<f32>(0.97484398, 0.75648379),
        vec2<f32>(0.44323325, -0.97511554), vec2<f32>(0.53742981, -0.47373420),
        vec2<f32>(-0.26496911, -0.41893023), vec2<f32>(0.79197514, 0.19090188),
        vec2<f32>(-0.24188840, 0.99706507), vec2<f32>(-0.81409955, 0.91437590),
        vec2<f32>(0.19984126, 0.78641367), vec2<f32>(0.14383161, -0.14100790));
    return disk[index];
}

// Whether a map position lies on the map, its edges included.
fn inside_unit_square(position: vec2<f32>) -> bool {
    return all(position >= vec2<f32>(0.0)) && all(position <= vec2<f32>(1.0));
}
