#pragma once
// Cross-section projects for the waveguide engine tests: the example
// project's waveguide device rebuilt from rectangles of constant index on a
// uniform mesh, read into the design tree and run in process.

#include <cstdio>
#include <string>
#include <vector>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "host/CEMUtilResults.h"
#include "tests/engines/EngineRunSupport.h"

namespace wgtest {

using nlohmann::json;

struct Rect {
    double left, bottom, width, height, index;  // left/width along Y, bottom/height along X
};

struct CrossSection {
    double sizeX = 4, sizeY = 4;
    int cellsX = 40, cellsY = 40;
    double background = 1.444;
    std::vector<Rect> rects;
    double lambdaFrom = 1.55, lambdaTo = 1.55;
    int lambdaPoints = 1;
    int modes = 1;
    int polarization = 1;  // 1 X, 2 Y, 3 both
    bool fullVector = false;
    bool complexSolution = false;
    int solverMethod = 0;
    bool equivalentIndex = false;
    bool refine = false;
    bool symmetry = false;
    bool startFromGiven = false;
    double xStart = 0, yStart = 0;
};

inline json IndexModel(double n)
{
    return json{{"texts", {"M", "m", "", ""}},
                {"kind", 2},
                {"rows", {"Polarization,Expression", "Real," + std::to_string(n), "Imag,0.0"}}};
}

inline json Shape(const Rect& r, int k)
{
    auto num = [](double v) { return std::to_string(v); };
    return json{{"name", "R" + std::to_string(k)},
                {"type", 4},
                {"plane", 1},
                {"left", r.left},
                {"leftExpr", num(r.left)},
                {"width", r.width},
                {"widthExpr", num(r.width)},
                {"bottom", r.bottom},
                {"bottomExpr", num(r.bottom)},
                {"height", r.height},
                {"heightExpr", num(r.height)}};
}

inline json Mesh(double length, int cells)
{
    return json{
        {"sections", {{{"start", 0.0}, {"length", length}, {"type", 0}, {"ratio", 1.0}, {"points", cells + 1}}}}};
}

// The example project with its waveguide device replaced by the cross-section.
inline json Project(const CrossSection& c)
{
    json project = enginerun::LoadExample("examples/demo/demo.json");
    json& d = *enginerun::FindObject(project, "D-wg");
    d["domain"]["sizeX"] = c.sizeX;
    d["domain"]["sizeXExpr"] = std::to_string(c.sizeX);
    d["domain"]["sizeY"] = c.sizeY;
    d["domain"]["sizeYExpr"] = std::to_string(c.sizeY);
    d["indexModel"] = IndexModel(c.background);
    d["channels"] = json::array();
    d["materialDomains"] = json::array();
    for (std::size_t k = 0; k < c.rects.size(); ++k) {
        d["materialDomains"].push_back(
            json{{"name", "L" + std::to_string(k)},
                 {"number", static_cast<int>(k) + 1},
                 {"domain", {{"crossShape", Shape(c.rects[k], static_cast<int>(k))}}},
                 {"material", {{"name", "Mat" + std::to_string(k)}, {"indexModel", IndexModel(c.rects[k].index)}}}});
    }
    json& s = d["solverSettings"];
    s["mode"] = c.modes;
    s["polarization"] = c.polarization;
    s["vector"] = c.fullVector;
    s["realSwitch"] = c.complexSolution ? 0 : 1;
    s["solverMethod"] = c.solverMethod;
    s["equivalentIndexSwitch"] = c.equivalentIndex ? 1 : 0;
    s["refineSwitch"] = c.refine ? 1 : 0;
    s["symmetrySwitch"] = c.symmetry ? 1 : 0;
    s["startIndexSwitch"] = c.startFromGiven ? 1 : 0;
    s["xStartIndex"] = c.xStart;
    s["yStartIndex"] = c.yStart;
    s["horizontalMesh"] = Mesh(c.sizeY, c.cellsY);
    s["verticalMesh"] = Mesh(c.sizeX, c.cellsX);
    json& w = s["globalVariables"][0];
    w["from"] = std::to_string(c.lambdaFrom);
    w["to"] = std::to_string(c.lambdaTo);
    w["points"] = c.lambdaPoints;
    w["current"] = c.lambdaFrom;
    w["value"] = std::to_string(c.lambdaFrom);
    w["scan"] = c.lambdaPoints > 1;
    return project;
}

// The project written and read; the waveguide device found.
struct Run {
    enginerun::ProjectFolder folder;
    std::string path;
    std::unique_ptr<enginerun::DesignRun> design;
    TCDeviceData* device = nullptr;

    explicit Run(const CrossSection& c) { Reload(c); }

    // The project rewritten with another cross-section in the same folder
    // (the results of earlier runs stay) and read again.
    void Reload(const CrossSection& c)
    {
        device = nullptr;
        design.reset();
        path = folder.Write(Project(c));
        design = std::make_unique<enginerun::DesignRun>(path);
        TCCircuitData* circuit = design->Circuit("Circuit1");
        if (circuit != nullptr && circuit->WaveguideList && circuit->WaveguideList->Count() > 0)
            device = circuit->WaveguideList->Get(0);
        if (device == nullptr)
            for (const std::string& box : design->Boxes()) std::fprintf(stderr, "box: %s\n", box.c_str());
    }
    std::optional<TResultFileList> Execute() { return design->Execute(ekWaveGuide, *device); }
    std::string Base() const { return TCEMUtil::ResultFileNaming(device->Folder, device->ScanFlag != 0, 1); }
};

// A symmetric three-layer slab across the whole width: core of thickness t
// centred in a window of height sizeX.
inline CrossSection Slab(double ncore, double nclad, double t, double sizeX, int cellsX)
{
    CrossSection c;
    c.sizeX = sizeX;
    c.cellsX = cellsX;
    c.sizeY = 4000;
    c.cellsY = 4;
    c.background = nclad;
    c.rects = {{0, (sizeX - t) / 2, 4000, t, ncore}};
    return c;
}

// A silicon strip (w x h) on oxide, oxide above, cell size h0.
inline CrossSection Strip(double cell, double w = 0.5, double h = 0.2)
{
    CrossSection c;
    c.sizeX = 2.0;
    c.sizeY = 2.4;
    c.cellsX = static_cast<int>(c.sizeX / cell + 0.5);
    c.cellsY = static_cast<int>(c.sizeY / cell + 0.5);
    c.background = 1.444;
    c.rects = {{(c.sizeY - w) / 2, 1.0, w, h, 3.476}};
    return c;
}

// A low-contrast rib: film of thickness H with a rib of width W and etch
// depth E, on a substrate of lower index. The window (16.2 wide) centres the
// 3-um rib on cell faces for cells of 0.2 um and their halves: an edge
// through cell centres would widen the rib on the coarse grid only and spoil
// the convergence order.
inline CrossSection Rib(double cell)
{
    CrossSection c;
    c.sizeX = 8;
    c.sizeY = 16.2;
    c.cellsX = static_cast<int>(c.sizeX / cell + 0.5);
    c.cellsY = static_cast<int>(c.sizeY / cell + 0.5);
    c.background = 1.0;
    c.rects = {{0, 0, c.sizeY, 3, 3.17}, {0, 3, c.sizeY, 0.6, 3.27}, {6.6, 3.6, 3, 0.6, 3.27}};
    return c;
}

}  // namespace wgtest
