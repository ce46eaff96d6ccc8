// TCDeviceData: the launch field of the solver settings (Gaussian or table)
// and the output-plane lists of the 3D engines.

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "datamodel/CDeviceData.h"
#include "platform/MessageBox.h"

namespace {

// Turns the text rows of solver object 0's launch field into amplitudes, and the output-plane
// lists into positions. A point query goes by the field's kind: a Gaussian is computed from row 1,
// a table is searched from row 1 onward and interpolated linearly. A missing field, a short row or
// a point beyond the table's end gives 0. Parsed numbers are not kept, so rows are converted again
// on each query; only the flag that stops a repeated message outlives a call.
constexpr std::uint8_t kTableLaunch = 1;
constexpr std::uint8_t kGaussianLaunch = 2;

// The comma-separated pieces of a row; an empty row has none.
std::vector<std::string> SplitRow(const std::string& row)
{
    std::vector<std::string> pieces;
    if (row.empty()) return pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = row.find(',', start);
        // Text after the last comma counts as a piece even when empty, so "1,2," gives three
        // pieces.
        pieces.push_back(row.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

// Number i comes from piece i, which the fixed indexes of the callers rely on; they must check the
// count first.
std::vector<double> RowNumbers(const std::string& row, const TCPlusVYRStrtoFloat& converter)
{
    std::vector<double> numbers;
    for (const std::string& piece : SplitRow(row)) numbers.push_back(static_cast<double>(converter.ToFloat(piece)));
    return numbers;
}

// Linear interpolation at t between (t1, v1) and (t2, v2); the mean of the
// two values when the abscissae (nearly) coincide.
double Between(double t1, double v1, double t2, double v2, double t, bool nearlyEqual)
{
    if (nearlyEqual) return (v1 + v2) / 2;
    // Between (1, 10) and (3, 20), t = 2 gives 10 + 10 * 1 / 2 = 15.
    return v1 + (v2 - v1) * (t - t1) / (t2 - t1);
}

}  // namespace

// The pointer is borrowed from the solver object, which keeps ownership.
const TSWaveFunction* TCDeviceData::LaunchWaveFunction() const
{
    const TCBaseSolverPar* solver = GetSolverPar(0);
    return solver != nullptr ? solver->LaunchField.get() : nullptr;
}

// The numbers of the Gaussian row, which must hold `needed` numbers whose
// widths (the third, and the fifth for two coordinates) are non-zero and
// finite. Shows why not, once per device.
bool TCDeviceData::GaussianNumbers(std::size_t needed, std::vector<double>& numbers) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr || wave->Rows.size() < 2) return false;
    numbers = RowNumbers(wave->Rows[1], Converter);
    bool ok = numbers.size() >= needed;
    // Visits index 2, and also 4 when five numbers are needed. A zero width would make the
    // exponent 0/0 at the centre. Testing ok first keeps the index inside a row that is too short.
    for (std::size_t w = 2; ok && w < needed; w += 2) ok = std::isfinite(numbers[w]) && numbers[w] != 0;
    for (std::size_t i = 0; ok && i < needed; ++i) ok = std::isfinite(numbers[i]);
    if (!ok && !LaunchFieldReported) {
        // Sampling asks point by point, so without this flag a bad row would show a message box
        // for each point.
        LaunchFieldReported = true;
        plat::ShowMessage("The Gaussian launch field \"" + wave->Name + "\" needs " + std::to_string(needed) +
                          " numbers with non-zero widths: " + wave->Rows[1]);
    }
    return ok;
}

bool TCDeviceData::CheckLaunchField(int coordinates) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr || wave->Kind != kGaussianLaunch || wave->Rows.size() < 2) return true;
    std::vector<double> numbers;
    // Clearing the flag lets each check report a bad row again; the queries after a failed check
    // then return 0 silently.
    LaunchFieldReported = false;
    return GaussianNumbers(coordinates == 2 ? 5 : 3, numbers);
}

double TCDeviceData::GetWaveFunctionValue(double x) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr) return 0;
    if (wave->Kind == kTableLaunch) return GetWaveFunctionTableValue(x);
    std::vector<double> g;
    if (wave->Kind != kGaussianLaunch || !GaussianNumbers(3, g)) return 0;
    const double d = x - g[1];
    // The amplitude falls to 1/e one width from the centre: row "2, 1, 0.5" at x = 1.5 gives 2 *
    // exp(-1), about 0.736.
    return g[0] * std::exp(-(d * d) / (g[2] * g[2]));
}

double TCDeviceData::GetWaveFunctionValue(double x, double y) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr) return 0;
    if (wave->Kind == kTableLaunch) return GetWaveFunctionTableValue(x, y);
    std::vector<double> g;
    if (wave->Kind != kGaussianLaunch || !GaussianNumbers(5, g)) return 0;
    // A, then the centre and width in y, then those in x.
    const double dy = y - g[1], dx = x - g[3];
    return g[0] * std::exp(-(dy * dy) / (g[2] * g[2])) * std::exp(-(dx * dx) / (g[4] * g[4]));
}

double TCDeviceData::GetWaveFunctionTableValue(double x) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr) return 0;
    // Samples ascend in position; below the first one the table starts at (0, 0).
    double p0 = 0, v0 = 0;
    for (std::size_t r = 1; r < wave->Rows.size(); ++r) {
        const std::vector<double> row = RowNumbers(wave->Rows[r], Converter);
        if (row.size() < 2) return 0;
        const double p = row[0], v = row[1];
        if (p == x) return v;
        if (p < x) {
            // The nearest sample below x so far; the first sample above x closes the interval and
            // ends the search.
            p0 = p;
            v0 = v;
            continue;
        }
        return Between(p0, v0, p, v, x, !(std::fabs(p - p0) >= 1e-6));
    }
    return 0;
}

