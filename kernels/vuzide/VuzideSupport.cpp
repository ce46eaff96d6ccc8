/*
 * Wraps the zoriv slab mode solvers for equal cladding on both sides, yielding sampled modes on a
 * uniform grid or a single index.
 */
#include "kernels/vuzide/VuzideSupport.h"

#include "kernels/zoriv/zoriv.h"

namespace vuzide {

TSlabModes SolveSlab(int code, int n, double h, double ncore, double nclad, double width, double lambda, int wanted,
                     double guideStart)
{
    TSlabModes modes;
    modes.Wanted = wanted;
    modes.Neff.assign(static_cast<std::size_t>(wanted), 0.0);
    // The cast comes before the product so it cannot overflow int; n = 200 and wanted = 3 give 600
    // values.
    modes.Field.assign(static_cast<std::size_t>(n) * wanted, 0.0);
    std::vector<double> second(modes.Field.size(), 0.0);
    std::vector<double> first(modes.Field.size(), 0.0);
    const std::vector<double> widths(static_cast<std::size_t>(n), h);
    const int option = 3;
    const double tol = 1e-10;
    RAMODE1D3(&code, &option, &n, &ncore, &nclad, &nclad, &width, &lambda, &wanted, &modes.Found, modes.Neff.data(),
              first.data(), second.data(), widths.data(), &guideStart, &tol, &tol, &tol, &modes.Status);
    // The principal field: E of a TE mode, H of a TM mode.
    modes.Field = code == 4 ? std::move(second) : std::move(first);
    // Neff and Field keep their full size after a failure, so loop over Found, not Wanted.
    if (modes.Status != kOk) modes.Found = 0;
    return modes;
}

double SlabIndex(int code, double ncore, double nclad, double width, double lambda)
{
    const int wanted = 1;
    int found = 0;
    int status = 0;
    double neff = 0;
    const double tol = 1e-10;
    RAMODE1D30(&code, &ncore, &nclad, &nclad, &width, &lambda, &wanted, &found, &neff, &tol, &tol, &tol, &status);
    // Zero covers both a failed solve and no mode found, so callers must test for it.
    return status == 0 && found > 0 ? neff : 0.0;
}

}  // namespace vuzide
