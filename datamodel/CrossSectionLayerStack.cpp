/*
 * Reduces a waveguide's cross-section to two columns of layers and tells in words where the stacks
 * of two waveguides part. Read has the section compute an index matrix on a grid of four columns,
 * keeps two of them and joins equal neighbours; Difference then walks the stored columns of two
 * objects side by side. Both objects need a successful Read first, since empty columns compare as
 * no difference.
 */
#include "datamodel/CrossSectionLayerStack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"

namespace {

// The core column's cell spans this share of the window's width on either side
// of its middle; the cladding column's, from the window's edge.
constexpr double kColumnShare = 1e-3;

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string IndexText(std::complex<double> n)
{
    if (n.imag() == 0) return Number(n.real());
    char text[64];
    // The forced sign of the second number joins the parts, as in 3.5-0.01i.
    std::snprintf(text, sizeof text, "%g%+gi", n.real(), n.imag());
    return text;
}

std::string Span(const TSStackLayer& layer)
{
    return "from " + Number(layer.Bottom) + " to " + Number(layer.Top) + " um (" + Number(layer.Top - layer.Bottom) +
           " um thick)";
}

bool SameIndex(std::complex<double> a, std::complex<double> b)
{
    // The floor of 1.0 keeps the tolerance from shrinking to nothing for indices near 0; at 3.5 it
    // is 3.5e-6.
    return std::abs(a - b) <= TCrossSectionLayerStack::kTolerance * std::max({std::abs(a), std::abs(b), 1.0});
}

// Sorted heights from 0 to `height`, those closer than round-off joined.
std::vector<double> Heights(std::vector<double> edges, double height)
{
    const double slack = TCrossSectionLayerStack::kTolerance * height;
    std::vector<double> inside{0.0, height};
    for (double e : edges)
        if (std::isfinite(e) && e > slack && e < height - slack) inside.push_back(e);
    std::sort(inside.begin(), inside.end());
    std::vector<double> heights;
    // Each edge is measured against the last height kept, not the edge before it. In a window 1 um
    // high, 0.5, 0.5000008 and 0.5000016 leave the first and third.
    for (double e : inside)
        if (heights.empty() || e - heights.back() > slack) heights.push_back(e);
    // Pins the last height to the exact window top, whatever the joining kept.
    heights.back() = height;
    return heights;
}

}  // namespace

bool TCrossSectionLayerStack::Read(TCDeviceData& waveguide, double lambda)
{
    TCCrossSectionData* section = waveguide.CrossSection.get();
    if (section == nullptr || !waveguide.OverSize) return false;
    const double height = static_cast<double>(waveguide.OverSize->XSize);
    const double width = static_cast<double>(waveguide.OverSize->YSize);
    // Written as !(x > 0) so that NaN is turned away too.
    if (!(height > 0) || !(width > 0) || !std::isfinite(height) || !std::isfinite(width)) return false;
    const TCOwnedList<TSParserVarParam>* scan = waveguide.ScanVarAddressList.get();
    const std::vector<double> heights = Heights(section->ShapeVerticalEdges(width, scan), height);

    // One row of cells between each two heights; the columns are cells 0
    // (at the edge) and 2 (across the middle).
    TCDvector rows(static_cast<int>(heights.size()));
    for (std::size_t i = 0; i < heights.size(); ++i) rows.Set(static_cast<int>(i), heights[i]);
    const double margin = kColumnShare * width;
    TCDvector columns(5);
    // For a width of 10 the lines are 0, 0.01, 4.99, 5.01 and 10, so cell 2 straddles the middle.
    const double lines[5] = {0.0, margin, width / 2 - margin, width / 2 + margin, width};
    for (int j = 0; j < 5; ++j) columns.Set(j, lines[j]);

    auto* wavelength = dynamic_cast<TCEngParameter*>(waveguide.GetVar(0));
    const long double before = wavelength != nullptr ? wavelength->Current : 0;
    if (wavelength != nullptr && lambda > 0) wavelength->Current = lambda;
    std::vector<std::int32_t> bottomFlags, leftFlags;
    const TOwned<TCDCmatrix> index = section->GetMeshValueMatrix(&rows, &columns, false, scan, bottomFlags, leftFlags);
    // Put back before the matrix is checked, so a matrix rejected below still leaves the waveguide
    // at its own wavelength.
    if (wavelength != nullptr) wavelength->Current = before;
    if (!index || index->Rows() + 1 != static_cast<int>(heights.size()) || index->Cols() != 4) return false;

    // Members change only from here on; a Read that returned false above keeps the earlier stack.
    height_ = height;
    for (int c = 0; c < 2; ++c) {
        TColumn& column = columns_[static_cast<std::size_t>(c)];
        column.clear();
        for (int i = 0; i + 1 < static_cast<int>(heights.size()); ++i) {
            const std::complex<double> n = index->Get(i, c == 0 ? 2 : 0);
            // A cell is compared with the index of the layer's first cell, which the layer keeps.
            // Heights 0, 1, 1.22, 3 with indices 1.4, 1.4, 3.5 give two layers, 0 to 1.22 and 1.22
            // to 3.
            if (!column.empty() && SameIndex(column.back().Index, n))
                column.back().Top = heights[static_cast<std::size_t>(i) + 1];
            else
                column.push_back({heights[static_cast<std::size_t>(i)], heights[static_cast<std::size_t>(i) + 1], n});
        }
    }
    return true;
}

std::string TCrossSectionLayerStack::Difference(const std::string& name, const TCrossSectionLayerStack& later,
                                                const std::string& laterName) const
{
    static const char* const kColumns[2] = {"through the core", "beside the core"};
    const double middle = height_ / 2, laterMiddle = later.height_ / 2;
    const double slack = kTolerance * std::max(height_, later.height_);
    const bool sameWindow = std::fabs(height_ - later.height_) <= slack;
    const std::string windows = sameWindow ? std::string()
                                           : " (the windows, " + Number(height_) + " and " + Number(later.height_) +
                                                 " um high, set on each other by their middles, as the 3D engines "
                                                 "centre a cross-section on the device)";
    const std::string in = " in \"" + name + "\"", laterIn = " in \"" + laterName + "\"";
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const TColumn& a = columns_[c];
        const TColumn& b = later.columns_[c];
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const std::string layer =
                std::string(kColumns[c]) + ", layer " + std::to_string(i + 1) + " from the bottom";
            if (!SameIndex(a[i].Index, b[i].Index))
                return layer + ", from " + Number(a[i].Bottom) + " to " + Number(a[i].Top) + " um, has index " +
                       IndexText(a[i].Index) + in + " but " + IndexText(b[i].Index) + laterIn;
            // Where one column ends before the other, exactly one of these is true and the test
            // below returns, so extra layers are not passed over.
            const bool lastA = i + 1 == a.size(), lastB = i + 1 == b.size();
            if (lastA && lastB) break;
            // Only tops are compared, from the window middles: a layer top at 1.89 in a window 4
            // high matches one at 2.89 in a window 6 high, both 0.11 below the middle. The topmost
            // layers end at their windows and are compared by index alone.
            if (lastA != lastB || std::fabs((a[i].Top - middle) - (b[i].Top - laterMiddle)) > slack)
                return layer + " (index " + IndexText(a[i].Index) + ") lies " + Span(a[i]) + in + " but " + Span(b[i]) +
                       laterIn + windows;
        }
    }
    return {};
}
