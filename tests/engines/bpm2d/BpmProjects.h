#pragma once
// Layout devices of the 2D BPM tests, built from the example project's straight
// guide: a straight or tilted guide, an MMI coupler and a star coupler, each the
// only device of its circuit, with the solver settings the test asks for.

#include <cmath>
#include <string>
#include <vector>

#include "tests/engines/EngineRunSupport.h"

namespace bpmprojects {

using enginerun::json;

struct Settings {
    double lambda = 1.55;
    int polarization = 1;  // record code: 1 X, 2 Y, 3 both
    bool sParameters = true;
    int pade = 1;
    double yLength = 40;
    int yPoints = 321;
    int zPoints = 201;
    int pml = 15;
    int inputPort = 0;
    int stepY = 1, stepZ = 1;
};

inline json Rectangle(const std::string& name, const std::string& left, const std::string& width,
                      const std::string& bottom, const std::string& height, double angle = 0)
{
    json shape = {{"name", name},         {"type", 4},           {"plane", 2}, {"leftExpr", left}, {"widthExpr", width},
                  {"bottomExpr", bottom}, {"heightExpr", height}};
    if (angle != 0) shape["rotation"] = angle;
    return shape;
}

inline json IndexModel(double n, double loss = 0)
{
    return {{"texts", {"n", "", "", ""}},
            {"kind", 2},
            {"rows", {"Polarization,Expression", "Real," + std::to_string(n), "Imag," + std::to_string(loss)}}};
}

inline json Port(int number, bool input, const json& shape, int modes = 1, double angle = 0)
{
    const std::string n = std::to_string(number);
    return {{"name", "P" + n},
            {"side", input ? 0 : 1},
            {"shapeOrder", 1},
            {"modes", modes},
            {"number", "1"},  // the order number of the guide's index model
            {"path", "S.CIR1.CON002." + n},
            {"connectedTo", "S.CIR1.TRM00" + n + ".1"},
            {"angle", angle},
            {"domain", {{"topShape", shape}}}};
}

inline json Terminal(int number)
{
    const std::string n = std::to_string(number);
    return {{"id", "T-" + n},
            {"text", "T" + n},
            {"number", number},
            {"ports",
             {{{"name", "T" + n},
               {"side", 0},
               {"modes", 1},
               {"number", "1"},
               {"path", "S.CIR1.TRM00" + n + ".1"},
               {"connectedTo", "S.CIR1.CON002." + n},
               {"domain", json::object()}}}}};
}

// The example project with its straight guide replaced by `device` (name
// "Dut"), alone in its circuit with one terminal per port.
inline json ProjectWith(json device, const Settings& s, double length)
{
    json project = enginerun::LoadExample("examples/demo/demo.json");
    json* circuit = enginerun::FindObject(project, "Circuit1");
    json straight = *enginerun::FindObject(project, "StraightWaveguide");
    (*circuit)["devices"] = json::array();
    json& settings = straight["solverSettings"];
    settings["polarization"] = s.polarization;
    settings["sParameterRun"] = s.sParameters;
    settings["inputPort"] = s.inputPort;
    settings["outputStepTransverse"] = s.stepY;
    settings["outputStepPropagation"] = s.stepZ;
    settings["horizontalMesh"]["sections"][0]["length"] = length;
    settings["horizontalMesh"]["sections"][0]["points"] = s.zPoints;
    settings["verticalMesh"]["sections"][0]["length"] = s.yLength;
    settings["verticalMesh"]["sections"][0]["points"] = s.yPoints;
    const std::string lambda = std::to_string(s.lambda);
    settings["globalVariables"] = {{{"name", "Wavelength"},
                                    {"scan", false},
                                    {"current", s.lambda},
                                    {"points", 1},
                                    {"from", lambda},
                                    {"to", lambda},
                                    {"value", lambda},
                                    {"text", "um"},
                                    {"flag", 4}}};
    for (json& parameter : settings["parameters"]) {
        const std::string name = parameter["name"];
        if (name == "Pade_Order") parameter["value"] = std::to_string(s.pade);
        if (name == "PML" || name == "BPM-PML Y-min" || name == "BPM-PML Y-max")
            parameter["value"] = std::to_string(s.pml);
    }
    device["solverSettings"] = settings;
    device["id"] = "D-dut";
    device["name"] = "Dut";
    device["folder"] = "results/Dut";
    device["kind"] = 2;
    device["number"] = 2;
    device["results"] = json::array();
    device["domain"] = {{"sizeY", s.yLength}, {"sizeYExpr", std::to_string(s.yLength)},
                        {"sizeZ", length},    {"sizeZExpr", std::to_string(length)},
                        {"startY", 0.0},      {"startYExpr", "0"},
                        {"startZ", 0.0},      {"startZExpr", "0"}};
    (*circuit)["connectors"] = {device};
    json terminals = json::array();
    for (int n = 1; n <= static_cast<int>(device["ports"].size()); ++n) terminals.push_back(Terminal(n));
    (*circuit)["terminals"] = terminals;
    return project;
}

// A guide of width w and index nf in cladding ns over the whole length,
// straight along z or tilted by `angle` degrees about its start (y0 at z = 0).
inline json GuideDevice(double length, double w, double nf, double ns, double y0, double angle = 0, double loss = 0)
{
    const double slope = std::tan(angle * 3.14159265358979 / 180.0);
    const double yEnd = y0 + slope * length;
    json device;
    device["componentType"] = 1000000;
    device["variables"] = {{{"name", "L"}, {"value", length}, {"expression", std::to_string(length)}},
                           {{"name", "w"}, {"value", w}, {"expression", std::to_string(w)}}};
    device["indexModel"] = IndexModel(ns);
    // A tilted guide: a long rectangle rotated about its centre.
    const double cz = 0.5 * length, cy = 0.5 * (y0 + yEnd);
    const double along = length / std::cos(angle * 3.14159265358979 / 180.0) + 4 * w;
    json core = Rectangle("Core", std::to_string(cz - along / 2), std::to_string(along), std::to_string(cy - w / 2),
                          "w", angle);
    if (angle != 0) {
        core["rotationCenterX"] = cz;
        core["rotationCenterY"] = cy;
    }
    device["channels"] = {{{"name", "Guide"},
                           {"number", 1},
                           {"domain", {{"topShape", core}}},
                           {"material", {{"name", "core"}, {"indexModel", IndexModel(nf, loss)}}}}};
    const double wCut = w / std::cos(angle * 3.14159265358979 / 180.0);
    device["ports"] = {
        Port(1, true, Rectangle("In", "0", "0", std::to_string(y0 - wCut / 2), std::to_string(wCut)), 1, angle),
        Port(2, false,
             Rectangle("Out", std::to_string(length), "0", std::to_string(yEnd - wCut / 2), std::to_string(wCut)), 1,
             angle)};
    return device;
}

// A guide of index nf in cladding ns, `length` long about the line y = centre,
// made of sections of equal length with the given widths in turn (two: an
// abrupt step half way; many: a staircase taper); the ports as wide as the
// first and last sections.
inline json SectionedDevice(double length, const std::vector<double>& widths, double nf, double ns, double centre)
{
    json device = GuideDevice(length, widths.front(), nf, ns, centre);
    const json guide = device["channels"][0];
    device["channels"] = json::array();
    const double section = length / static_cast<double>(widths.size());
    for (std::size_t k = 0; k < widths.size(); ++k) {
        json channel = guide;
        const std::string name = "Core" + std::to_string(k + 1);
        channel["name"] = name;
        channel["number"] = static_cast<int>(k + 1);
        channel["domain"]["topShape"] = Rectangle(name, std::to_string(k * section), std::to_string(section),
                                                  std::to_string(centre - widths[k] / 2), std::to_string(widths[k]));
        device["channels"].push_back(channel);
    }
    device["ports"][1]["domain"]["topShape"] =
        Rectangle("Out", std::to_string(length), "0", std::to_string(centre - widths.back() / 2),
                  std::to_string(widths.back()));
    return device;
}

}  // namespace bpmprojects
