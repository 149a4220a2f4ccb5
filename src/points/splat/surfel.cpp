/*
 * Bins the points in a hash grid, gathers those near each point and fits a plane by diagonalising
 * the 3x3 scatter matrix of the group. The eigenvector of the smallest eigenvalue is the normal,
 * provided the eigenvalues describe a sheet and not a blob or a line. It is then given a fixed
 * sign and packed into a word. The grid is filled completely before the first lookup and only read
 * after that. A point that fails a test ends with the sphere marker.
 */
#include "points/splat/surfel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>


namespace qv::points::splat::surfel {
namespace {

// Counts the others only, so a fit rests on at least seven points with the centre.
constexpr std::size_t kMinimumNeighbours = 6;
constexpr double kConvergence = 1e-18;
constexpr int kMaximumSweeps = 32;
// The smallest eigenvalue may be at most this fraction of the middle one, which bounds the sheet's
// thickness.
constexpr double kPlanarityRatio = 0.08;
// The middle eigenvalue must reach this fraction of the largest, which rules out line-like groups
// whose normal is undetermined.
constexpr double kAnisotropyRatio = 0.2;
constexpr double kOrientationThreshold = 1e-6;
constexpr double kQuantisationScale = 65535.0;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;

// Conversion that saturates like a checked cast would: NaN gives 0, values
// beyond the range give its ends.
std::int64_t saturate_i64(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // The largest int64 becomes 2^63 as a double, one past the range, so the test needs >=:
    // casting 2^63 itself would be undefined.
    if (value >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(value);
}

std::uint32_t saturate_u32(double value) noexcept {
    // Written as a negation so that NaN gives 0 as well.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

struct CellKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
    // Works on unsigned values, so negative coordinates and overflow wrap in a defined way.
    // Collisions cost time only, since operator== settles which cell is meant.
    std::size_t operator()(const CellKey& key) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(key.y) + 0xBF58476D1CE4E5B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(key.z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

CellKey cell_of(const Vec3& p, double cell) noexcept {
    // floor, not truncation, keeps cells equally wide across zero: with cell 2, x = -1 falls in
    // cell -1 and x = 1 in cell 0.
    return {saturate_i64(std::floor(p[0] / cell)), saturate_i64(std::floor(p[1] / cell)),
            saturate_i64(std::floor(p[2] / cell))};
}

// One plane rotation of the cyclic sweep, applied to A from both sides and
// accumulated into V.
void rotate(Mat3& a, Mat3& v, int p, int q) noexcept {
    // a[p][q] must not be zero. t is the smaller root of t² + 2·theta·t - 1 = 0, which keeps the
    // turn within 45 degrees and clears a[p][q]. With both diagonal entries 2 and a[p][q] = 1,
    // theta is 0 and t is 1, and the diagonal becomes 1 and 3.
    const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
    // NaN is passed on so that it reaches the diagonal, where surfel_word looks for it.
    const double sign = std::isnan(theta) ? theta : std::copysign(1.0, theta);
    const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
    const double c = 1.0 / std::sqrt(t * t + 1.0);
    const double s = t * c;
    for (int r = 0; r < 3; ++r) {
        const double arp = a[r][p];
        const double arq = a[r][q];
        a[r][p] = c * arp - s * arq;
        a[r][q] = s * arp + c * arq;
    }
    for (int j = 0; j < 3; ++j) {
        const double apj = a[p][j];
        const double aqj = a[q][j];
        a[p][j] = c * apj - s * aqj;
        a[q][j] = s * apj + c * aqj;
    }
    // V takes the column rotation only, so its column k stays paired with a[k][k].
    for (int r = 0; r < 3; ++r) {
        const double vrp = v[r][p];
        const double vrq = v[r][q];
        v[r][p] = c * vrp - s * vrq;
        v[r][q] = s * vrp + c * vrq;
    }
}

// Cyclic Jacobi iteration on a symmetric matrix. Afterwards the diagonal of a holds the
// eigenvalues in no particular order, and column i of v is the eigenvector of a[i][i]. The
// tolerance is absolute, and the sweep limit ends the loop when NaN keeps the convergence test
// false.
void diagonalise(Mat3& a, Mat3& v) noexcept {
    v = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < kMaximumSweeps; ++sweep) {
        if (std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]) < kConvergence) return;
        for (const auto& pair : kPairs) {
            // Rotating here would divide by zero, and equal diagonal entries would then turn the
            // matrix into NaN.
            if (a[pair[0]][pair[1]] == 0.0) continue;
            rotate(a, v, pair[0], pair[1]);
        }
    }
}

// IEEE total order of doubles as an unsigned key, for a sort that NaNs
// cannot break.
std::uint64_t total_order(double value) noexcept {
    std::uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(value));
    std::memcpy(&bits, &value, sizeof(bits));
    // The raw bits of negative doubles grow with magnitude, so inverting them puts -2 below -1.
    // Setting the top bit of the others places them above every negative.
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// One sign for a normal and its negation: y decides when it is clearly
// nonzero, else the first nonzero component.
Vec3 oriented(Vec3 n) noexcept {
    double reference = 0.0;
    if (std::fabs(n[1]) >= kOrientationThreshold || std::isnan(n[1])) {
        reference = n[1];
    } else {
        // For (0, 0, -1) y is too small to decide, z is the first nonzero component, and the
        // result is (0, 0, 1).
        for (const double component : n) {
            if (component != 0.0) {
                reference = component;
                break;
            }
        }
    }
    if (reference < 0.0) n = {-n[0], -n[1], -n[2]};
    return n;
}

std::uint32_t surfel_word(const Vec3& centre, std::span<const Vec3> points, std::span<const std::uint32_t> neighbours) {
    // The centre is not in neighbours, hence the one added.
    const auto m = static_cast<double>(
        std::min<std::uint64_t>(neighbours.size() + 1, std::numeric_limits<std::uint32_t>::max()));
    Vec3 sum = centre;
    for (const std::uint32_t j : neighbours) {
        for (int a = 0; a < 3; ++a) sum[a] += points[j][a];
    }
    const Vec3 centroid{sum[0] / m, sum[1] / m, sum[2] / m};
    // The sums are not divided by m: the later tests compare eigenvalues with each other, so a
    // common factor cancels.
    Mat3 scatter{};
    const auto accumulate = [&](const Vec3& p) {
        const Vec3 d{p[0] - centroid[0], p[1] - centroid[1], p[2] - centroid[2]};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) scatter[r][c] += d[r] * d[c];
        }
    };
    accumulate(centre);
    for (const std::uint32_t j : neighbours) accumulate(points[j]);

