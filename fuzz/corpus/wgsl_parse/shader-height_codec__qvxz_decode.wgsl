// Decodes pages of a QVXZ height container: one workgroup of 64 invocations
// per page. Two invocations undo the two interleaved rANS lanes, one parses
// the token stream (all 64 for a direct-token stream), and all of them
// rebuild the lattice values and write the heights. The arithmetic is the CPU
// decoder's, bit for bit; where the CPU decoder would stop with a message,
// this sets a bit of the page's status word and leaves the page unwritten.

const DESC_STRIDE: u32 = 40u;
const SCALE_MASK: u32 = 4095u;
const SCALE_BITS: u32 = 12u;
const RANS_L: u32 = 8388608u;
const INVALID_Q_BITS: u32 = 0x80000000u;
const NODATA_BITS: u32 = 0x7fc00000u;
const MAX_PAGE_DIAGONALS: u32 = 127u;
const PREVIOUS_LOD_LIMIT: i32 = 536870912;  // 2^29

const STATUS_LANE_DRY: u32 = 1u;
const STATUS_ZERO_FREQUENCY: u32 = 2u;
const STATUS_LANE_UNFINISHED: u32 = 4u;
const STATUS_TOKENS: u32 = 8u;
const STATUS_NON_FINITE_RAW: u32 = 16u;
const STATUS_OVERFLOW: u32 = 32u;
const STATUS_PREVIOUS_LOD_RANGE: u32 = 64u;
const STATUS_FAST_PATH: u32 = 128u;

@group(0) @binding(0) var<storage, read> compressed: array<u32>;
@group(0) @binding(1) var<storage, read> descriptors: array<u32>;
@group(0) @binding(2) var<storage, read> tables: array<u32>;
@group(0) @binding(3) var<storage, read_write> byte_scratch: array<u32>;
@group(0) @binding(4) var<storage, read_write> q_scratch: array<i32>;
@group(0) @binding(5) var<storage, read_write> value_bits: array<u32>;
@group(0) @binding(6) var<storage, read_write> output_bits: array<u32>;
@group(0) @binding(7) var<storage, read_write> status: array<atomic<u32>>;
@group(0) @binding(8) var atlas: texture_storage_2d<r32float, write>;

// The page's lattice values, row-major; raw and nodata samples hold
// INVALID_Q so that they never serve as a neighbour.
var<workgroup> work_q: array<i32, 4096>;

fn invalid_q() -> i32 {
    return bitcast<i32>(INVALID_Q_BITS);
}

fn desc(page: u32, word: u32) -> u32 {
    return descriptors[page * DESC_STRIDE + word];
}

fn fail(page: u32, bit: u32) {
    atomicOr(&status[page], bit);
}

fn page_ok(page: u32) -> bool {
    return atomicLoad(&status[page]) == 0u;
}

// Separates phases that hand data over through storage buffers.
fn storage_and_workgroup_barrier() {
    storageBarrier();
    workgroupBarrier();
}

fn unzigzag(t: u32) -> i32 {
    return bitcast<i32>((t >> 1u) ^ (0u - (t & 1u)));
}

// Exact 64-bit sums of i32 values, as (high, low) words, so that overflow
// is detected exactly without 64-bit integers.
struct Wide {
    hi: u32,
    lo: u32,
}

fn wide(v: i32) -> Wide {
    return Wide(select(0u, 0xffffffffu, v < 0), bitcast<u32>(v));
}

fn wide_add(a: Wide, b: Wide) -> Wide {
    let lo = a.lo + b.lo;
    let carry = select(0u, 1u, lo < a.lo);
    return Wide(a.hi + b.hi + carry, lo);
}

fn wide_neg(a: Wide) -> Wide {
    return wide_add(Wide(~a.hi, ~a.lo), Wide(0u, 1u));
}

fn wide_fits_i32(a: Wide) -> bool {
    return a.hi == select(0u, 0xffffffffu, (a.lo & 0x80000000u) != 0u);
}

// a + b, or 0 with the overflow bit set.
fn checked_add(page: u32, a: i32, b: i32) -> i32 {
    let s = wide_add(wide(a), wide(b));
    if (!wide_fits_i32(s)) {
        fail(page, STATUS_OVERFLOW);
        return 0;
    }
    return bitcast<i32>(s.lo);
}

