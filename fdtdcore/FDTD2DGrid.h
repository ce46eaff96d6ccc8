#pragma once
// The numerical core shared by the 2D FDTD engine and the windows of the 2D
// BPM+FDTD hybrid: a scalar second-order wave equation on a non-uniform 2D grid
// framed by absorbing layers.
//
//   d2f/dt2 = (1/eps) div grad f        (X polarisation, f = Ex)
//   d2f/dt2 = div ((1/eps) grad f)      (Y polarisation, f = Hx)
//
// Time is a length (c t in micrometres). The field lives at the cell centres;
// y (index i) is the fast axis, z (index j) the slow one, cell (i, j) at
// i + NY*j. The field holds its two time levels interleaved (value of level s
// at 2*(i + NY*j) + s): a step reads the current level and overwrites the
// older one, so no copy is made between steps.
//
// The absorbing layers stretch each derivative by s = kappa + sigma/(i omega)
// in second-order form: a flux P (a leaky time integral of the first
// difference, at half-integer depth) and a curvature Q (the same of the
// difference of P, at integer depth) replace the second difference inside a
// layer; with sigma = 0 and kappa = 1 they give it back exactly.
//
// Storage is allocated once per run; one step is one fused sweep over the
// rows, parallel over z with OpenMP. Advance takes several steps per pass over
// the rows (each thread a few steps on the rows in its cache, the threads'
// passes one after the other), with the caller's per-step row work (sources,
// monitors) inside the pass, and the same bits as step by step. Every row
// writes only its own values and reads the previous level, so the result
// does not depend on the number of threads. The interior of a row (no layer, no metal) runs in vector lanes,
// with AVX-512 or AVX2 where the processor has them, with the same operations
// in the same order (no fused multiply-add), so every build gives the same
// bits.
//
// The coupling of a cell to a neighbour is a material factor times a factor
// of the axis (the spacings around the cell): 2/eps of the cell (X) or
// 2/(face mean of eps) of the face the two cells share (Y). The sweep reads
// one material value per cell (X) or one per face and axis (Y) beside the
// field, and the small axis arrays stay in cache.

#include <cstdint>
#include <functional>
#include <vector>

// Work a caller does on row j (every row 0 .. NZ-1, in order within a step)
// right after step `step` of an Advance wrote the row's new level into
// `slot`: it may change row j's new level and read the new level of rows
// 0 .. j and anything of its own, as between two plain steps.
using TFDTD2DRowWork = std::function<void(int step, int j, int slot)>;

// Relative permittivity from which a cell is a perfect conductor.
inline constexpr double kFDTDMetalThreshold = 50.0;

// One axis of the padded grid.
struct TSFDTD2DAxis {
    int Count = 0;                // grid lines (cells) of the padded axis
    int Low = 0;                  // absorbing cells before the device
    int High = 0;                 // absorbing cells after the device
    std::vector<double> Nodes;    // node coordinates
    std::vector<double> Mids;     // cell centres (where the field lives)
    std::vector<double> Dual;     // distance between neighbouring centres: Dual[i] = Mids[i] - Mids[i-1]
    std::vector<double> Primary;  // cell widths: Primary[i] = Nodes[i+1] - Nodes[i]
    // Layer coefficients per line: entry k decay (kappa - sigma)/(kappa + sigma),
    // entry k + Count feed 1/(kappa + sigma); 1 outside the layers.
    std::vector<double> HalfDepth;   // at the faces (flux P)
    std::vector<double> WholeDepth;  // at the centres (curvature Q)

    // Nodes of the device axis padded with `low` and `high` cells that repeat
    // the first and last device step; centres, steps as above.
    void Extend(const std::vector<double>& deviceNodes, int low, int high);
    // Smallest distance between centres (from 100 down).
    double SmallestDual() const;
    // First line of the high layer.
    int HighStart() const { return Count - High - 1; }
};

class TCFDTD2DGrid {
public:
    // Builds the grid: padded axes, c dt (0.9 of the 2D Courant limit), the
    // update coefficients of polarisation code 2 (X) or 4 (Y) from the padded
    // permittivity (NY x NZ, cell (i, j) at i + NY*j) and the layer profiles.
    // The field and layer storage is allocated here, zeroed.
    void Build(int code, const std::vector<double>& yDevice, const std::vector<double>& zDevice, int yLow, int yHigh,
               int zLow, int zHigh, std::vector<double> paddedEps);

    // The device permittivity block ((ny0-1) x (nz0-1) cells, row stride ny0-1)
    // copied into a padded array of (yLow+ny0+yHigh) x (zLow+nz0+zHigh) values;
    // the frame repeats the block's edge rows and columns.
    static std::vector<double> PadPermittivity(const std::vector<double>& device, int ny0, int nz0, int yLow, int yHigh,
                                               int zLow, int zHigh);

    // Clears the field and every layer value (before a new excitation).
    void ResetFields();

    // One time step: reads the current level `current`, writes the new level
    // into the other slot.
    void Step(int current);