    Mat3 vectors{};
    diagonalise(scatter, vectors);
    // Indices are sorted, not values, because the index also names the eigenvector's column. The
    // stable sort gives equal eigenvalues a fixed order.
    std::array<int, 3> order{0, 1, 2};
    std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
        return total_order(scatter[l][l]) < total_order(scatter[r][r]);
    });
    const double lambda_min = scatter[order[0]][order[0]];
    const double lambda_mid = scatter[order[1]][order[1]];
    const double lambda_max = scatter[order[2]][order[2]];
    const bool any_nan = std::isnan(lambda_min) || std::isnan(lambda_mid) || std::isnan(lambda_max);
    // Eigenvalues 0.05, 1, 2 pass, as 0.08 >= 0.05 and 1 >= 0.4. 0.5, 1, 2 is too thick, and 0.01,
    // 0.3, 2 too close to a line, since 0.3 < 0.4.
    if (any_nan || kPlanarityRatio * lambda_mid < lambda_min || lambda_mid < kAnisotropyRatio * lambda_max) {
        return kSphere;
    }
    const int axis = order[0];
    return oct_encode(oriented({vectors[0][axis], vectors[1][axis], vectors[2][axis]}));
}

// Zero counts as positive. A sign of 0 would fold (0, 0, -1) onto the code of (0, 0, 1).
double sign_of(double value) noexcept { return (value < 0.0 || std::isnan(value)) ? -1.0 : 1.0; }