// A residual times its layer's scale, or 0 with the overflow bit set. A
// scaled residual whose zigzag form is an escape code (2^31 − 1 or −2^31)
// is one the CPU decoder reads as an escape, so it is refused here rather
// than decoded differently.
fn scaled_residual(page: u32, r: i32, scale: i32) -> i32 {
    let s = scale;
    var ok = true;
    if (r > 0) {
        ok = r <= 2147483647 / s;
    } else if (r < 0) {
        ok = r >= invalid_q() / s;
    }
    let v = r * s;
    if (!ok || v == 2147483647 || v == invalid_q()) {
        fail(page, STATUS_OVERFLOW);
        return 0;
    }
    return v;
}

fn lorenzo_prediction(x: u32, y: u32, width: u32) -> i32 {
    let i = y * width + x;
    let has_l = x > 0u && work_q[i - 1u] != invalid_q();
    let has_u = y > 0u && work_q[i - width] != invalid_q();
    if (has_l) {
        let l = work_q[i - 1u];
        if (has_u && work_q[i - width - 1u] != invalid_q()) {
            let u = work_q[i - width];
            let ul = work_q[i - width - 1u];
            let p = wide_add(wide_add(wide(l), wide(u)), wide_neg(wide(ul)));
            return select(0, bitcast<i32>(p.lo), wide_fits_i32(p));
        }
        return l;
    }
    if (has_u) {
        return work_q[i - width];
    }
    return 0;
}

// One rANS lane of layer `base_word` (15 or 24), run by invocation `lane`.
fn decode_rans_lane(page: u32, base_word: u32, lane: u32) {
    let decoded_length = desc(page, base_word);
    var state = desc(page, base_word + 1u + lane);
    let lane_offset = desc(page, base_word + 3u + 2u * lane);
    let lane_length = desc(page, base_word + 4u + 2u * lane);
    let table = desc(page, base_word + 7u);
    let scratch = desc(page, base_word + 8u);
    var read = 0u;
    for (var index = lane; index < decoded_length; index = index + 2u) {
        let slot = state & SCALE_MASK;
        let symbol = tables[table + slot];
        let f = tables[table + 4096u + symbol];
        let c = tables[table + 4352u + symbol];
        if (f == 0u) {
            fail(page, STATUS_ZERO_FREQUENCY);
            return;
        }
        state = f * (state >> SCALE_BITS) + slot - c;
        while (state < RANS_L) {
            if (read >= lane_length) {
                fail(page, STATUS_LANE_DRY);
                return;
            }
            state = (state << 8u) | (compressed[lane_offset + read] & 0xffu);
            read = read + 1u;
        }
        byte_scratch[scratch + index] = symbol;
    }
    if (read != lane_length || state != RANS_L) {
        fail(page, STATUS_LANE_UNFINISHED);
    }
}

struct Leb {
    value: u32,
    at: u32,
    ok: bool,
}

// One unsigned LEB128 number: at most five bytes, a fifth byte of at most
// 15, and no multi-byte number ending in a zero byte.
fn read_leb128(scratch: u32, length: u32, start: u32) -> Leb {
    var result = 0u;
    var at = start;
    for (var i = 0u; i < 5u; i = i + 1u) {
        if (at >= length) {
            return Leb(0u, at, false);
        }
        let b = byte_scratch[scratch + at];
        at = at + 1u;
        if (i == 4u && b > 15u) {
            return Leb(0u, at, false);
        }
        result = result | ((b & 0x7fu) << (7u * i));
        if ((b & 0x80u) == 0u) {
            if (i > 0u && b == 0u) {
                return Leb(0u, at, false);
            }
            return Leb(result, at, true);
        }
    }
    return Leb(0u, at, false);
}

fn store_token(i: u32, token: u32) {
    work_q[i] = unzigzag(token);
}

fn store_nodata(vb: u32, i: u32) {
    work_q[i] = invalid_q();
    value_bits[vb + i] = NODATA_BITS;
}

fn is_final_layer(page: u32, base_word: u32) -> bool {
    return base_word == 24u || desc(page, 7u) == 1u;
}

