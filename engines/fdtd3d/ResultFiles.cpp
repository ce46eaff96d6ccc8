// Pass captions and the axis and plane blocks of the 3D field files.
#include "engines/fdtd3d/CFDTD3DEngine.h"

namespace {

std::string RunCaption(const char* scheme, bool sParameterRun, int scanCount, int pass, int k, const char* semiField)
{
    const std::string polarisation = pass == 0 ? "X-polarization " : "Y-polarization ";
    if (!sParameterRun) return polarisation + scheme + " Field" + semiField;
    const std::string tail = scanCount > 1 ? "(Scan" + std::to_string(k + 1) + ")" : "(Simulation)";
    return polarisation + scheme + " S Parameter " + tail;
}

}  // namespace

std::string TCFDTD3DEngine::SemiRunCaption(bool sParameterRun, int scanCount, int pass, int k)
{
    return RunCaption("Semi-vector", sParameterRun, scanCount, pass, k, pass == 0 ? ": Ex" : ": Hx");
}

std::string TCFDTD3DEngine::FullRunCaption(bool sParameterRun, int scanCount, int pass, int k)
{
    return RunCaption("Full-vector", sParameterRun, scanCount, pass, k, "");
}

void TCFDTD3DEngine::Write3DFieldFileMesh(std::FILE* file, const std::vector<double>& axis, int decimation, int count,
                                          int pLow)
{
    if (file == nullptr) return;
    std::vector<double> samples(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) samples[i] = axis[std::size_t(pLow + i * decimation)];
    WriteValueLines(file, samples.data(), count);
}

// Plane blocks: the samples of the second axis b outside, of the first axis a inside.
void TCFDTD3DEngine::SemiWrite3DFieldFileField(std::FILE* file, const TPlaneSet& set, int plane)
{
    if (file == nullptr) return;
    std::vector<double> column(std::size_t(set.na));
    for (int b = 0; b < set.nb; ++b) {
        for (int a = 0; a < set.na; ++a) column[a] = set.At(0, plane, a, b);
        WriteValueLines(file, column.data(), set.na);
    }
}

void TCFDTD3DEngine::FullWrite3DFieldFileField(std::FILE* file, const TPlaneSet& set, int plane)
{
    if (file == nullptr) return;
    // File columns Ey, Ex, Hy, Hx, Ez, Hz from the set's rows Ex, Ey, Ez, Hx, Hy, Hz.
    constexpr int kRows[6] = {1, 0, 4, 3, 2, 5};
    std::array<std::vector<double>, 6> c;
    for (auto& v : c) v.resize(std::size_t(set.na));
    for (int b = 0; b < set.nb; ++b) {
        for (int r = 0; r < 6; ++r)
            for (int a = 0; a < set.na; ++a) c[r][a] = set.At(kRows[r], plane, a, b);
        WriteSixValueRows(file, c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(), c[5].data(), set.na);
    }
}
