/*
 * Computes the point coordinates of one mesh section and names the distribution types.
 * MeshDistribution is the gate: it checks the input, sizes the array and only then picks one of
 * three fill routines, which rely on having at least 2 points and a positive ratio. The graded
 * routines first work out the outermost interval, so that the geometric series of intervals adds
 * up to the length, and then step along it. The result is checked once more before it is returned.
 */
#include "designdata/MeshSupport.h"

#include <algorithm>
#include <cmath>

#include "platform/MessageBox.h"
#include "platform/Text.h"

const std::array<TSMeshType, 4> VYRMESH = {{
    {mdUniform, "Uniform"},
    {mdLinear, "Linear"},
    {mdBiLinear, "Bi Linear"},
    {mdLast, ""},
}};

std::string VYRMESHNameByType(TEMeshType type)
{
    // Searches by the Type field, so the order of the rows need not follow the values of the
    // enumeration.
    for (const TSMeshType& row : VYRMESH)
        if (row.Type == type) return row.Name;
    return std::string();
}

namespace {

// 1 + q + q^2 + ... + q^(count-1), summed directly: unlike the closed form
// (1 - q^count) / (1 - q) it stays exact when q is 1 or rounds to 1.
double GeometricSum(double q, int count)
{
    double sum = 0;
    double term = 1;
    for (int k = 0; k < count; ++k) {
        sum += term;
        term *= q;
    }
    return sum;
}

// The growth factor from one interval to the next when `steps` growth steps
// make the ratio; 1 when there is no step to grade.
double Growth(double ratio, int steps) { return steps > 0 ? std::pow(ratio, 1.0 / steps) : 1.0; }

void Uniform(double start, double length, TDoubleArray& c)
{
    const std::size_t n = c.size();
    c[0] = start;
    if (n < 2) return;
    const double step = length / static_cast<double>(n - 1);
    for (std::size_t i = 1; i < n; ++i) c[i] = c[i - 1] + step;
}

// Has n-1 intervals and so n-2 growth steps between them. With start 0, length 7, ratio 4 and 4
// points, q is 2, the first interval is 7 / (1+2+4) = 1 and the points are 0, 1, 3, 7.
void Linear(double start, double length, double ratio, TDoubleArray& c)
{
    const int n = static_cast<int>(c.size());
    const double q = Growth(ratio, n - 2);
    double interval = length / GeometricSum(q, n - 1);
    c[0] = start;
    for (int i = 1; i <= n - 2; ++i) {
        c[i] = c[i - 1] + interval;
        interval *= q;
    }
    // Set directly rather than by adding the last interval, so rounding gathered on the way does
    // not shift the end point.
    c[n - 1] = start + length;
}

// With start 0, length 10, ratio 4 and 6 points, d is 3, q is 2 and the outer interval is 10 /
// (7+3) = 1; the intervals are 1, 2, 4, 2, 1. With 5 points, length 6 and ratio 2 they are 1, 2,
// 2, 1, the middle interval occurring twice.
void BiLinear(double start, double length, double ratio, TDoubleArray& c)
{
    const int n = static_cast<int>(c.size());
    const int d = std::max(n / 2, 1);
    const double q = Growth(ratio, d - 1);
    const bool even = n % 2 == 0;
    // Even n: d growing intervals then d-1 shrinking ones, the middle one
    // (first times ratio) once; odd n: d growing and their mirror image.
    const double outer =
        even ? length / (GeometricSum(q, d) + GeometricSum(q, d - 1)) : 0.5 * length / GeometricSum(q, d);
    c[0] = start;
    double interval = outer;
    for (int i = 1; i <= d; ++i) {
        c[i] = c[i - 1] + interval;
        if (i < d) interval *= q;
    }
    // An even count uses its largest interval once, so the first interval after the middle must
    // already be smaller.
    if (even && n - 1 > d) interval /= q;
    for (int i = d + 1; i <= n - 1; ++i) {
        c[i] = c[i - 1] + interval;
        if (i < n - 1) interval /= q;
    }
}

bool AllFinite(const TDoubleArray& c)
{
    for (double v : c)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

bool MeshDistribution(double start, double length, double ratio, int n, TEMeshType type, TDoubleArray& coordinates)
{
    // Must come before the conversion to size_t, which would turn a negative count into a huge
    // one.
    if (n < 0) {
        coordinates.clear();
        plat::ShowMessage(plat::Format("Mesh distribution: a mesh section cannot have %d points.", n));
        return false;
    }
    coordinates.assign(static_cast<std::size_t>(n), 0.0);
    if (type != mdUniform && type != mdLinear && type != mdBiLinear) return false;

    if (!std::isfinite(start) || !std::isfinite(length)) {
        plat::ShowMessage("Mesh distribution: the start and the length of a mesh section must be finite numbers.");
        return false;
    }
    if (n < 2) {
        if (n == 1) coordinates[0] = start;
        plat::ShowMessage(plat::Format("Mesh distribution: a mesh section needs at least 2 points, it has %d.", n));
        return false;
    }

    // A NaN ratio differs from 1.0 and so reaches the check below. For mdUniform the ratio is
    // ignored, whatever it holds.
    const bool graded = ratio != 1.0 && type != mdUniform;
    if (graded && !(std::isfinite(ratio) && ratio > 0)) {
        plat::ShowMessage(
            plat::Format("Mesh distribution: the ratio %g of a mesh section is not a positive finite number.", ratio));
        return false;
    }

    if (!graded)
        Uniform(start, length, coordinates);
    else if (type == mdLinear)
        Linear(start, length, ratio, coordinates);
    else
        BiLinear(start, length, ratio, coordinates);

    // Finite input can still overflow on the way. The partly usable values are then replaced by n
    // zeros.
    if (!AllFinite(coordinates)) {
        coordinates.assign(static_cast<std::size_t>(n), 0.0);
        plat::ShowMessage(
            plat::Format("Mesh distribution: the ratio %g is too large for a mesh section of %d points.", ratio, n));
        return false;
    }
    return true;
}