// The token stream of layer `base_word`, parsed by invocation 0.
fn parse_tokens(page: u32, base_word: u32) {
    let n = desc(page, 38u);
    let length = desc(page, base_word);
    let scratch = desc(page, base_word + 8u);
    let vb = desc(page, 35u);
    if (length == 0u || length > 5u * n) {
        fail(page, STATUS_TOKENS);
        return;
    }
    var at = 0u;
    var nodata = 0u;
    var run_left = 0u;
    var run_code = 0u;
    for (var i = 0u; i < n; i = i + 1u) {
        if (run_left > 0u) {
            run_left = run_left - 1u;
            if (run_code == 0u) {
                store_nodata(vb, i);
                nodata = nodata + 1u;
            } else {
                store_token(i, run_code - 1u);
            }
            continue;
        }
        let code = read_leb128(scratch, length, at);
        if (!code.ok) {
            fail(page, STATUS_TOKENS);
            return;
        }
        at = code.at;
        if (code.value == 0u) {
            store_nodata(vb, i);
            nodata = nodata + 1u;
        } else if (code.value == 1u) {
            if (length - at < 4u) {
                fail(page, STATUS_TOKENS);
                return;
            }
            let bits = byte_scratch[scratch + at] | (byte_scratch[scratch + at + 1u] << 8u) |
                       (byte_scratch[scratch + at + 2u] << 16u) | (byte_scratch[scratch + at + 3u] << 24u);
            at = at + 4u;
            if ((bits & 0x7f800000u) == 0x7f800000u) {
                fail(page, STATUS_NON_FINITE_RAW);
                return;
            }
            work_q[i] = invalid_q();
            value_bits[vb + i] = bits;
        } else if (code.value == 2u) {
            let r = read_leb128(scratch, length, at);
            if (!r.ok) {
                fail(page, STATUS_TOKENS);
                return;
            }
            let len = read_leb128(scratch, length, r.at);
            if (!len.ok) {
                fail(page, STATUS_TOKENS);
                return;
            }
            at = len.at;
            if (len.value < 4u || len.value > n - i || r.value >= 4294967294u) {
                fail(page, STATUS_TOKENS);
                return;
            }
            run_code = r.value;
            run_left = len.value - 1u;
            if (run_code == 0u) {
                store_nodata(vb, i);
                nodata = nodata + 1u;
            } else {
                store_token(i, run_code - 1u);
            }
        } else {
            store_token(i, code.value - 3u);
        }
    }
    if (at != length) {
        fail(page, STATUS_TOKENS);
        return;
    }
    if (is_final_layer(page, base_word) && nodata != desc(page, 39u)) {
        fail(page, STATUS_FAST_PATH);
    }
}

// A direct-token stream (one byte per sample, token + 3), parsed by all 64
// invocations.
fn parse_tokens_direct(page: u32, base_word: u32, lid: u32) {
    let n = desc(page, 38u);
    let length = desc(page, base_word);
    let scratch = desc(page, base_word + 8u);
    if (lid == 0u) {
        if (length != n) {
            fail(page, STATUS_FAST_PATH);
        }
        if (is_final_layer(page, base_word) && desc(page, 39u) != 0u) {
            fail(page, STATUS_FAST_PATH);
        }
    }
    for (var i = lid; i < min(n, length); i = i + 64u) {
        let b = byte_scratch[scratch + i];
        if (b < 3u || b > 127u) {
            fail(page, STATUS_FAST_PATH);
            work_q[i] = 0;
        } else {
            work_q[i] = unzigzag(b - 3u);
        }
    }
}

fn plane_or_zero(page: u32, predictor: u32, x: u32, y: u32) -> i32 {
    if (predictor == 1u) {
        // Wrapping arithmetic: the host admits only planes whose every value
        // over the page fits in i32, so the result is exact.
        let a = bitcast<i32>(desc(page, 12u));
        let b = bitcast<i32>(desc(page, 13u));
        let c = bitcast<i32>(desc(page, 14u));
        return a * i32(x) + b * i32(y) + c;
    }
    return 0;
}

// Predictors 1 (plane) and 3 (zero): every sample on its own.
fn reconstruct_independent(page: u32, lid: u32, predictor: u32) {
    let width = desc(page, 0u);
    let n = desc(page, 38u);
    let scale = bitcast<i32>(desc(page, 34u));
    if (predictor != 1u && predictor != 3u) {
        if (lid == 0u) {
            fail(page, STATUS_FAST_PATH);
        }
        return;
    }
    for (var i = lid; i < n; i = i + 64u) {
        let r = work_q[i];
        if (r != invalid_q()) {
            let p = plane_or_zero(page, predictor, i % width, i / width);
            work_q[i] = checked_add(page, p, scaled_residual(page, r, scale));
        }
    }
}

