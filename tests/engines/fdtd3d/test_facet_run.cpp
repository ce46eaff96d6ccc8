// The 3D FDTD engine through the host program on a guide ending in air: a 2 x 2 um
// glass core (n = 1.5) in air, cut halfway along the device, run full-vector with the
// waveguide engine's full-vector modes. The mode is wide (neff about 1.42, several
// wavelengths across), so its reflection at the end face follows the Fresnel formula
// of its effective index against air, r = (neff - 1) / (neff + 1); the core's
// cladding stack is air too, so the cells beyond the end are air.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>

#include "datamodel/CDeviceData.h"
#include "tests/engines/EngineRunSupport.h"
#include "tests/engines/InstrumentedBuild.h"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

}  // namespace

TEST(FDTD3DEngine, GlassCoreEndingInAirReflectsItsModalFresnelAmplitude)
{
    enginerun::ProjectFolder folder;
    enginerun::json project = enginerun::LoadExample("examples/fdtd3d/glass_facet/glass_facet.json");
    // The example launches both polarisations and the check reads X: an
    // instrumented build launches X alone (the Y launch took half the time).
    if (enginerun::kInstrumented) (*enginerun::FindObject(project, "CircuitSolver"))["polarization"] = 1;
    const std::string path = folder.Write(project);
    const auto venq = enginerun::RunVenq(path);
    const fs::path root = fs::path(path).parent_path();
    const auto rows = enginerun::ReadSParameterRows(
        (fs::path(path).parent_path() / "results/System1/Circuit1/GlassFacet/Sim/2.ex.spm").string());
    ASSERT_EQ(rows.size(), 3u) << venq.output;
    const std::string efi = (root / "results/System1/Circuit1/GlassCore/Sim/1.ex.f.efi").string();
    for (int w = 0; w < 3; ++w) {
        ASSERT_EQ(rows[w].size(), 4u);
        const double neff = TCDeviceData::GetWaveGuideNeff(w, 0, 0, 0, efi).real();
        ASSERT_GT(neff, 1.3);
        ASSERT_LT(neff, 1.5);
        const double fresnel = (neff - 1.0) / (neff + 1.0);
        const double s11 = std::abs(rows[w][0]);
        std::printf("glass facet, wavelength %d: neff %.4f |S11| %.4f modal Fresnel %.4f (%+.1f %%)\n", w, neff, s11,
                    fresnel, 100.0 * (s11 / fresnel - 1.0));
        EXPECT_NEAR(s11 / fresnel, 1.0, 0.1) << w;
    }
}
