/*
 * Builds in memory the JSON of a project with one circuit, writes the S-parameter files its
 * devices refer to, and reads circuit result files back for comparison. A test describes devices
 * and wires; CircuitProject turns each device's matrix functions into files through
 * WriteDeviceFile, lists them in that device's results, and turns each wire into a pair of port
 * paths that point at each other. Devices and circuit share one wavelength scan. The device files
 * are on disk when CircuitProject returns, so a test can replace or damage them before it runs the
 * project. ReadCircuitFile and Sample serve the checks after the run.
 */
#pragma once
// Test support of the circuit engine: device S-parameter files written by
// hand (full double precision) and a circuit project around them, in which
// each device's stored result list names its files, so that `venq run`
// computes the circuit without any device engine.

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Text.h"
#include "tests/engines/EngineRunSupport.h"

namespace circuittest {

using Complex = std::complex<double>;
using nlohmann::json;
namespace fs = std::filesystem;

// The S-matrix of a device at a wavelength, row-major over its modes.
using SMatrixAt = std::function<std::vector<Complex>(double wavelength)>;

// Writes a device S-parameter file: the header of the device engines and one
// row per wavelength sample, values with 17 significant digits.
inline void WriteDeviceFile(const fs::path& path, const std::vector<int>& portModes, double from, double to, int points,
                            const SMatrixAt& matrix, const std::string& name = "Dev")
{
    // fopen creates no folders, so <device>/Sim has to exist first.
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "w");
    // The port count comes first, then each port's mode count: portModes {1, 1} gives "% 2 1 1 ".
    std::fprintf(file, "%% VENQ Version 2.3\n%% %s\n%% %d ", name.c_str(), static_cast<int>(portModes.size()));
    for (int m : portModes) std::fprintf(file, "%d ", m);
    std::fprintf(file, "\n%% 1\n%% Wavelength %f %f %d \n%% \n", from, to, points);
    for (int k = 0; k < points; ++k) {
        // Both ends of the range are samples: 1.45 to 1.65 in 5 points steps by 0.05. A single
        // point takes `from`, which also avoids dividing by zero.
        const double wavelength = points == 1 ? from : from + k * (to - from) / (points - 1);
        for (const Complex& value : matrix(wavelength)) std::fprintf(file, "%.17g %.17g ", value.real(), value.imag());
        std::fprintf(file, "\n");
    }
    // Closing flushes the buffered rows; tests that shorten or delete the file, and the run
    // itself, need it complete on disk.
    std::fclose(file);
}

// A device of the circuit: its ports' mode counts and S-matrix; the circuit
// wires are "device.port" texts.
struct Device {
    // Sets the X matrix alone. The other three functions stay empty, which CircuitProject reads as
    // "no such file" unless a test assigns them.
    Device(std::string name, std::vector<int> portModes, SMatrixAt matrix)
        : Name(std::move(name)), PortModes(std::move(portModes)), Matrix(std::move(matrix))
    {
    }
    // Used as folder name and as the wire prefix up to the first dot, so it must hold no dot. It
    // must not start with 'T' either, since portPath takes such an end for a terminal.
    std::string Name;
    // One entry per port, port 1 first. Their sum is the side of the S-matrix: {1, 1, 1, 1} needs
    // 16 values per wavelength.
    std::vector<int> PortModes;
    SMatrixAt Matrix;
    // Extra files of the coupled run (".ey", ".ex.y", ".ey.x"): same layout.
    SMatrixAt MatrixY, MatrixXY, MatrixYX;
};

// A wire has no direction, as otherEnd searches both ends. An end should appear in one wire only,
// because the first match wins.
struct Wire {
    std::string A;  // "name.port"
    std::string B;  // "name.port" or "T<k>" (terminal k)
};