fn copy_base_to_scratch(page: u32, lid: u32) {
    let n = desc(page, 38u);
    let first = desc(page, 33u);
    for (var i = lid; i < n; i = i + 64u) {
        q_scratch[first + i] = work_q[i];
    }
}

// Lorenzo along anti-diagonals: each diagonal only reads the one before.
fn reconstruct_base(page: u32, lid: u32) {
    let ok = page_ok(page);
    let predictor = desc(page, 8u);
    let width = desc(page, 0u);
    let height = desc(page, 1u);
    let scale = bitcast<i32>(desc(page, 34u));
    for (var d = 0u; d < MAX_PAGE_DIAGONALS; d = d + 1u) {
        if (ok && predictor == 0u && d < width + height - 1u && lid <= d && lid < width && d - lid < height) {
            let x = lid;
            let y = d - lid;
            let i = y * width + x;
            let r = work_q[i];
            if (r != invalid_q()) {
                let p = lorenzo_prediction(x, y, width);
                work_q[i] = checked_add(page, p, scaled_residual(page, r, scale));
            }
        }
        workgroupBarrier();
    }
    if (ok && predictor != 0u) {
        reconstruct_independent(page, lid, predictor);
    }
    workgroupBarrier();
    if (ok) {
        copy_base_to_scratch(page, lid);
    }
    storage_and_workgroup_barrier();
}

// Lorenzo as a two-pass running sum, for pages without escapes whose
// predictions never fall back; both conditions are checked.
fn reconstruct_base_fast(page: u32, lid: u32) {
    let ok = page_ok(page);
    let predictor = desc(page, 8u);
    let width = desc(page, 0u);
    let height = desc(page, 1u);
    let scale = bitcast<i32>(desc(page, 34u));
    if (lid == 0u && ok && (desc(page, 37u) == 0u || (predictor != 0u && predictor != 1u && predictor != 3u))) {
        fail(page, STATUS_FAST_PATH);
    }
    if (ok && predictor == 0u && lid < height) {
        var sum = 0;
        for (var x = 0u; x < width; x = x + 1u) {
            let i = lid * width + x;
            var r = work_q[i];
            if (r == invalid_q()) {
                fail(page, STATUS_FAST_PATH);
                r = 0;
            }
            sum = checked_add(page, sum, scaled_residual(page, r, scale));
            work_q[i] = sum;
        }
    }
    workgroupBarrier();
    if (ok && predictor == 0u && lid < width) {
        var sum = 0;
        for (var y = 0u; y < height; y = y + 1u) {
            let i = y * width + lid;
            sum = checked_add(page, sum, work_q[i]);
            work_q[i] = sum;
        }
    }
    workgroupBarrier();
    // The running sums equal Lorenzo only where every prediction was
    // exact: a left + up − upper-left outside i32 is where the CPU decoder
    // predicts 0 instead.
    if (ok && predictor == 0u) {
        let n = desc(page, 38u);
        for (var i = lid; i < n; i = i + 64u) {
            let x = i % width;
            let y = i / width;
            if (x > 0u && y > 0u) {
                let p = wide_add(wide_add(wide(work_q[i - 1u]), wide(work_q[i - width])), wide_neg(wide(work_q[i - width - 1u])));
                if (!wide_fits_i32(p)) {
                    fail(page, STATUS_FAST_PATH);
                }
            }
        }
    }
    if (ok && predictor != 0u) {
        reconstruct_independent(page, lid, predictor);
    }
    workgroupBarrier();
    if (ok) {
        copy_base_to_scratch(page, lid);
    }
    storage_and_workgroup_barrier();
}

// The enhancement layer: residual plus four times the base value.
fn reconstruct_enhancement(page: u32, lid: u32) {
    let n = desc(page, 38u);
    let first = desc(page, 33u);
    let scale = bitcast<i32>(desc(page, 36u));
    for (var i = lid; i < n; i = i + 64u) {
        let r = work_q[i];
        if (r != invalid_q()) {
            let base = q_scratch[first + i];
            var p = 0;
            if (base != invalid_q()) {
                if (base < -PREVIOUS_LOD_LIMIT || base > PREVIOUS_LOD_LIMIT - 1) {
                    fail(page, STATUS_PREVIOUS_LOD_RANGE);
                } else {
                    p = 4 * base;
                }
            }
            work_q[i] = checked_add(page, p, scaled_residual(page, r, scale));
        }
    }
}