    // `steps` time steps from the current level `current`, with the caller's
    // row work after every row's update (see TFDTD2DRowWork); returns the
    // slot of the newest level. On large grids (or when asked) several steps
    // are taken per pass over the rows, so the field comes from memory once
    // for all of them; the result has the same bits as Step and the row work
    // step by step, for any thread count and depth.
    int Advance(int current, int steps, const TFDTD2DRowWork& work = {});
    // Steps per pass and thread of Advance (0: chosen from the cache size on
    // large grids, one step on small ones; from 2 on, also on small grids)
    // and rows a thread completes before the next pass may follow (0: a few).
    void SetBlocking(int depth, int band = 0);
    // The steps per pass and thread Advance takes for `steps` steps on
    // `threads` threads (1: step by step); Threads(steps) is what Advance runs on.
    int PassDepth(int steps, int threads) const;
    int Threads(int steps) const;
    // What SetBlocking every grid built from now on starts with (0, 0: the
    // automatic choice); for tests and measurements of whole runs.
    static void SetDefaultBlocking(int depth, int band = 0);

    int NY() const { return y_.Count; }
    int NZ() const { return z_.Count; }
    double CDt() const { return cdt_; }
    bool HasMetal() const { return metal_; }
    const TSFDTD2DAxis& Y() const { return y_; }
    const TSFDTD2DAxis& Z() const { return z_; }
    double Eps(int i, int j) const { return eps_[Index(i, j)]; }
    bool IsMetal(int i, int j) const { return eps_[Index(i, j)] >= kFDTDMetalThreshold; }

    std::size_t Index(int i, int j) const { return static_cast<std::size_t>(i) + static_cast<std::size_t>(NY()) * j; }
    double& Field(int i, int j, int slot) { return e_[2 * Index(i, j) + slot]; }
    double Field(int i, int j, int slot) const { return e_[2 * Index(i, j) + slot]; }

    // Couplings of cell (i, j) to its neighbours, as the sweep forms them.
    double CyMinus(int i, int j) const { return FaceY(i - 1, j, i, j) * yMinus_[i]; }
    double CyPlus(int i, int j) const { return FaceY(i, j, i, j) * yPlus_[i]; }
    double CzMinus(int i, int j) const { return FaceZ(i, j - 1, i, j) * zMinus_[j]; }
    double CzPlus(int i, int j) const { return FaceZ(i, j, i, j) * zPlus_[j]; }

    // Bytes one step moves per cell between memory and the caches away from
    // the layers, for the bandwidth bound of the benchmark: the lines holding
    // the field's two levels read and written back, and the material factors
    // (one per cell for X, two faces per cell for Y); the rows before and
    // after are still in the cache.
    static constexpr int BytesPerCell(int code) { return 2 * 8 + 2 * 8 + (code == 4 ? 2 : 1) * 8; }

private:
    void Coefficients(int code);
    void LayerProfiles(TSFDTD2DAxis& axis) const;
    void MarkMetalRows();
    // AnyMetal: the grid holds metal cells (rows near them test every cell).
    template <bool AnyMetal, bool Faces>
    void Sweep(int t0, int t1);
    // The steps per pass Advance takes by itself on this grid.
    int AutomaticDepth() const;
    template <bool AnyMetal, bool Faces>
    void SweepRow(int j, int t0, int t1);
    template <bool AnyMetal, bool Faces>
    void Blocked(int current, int steps, int depth, int threads, const TFDTD2DRowWork& work);
    void ZFluxes(int j, int t0, int t1);
    // Material factor of the face that follows cell (fi, fj) along y or z, as
    // cell (i, j) uses it (X: the cell's own factor).
    double FaceY(int fi, int fj, int i, int j) const
    {
        return code_ == 4 && fi >= 0 ? fy_[Index(fi, fj)] : fy_[Index(i, j)];
    }
    double FaceZ(int fi, int fj, int i, int j) const
    {
        return code_ == 4 && fj >= 0 ? fz_[Index(fi, fj)] : fy_[Index(i, j)];
    }

    TSFDTD2DAxis y_, z_;
    double cdt_ = 0;
    int code_ = 2;
    int depth_ = 0, band_ = 0;
    bool metal_ = false;
    std::vector<double> eps_;
    // Per row: 1 where the row or a row next to it holds a metal cell.
    std::vector<unsigned char> metalNear_;
    // Material factors: X one per cell (fy_, 2/eps); Y one per face, fy_[c]
    // between cells c and c+1, fz_[c] between c and c+NY.
    std::vector<double> fy_, fz_;
    // Axis factors of the couplings: 1/(b (a+b)) and 1/(a (a+b)), a and b the
    // distances to the previous and the next centre in units of c dt.
    std::vector<double> yPlus_, yMinus_, zPlus_, zMinus_;
    std::vector<double> e_;
    // Layer auxiliaries, two levels interleaved. z layers: line-major with i
    // fast (i + NY*(j - first)); y layers transposed (j + NZ*(i - first)).
    std::vector<double> pzLow_, qzLow_, pzHigh_, qzHigh_;
    std::vector<double> pyLow_, qyLow_, pyHigh_, qyHigh_;
};