// Builds a one-circuit project in the folder: device files under
// <folder>/<device>/Sim/1.<kind>.spm, listed in each device's results.
// polarization: 1 X, 2 Y, 3 both (the project's numbering).
inline json CircuitProject(const fs::path& folder, const std::vector<Device>& devices, const std::vector<Wire>& wires,
                           double from, double to, int points, int polarization = 1, bool vector = false)
{
    // The 1-based position in the device list, or 0 for an unknown name. The same number goes into
    // the port paths and the device's "number", so the two agree.
    auto number = [&](const std::string& name) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].Name == name) return static_cast<int>(i) + 1;
        return 0;
    };
    // With C1 as the first device, "C1.3" becomes "S.CIR1.DEV001.3", and "T2" becomes
    // "S.CIR1.TRM002.1". %03d pads but does not cut, so device 1000 gives four digits.
    auto portPath = [&](const std::string& end) {
        if (end[0] == 'T') return plat::Format("S.CIR1.TRM%03d.1", std::stoi(end.substr(1)));
        const std::size_t dot = end.find('.');
        return plat::Format("S.CIR1.DEV%03d.", number(end.substr(0, dot))) + end.substr(dot + 1);
    };
    // An empty text means the end is on no wire; the port loop and the terminal loop both rely on
    // that.
    auto otherEnd = [&](const std::string& end) {
        for (const Wire& wire : wires) {
            if (wire.A == end) return wire.B;
            if (wire.B == end) return wire.A;
        }
        return std::string();
    };

    json wavelength = {{"name", "Wavelength"},
                       {"scan", true},
                       {"current", from},
                       {"points", points},
                       {"from", plat::Format("%.17g", from)},
                       {"to", plat::Format("%.17g", to)},
                       {"value", plat::Format("%.17g", from)},
                       {"text", "um"},
                       {"flag", 4}};
    json deviceList = json::array();
    for (const Device& device : devices) {
        json results = json::array();
        // Writes one kind of file and records it under the same path, so the result list and the
        // disk agree. An empty function leaves neither file nor entry.
        auto addFile = [&](const char* kind, const SMatrixAt& matrix, const char* code) {
            if (!matrix) return;
            const fs::path file = folder / device.Name / "Sim" / (std::string("1") + kind + ".spm");
            WriteDeviceFile(file, device.PortModes, from, to, points, matrix, device.Name);
            results.push_back({{"object", device.Name}, {"file", file.string()}, {"code", code}, {"group", 1}});
        };
        addFile(".ex", device.Matrix, "3001001");
        // Without a MatrixY, the X matrix is repeated as Y when polarization is 2 or 3. With
        // polarization 1 no Y file is written unless the test set MatrixY. The cross kinds below
        // have no such fallback.
        addFile(".ey", device.MatrixY ? device.MatrixY : (polarization != 1 ? device.Matrix : SMatrixAt()), "3002001");
        addFile(".ex.y", device.MatrixXY, "3001011");
        addFile(".ey.x", device.MatrixYX, "3002011");
        json ports = json::array();
        for (std::size_t p = 0; p < device.PortModes.size(); ++p) {
            const std::string end = device.Name + "." + std::to_string(p + 1);
            const std::string other = otherEnd(end);
            // A port line on the left or right edge of the device's window.
            const bool left = p % 2 == 0;
            // A shape of zero width is a vertical line, at 0 or at 10, the two ends of the
            // device's 10 long window. Sides alternate with the port number: ports 1 and 3 left, 2
            // and 4 right.
            json shape = {{"name", "Port" + std::to_string(p + 1)},
                          {"type", 4},
                          {"plane", 2},
                          {"left", left ? 0.0 : 10.0},
                          {"width", 0.0},
                          {"bottom", -2.0},
                          {"height", 4.0}};
            // A wired port stores its own path and its partner's, and the partner stores the
            // reverse. An unwired port keeps an empty "connectedTo".
            ports.push_back({{"name", "P" + std::to_string(p + 1)},
                             {"side", left ? 0 : 1},
                             {"modes", device.PortModes[p]},
                             {"number", std::to_string(p + 1)},
                             {"path", portPath(end)},
                             {"connectedTo", other.empty() ? std::string() : portPath(other)},
                             {"domain", {{"topShape", shape}}}});
        }
        deviceList.push_back({{"id", "D-" + device.Name},
                              {"name", device.Name},
                              {"folder", device.Name},
                              {"kind", 2},
                              {"componentType", 1000000},
                              {"number", number(device.Name)},
                              {"results", results},
                              {"domain", {{"sizeY", 10.0}, {"sizeZ", 10.0}, {"startY", -5.0}, {"startZ", 0.0}}},
                              {"indexModel",
                               {{"texts", {"Cladding", "", "", ""}},
                                {"kind", 2},
                                {"rows", {"Polarization,Expression", "Real,1.444", "Imag,0.0"}}}},
                              {"ports", ports},
                              // An analytic model: the circuit reads its stored results.
                              {"solverSettings",
                               {{"solverCode", 1},
                                {"analytical", 1},
                                {"sParameterRun", 1},
                                {"globalVariables", json::array({wavelength})}}}});
    }
    json terminals = json::array();
    // The loop ends at the first T<k> found on no wire, so terminals must be numbered from 1
    // without gaps: with T1 and T3 wired but not T2, only T1 is created.
    for (int t = 1;; ++t) {
        const std::string end = "T" + std::to_string(t);
        const std::string other = otherEnd(end);
        if (other.empty()) break;
        terminals.push_back({{"id", "T-" + std::to_string(t)},
                             {"text", end},
                             {"number", t},
                             {"ports", json::array({{{"name", end},
                                                     {"number", "1"},
                                                     {"path", portPath(end)},
                                                     {"connectedTo", portPath(other)},
                                                     {"domain", json::object()}}})}});
    }
    // The id is what RunCircuit looks results up by, and the tests expect it as the stem of the
    // file names, as in circuit/Sim/C-test.ex.spm.
    json circuit = {{"id", "C-test"},
                    {"name", "TestCircuit"},
                    {"folder", "circuit"},
                    {"solverSettings",
                     {{"name", "CircuitSolver"},
                      {"solverCode", 40001},
                      {"polarization", polarization},
                      {"vector", vector ? 1 : 0},
                      {"sParameterRun", 1},
                      {"globalVariables", json::array({wavelength})}}},
                    {"devices", deviceList},
                    {"terminals", terminals}};
    return {{"format", "VENQ project"},
            {"version", 1},
            {"project",
             {{"id", "P-test"},
              {"name", "test"},
              {"systems",
               json::array({{{"id", "S-test"}, {"name", "System"}, {"circuits", json::array({circuit})}}})}}}};
}

// A circuit S-parameter file read back: its header lines and the complex
// rows.
struct CircuitFile {
    std::vector<std::string> Header;
    std::vector<std::vector<Complex>> Rows;
};

// A file that cannot be opened gives an empty header and no rows rather than an error, so callers
// check the row count before they index.
inline CircuitFile ReadCircuitFile(const fs::path& path)
{
    CircuitFile result;
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) result.Header.push_back(line);
    while (std::getline(in, line)) {
        // Numbers are taken in pairs; a last number without a partner is dropped. A blank line
        // still adds an empty row.
        std::istringstream values(line);
        std::vector<Complex> row;
        double re = 0, im = 0;
        while (values >> re >> im) row.emplace_back(re, im);
        result.Rows.push_back(row);
    }
    return result;
}

inline double Sample(double from, double to, int points, int k)
{
    // The same formula as in WriteDeviceFile, so expected values are computed at exactly the
    // wavelengths the device files were sampled at.
    return points == 1 ? from : from + k * (to - from) / (points - 1);
}

}  // namespace circuittest