std::uint32_t quantise(double c) noexcept {
    if (c > 1.0) return 65535u;
    // Maps -1..1 to 0..65535, with 0 going to 32767.5 and rounding to 32768. NaN gives 0 through
    // saturate_u32.
    return saturate_u32(std::round((c * 0.5 + 0.5) * kQuantisationScale));
}

}  // namespace

std::uint32_t oct_encode(const std::array<double, 3>& normal) noexcept {
    const double length = (std::fabs(normal[0]) + std::fabs(normal[1])) + std::fabs(normal[2]);
    double u = normal[0] / length;
    double v = normal[1] / length;
    // The lower half folds outward over the edges of the upper half's diamond. Both folded values
    // need the old u and v, hence the temporaries.
    if (normal[2] < 0.0) {
        const double folded_u = (1.0 - std::fabs(v)) * sign_of(u);
        const double folded_v = (1.0 - std::fabs(u)) * sign_of(v);
        u = folded_u;
        v = folded_v;
    }
    if (u < -1.0) u = -1.0;
    if (v < -1.0) v = -1.0;
    const std::uint32_t word = quantise(u) | (quantise(v) << 16);
    // (0, 0, -1) folds to u = v = 1, which gives all ones.
    return word == kSphere ? 0u : word;
}

std::vector<std::uint32_t> estimate_point_surfels(std::span<const Float3> positions, float radius) {
    // A NaN radius fails the comparison, so the negated form catches it.
    if (!(radius > 0.0f) || positions.empty() || std::isinf(radius)) {
        return std::vector<std::uint32_t>(positions.size(), kSphere);
    }
    std::vector<Vec3> points(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        points[i] = {positions[i][0], positions[i][1], positions[i][2]};
    }
    const double r = radius;
    const double cell = 2.0 * r;
    const double search = 3.0 * r;
    const double search_squared = search * search;

    std::unordered_map<CellKey, std::vector<std::uint32_t>, CellKeyHash> grid;
    std::vector<CellKey> keys(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        keys[i] = cell_of(points[i], cell);
        // Indices enter each cell in ascending order. The map is only searched, never iterated, so
        // its bucket order cannot change the order in which neighbours are summed, nor the
        // rounding of those sums.
        grid[keys[i]].push_back(saturate_u32(static_cast<double>(i)));
    }
    // 3r / 2r = 1.5 rounds up to 2, so each point looks at 5 x 5 x 5 cells. Changing cell or
    // search adjusts this by itself.
    const std::int64_t reach = saturate_i64(std::ceil(search / cell));

    std::vector<std::uint32_t> words(points.size(), kSphere);
    std::vector<std::uint32_t> neighbours;
    for (std::size_t i = 0; i < points.size(); ++i) {
        neighbours.clear();
        const CellKey& home = keys[i];
        const Vec3& p = points[i];
        for (std::int64_t ox = -reach; ox <= reach; ++ox) {
            for (std::int64_t oy = -reach; oy <= reach; ++oy) {
                for (std::int64_t oz = -reach; oz <= reach; ++oz) {
                    // Wrapping keeps the visit defined at the ends of the key range.
                    const auto shifted = [](std::int64_t base, std::int64_t offset) {
                        return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) +
                                                         static_cast<std::uint64_t>(offset));
                    };
                    const auto found = grid.find({shifted(home.x, ox), shifted(home.y, oy), shifted(home.z, oz)});
                    if (found == grid.end()) continue;
                    for (const std::uint32_t j : found->second) {
                        // Skips by index, not position, so another point at the same place still
                        // counts as a neighbour.
                        if (j == i) continue;
                        const double dx = points[j][0] - p[0];
                        const double dy = points[j][1] - p[1];
                        const double dz = points[j][2] - p[2];
                        if (dz * dz + dy * dy + dx * dx <= search_squared) neighbours.push_back(j);
                    }
                }
            }
        }
        if (neighbours.size() < kMinimumNeighbours) continue;
        words[i] = surfel_word(p, points, neighbours);
    }
    return words;
}

}  // namespace qv::points::splat::surfel