// Interpolates in b within the columns on either side of x, then in a between the two results.
// With values 1 and 3 at b = 0 and 2 in column a = 0, and 5 and 7 in column a = 2, the point (1,
// 1) gives 2 and 6, then 4.
double TCDeviceData::GetWaveFunctionTableValue(double x, double y) const
{
    const TSWaveFunction* wave = LaunchWaveFunction();
    if (wave == nullptr) return 0;
    // Rows (a, b, v) run column by column (a ascending), each column in
    // ascending b. Kept: the lower column's samples below and above y, the
    // upper column's likewise.
    double aL = 0, b1 = 0, v1 = 0, b2 = 0, v2 = 0;
    double aU = 0, b3 = 0, v3 = 0, b4 = 0, v4 = 0;
    bool lowerHigh = false, upperHigh = false;
    double previousA = 0;
    double result = 0;
    for (std::size_t r = 1; r < wave->Rows.size(); ++r) {
        const std::vector<double> row = RowNumbers(wave->Rows[r], Converter);
        if (row.size() < 3) return result;
        const double a = row[0], b = row[1], v = row[2];
        // The first row holds the smallest a and b, so a point below either lies outside the
        // table.
        if (r == 1 && (x < a || y < b)) return 0;
        // A new column must find its own sample above y; otherwise b2 and v2 would stay those of a
        // column farther from x.
        if (a != previousA) lowerHigh = false;
        previousA = a;
        if (a == x) {
            if (b == y) return v;
            if (b < y) {
                aL = a;
                b1 = b;
                v1 = v;
                continue;
            }
            // On a column that lies exactly at x, interpolation in b alone is enough.
            return Between(b1, v1, b, v, y, std::fabs(b - b1) <= 1e-6);
        }
        if (a < x) {
            if (b == y) {
                aL = a;
                // Both ends take the same sample, so Between sees coinciding positions and returns
                // their mean, v itself.
                b1 = b2 = b;
                v1 = v2 = v;
                lowerHigh = true;
            } else if (b < y) {
                aL = a;
                b1 = b;
                v1 = v;
            } else if (!lowerHigh) {
                // Only the column's first sample above y is kept, since later ones lie farther
                // away.
                b2 = b;
                v2 = v;
                lowerHigh = true;
            }
            continue;
        }
        // A column beyond x.
        if (b == y) {
            aU = a;
            b3 = b4 = b;
            v3 = v4 = v;
            upperHigh = true;
            continue;
        }
        if (b < y) {
            aU = a;
            b3 = b;
            v3 = v;
            continue;
        }
        // After an exact match in b, this row only triggers the result and must not replace the
        // matched sample.
        if (!upperHigh) {
            b4 = b;
            v4 = v;
        }
        const double vL = Between(b1, v1, b2, v2, y, std::fabs(b1 - b2) < 1e-6);
        const double vU = Between(b3, v3, b4, v4, y, std::fabs(b3 - b4) < 1e-6);
        return Between(aL, vL, aU, vU, x, std::fabs(aL - aU) < 1e-6);
    }
    // Reached when x lies past the last column, since no row then closes the interval; result is
    // still 0.
    return result;
}

double TCDeviceData::GetYZPlanePosition(int i) const
{
    // The index goes to GetToken unchecked; GetDisplayPlanePosition compares it with the plane
    // count first.
    return static_cast<double>(Converter.ToFloat(GetToken(YZPlanes, i)));
}

double TCDeviceData::GetXZPlanePosition(int i) const
{
    return static_cast<double>(Converter.ToFloat(GetToken(XZPlanes, i)));
}

double TCDeviceData::GetXYPlanePosition(int i) const
{
    return static_cast<double>(Converter.ToFloat(GetToken(XYPlanes, i)));
}

int TCDeviceData::GetYZPlaneCount() const { return CountTokens(YZPlanes); }
int TCDeviceData::GetXZPlaneCount() const { return CountTokens(XZPlanes); }
int TCDeviceData::GetXYPlaneCount() const { return CountTokens(XYPlanes); }

// DisplayPlane holds three tokens in fixed order: plane kind, index into that kind's list,
// component.
int TCDeviceData::GetDisplayPlaneKind() const { return Converter.ToInt(GetToken(DisplayPlane, 0)); }
int TCDeviceData::GetDisplayPlaneIndex() const { return Converter.ToInt(GetToken(DisplayPlane, 1)); }
int TCDeviceData::GetDisplayComponent() const { return Converter.ToInt(GetToken(DisplayPlane, 2)); }

double TCDeviceData::GetDisplayPlanePosition() const
{
    const int kind = GetDisplayPlaneKind();
    const int i = GetDisplayPlaneIndex();
    if (i < 0) return 0;
    // The kind selects the list: 1 XY, 2 YZ, 3 XZ. Kind 2 with index 1 gives the second YZ
    // position, or 0 when that list has only one entry.
    switch (kind) {
    case 1: return i <= GetXYPlaneCount() - 1 ? GetXYPlanePosition(i) : 0.0;
    case 2: return i <= GetYZPlaneCount() - 1 ? GetYZPlanePosition(i) : 0.0;
    case 3: return i <= GetXZPlaneCount() - 1 ? GetXZPlanePosition(i) : 0.0;
    default: return 0;
    }
}