fn sample_bits(page: u32, i: u32) -> u32 {
    let q = work_q[i];
    if (q == invalid_q()) {
        return value_bits[desc(page, 35u) + i];
    }
    let step = bitcast<f32>(select(desc(page, 11u), desc(page, 10u), desc(page, 7u) == 0u));
    return bitcast<u32>(f32(q) * step);
}

fn write_to_buffer(page: u32, lid: u32) {
    let width = desc(page, 0u);
    let n = desc(page, 38u);
    let grid_width = desc(page, 2u);
    for (var i = lid; i < n; i = i + 64u) {
        let x = i % width;
        let y = i / width;
        output_bits[(desc(page, 4u) + y) * grid_width + desc(page, 3u) + x] = sample_bits(page, i);
    }
}

fn write_to_atlas(page: u32, lid: u32) {
    let width = desc(page, 0u);
    let n = desc(page, 38u);
    for (var i = lid; i < n; i = i + 64u) {
        let x = i % width;
        let y = i / width;
        let texel = vec2<u32>(desc(page, 5u) + desc(page, 3u) + x, desc(page, 6u) + desc(page, 4u) + y);
        textureStore(atlas, texel, vec4<f32>(bitcast<f32>(sample_bits(page, i)), 0.0, 0.0, 0.0));
    }
}

fn clear_work(lid: u32) {
    for (var i = lid; i < 4096u; i = i + 64u) {
        work_q[i] = invalid_q();
    }
}

// The base layer's lanes and tokens. `fast` selects the direct-token parser
// for pages that have one; it only steers work between barriers, which every
// invocation reaches alike.
fn decode_base_tokens(page: u32, lid: u32, fast: bool) {
    clear_work(lid);
    workgroupBarrier();
    if (lid < 2u) {
        decode_rans_lane(page, 15u, lid);
    }
    storage_and_workgroup_barrier();
    if (fast && desc(page, 37u) == 2u) {
        if (page_ok(page)) {
            parse_tokens_direct(page, 15u, lid);
        }
    } else if (lid == 0u && page_ok(page)) {
        parse_tokens(page, 15u);
    }
    storage_and_workgroup_barrier();
}

// The enhancement layer when the page is refined; true when the page
// decoded without a status bit.
fn decode_enhancement(page: u32, lid: u32, fast: bool) -> bool {
    let refined = desc(page, 7u) == 0u;
    if (refined && lid < 2u && page_ok(page)) {
        decode_rans_lane(page, 24u, lid);
    }
    storage_and_workgroup_barrier();
    if (refined) {
        if (fast && desc(page, 37u) == 2u) {
            if (page_ok(page)) {
                parse_tokens_direct(page, 24u, lid);
            }
        } else if (lid == 0u && page_ok(page)) {
            parse_tokens(page, 24u);
        }
    }
    storage_and_workgroup_barrier();
    if (refined && page_ok(page)) {
        reconstruct_enhancement(page, lid);
    }
    storage_and_workgroup_barrier();
    return page_ok(page);
}

fn decode_page(page: u32, lid: u32) -> bool {
    decode_base_tokens(page, lid, false);
    reconstruct_base(page, lid);
    return decode_enhancement(page, lid, false);
}

fn decode_page_fast(page: u32, lid: u32) -> bool {
    decode_base_tokens(page, lid, true);
    reconstruct_base_fast(page, lid);
    return decode_enhancement(page, lid, true);
}

@compute @workgroup_size(64, 1, 1)
fn decode_to_buffer(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_id) local: vec3<u32>) {
    if (decode_page(group.x, local.x)) {
        write_to_buffer(group.x, local.x);
    }
}

@compute @workgroup_size(64, 1, 1)
fn decode_to_atlas(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_id) local: vec3<u32>) {
    if (decode_page(group.x, local.x)) {
        write_to_atlas(group.x, local.x);
    }
}

@compute @workgroup_size(64, 1, 1)
fn decode_to_buffer_fast(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_id) local: vec3<u32>) {
    if (decode_page_fast(group.x, local.x)) {
        write_to_buffer(group.x, local.x);
    }
}

@compute @workgroup_size(64, 1, 1)
fn decode_to_atlas_fast(@builtin(workgroup_id) group: vec3<u32>, @builtin(local_invocation_id) local: vec3<u32>) {
    if (decode_page_fast(group.x, local.x)) {
        write_to_atlas(group.x, local.x);
    }
}
