#pragma once
// Projects of the bend tests: the bend examples changed per case, run in
// process or through venq, and the S lines of the files they write.
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engines/bend/CSBendEngine.h"
#include "tests/engines/EngineRunSupport.h"

namespace bendtest {

using Complex = std::complex<double>;
using enginerun::json;

inline json Example(const std::string& name)
{
    return enginerun::LoadExample("examples/bend/" + name + "/" + name + ".json");
}
inline json& Device(json& project) { return enginerun::FirstConnector(project); }
inline json& Settings(json& project) { return enginerun::SolverSettingsOf(project); }
using enginerun::SetWavelengths;
inline void SetParameter(json& project, const std::string& name, const std::string& value)
{
    enginerun::SetSolverParameter(project, name, value);
}
inline void SetVariable(json& project, const std::string& name, double value)
{
    for (auto& v : Device(project)["variables"])
        if (v["name"] == name) {
            v["value"] = value;
            std::ostringstream text;
            text.precision(17);
            text << value;
            v["expression"] = text.str();
        }
}
using BendRun = enginerun::ConnectorRun;

// Runs the bend engine in process on the project's device.
inline BendRun RunDevice(enginerun::ProjectFolder& folder, const json& project)
{
    TCSBendEngine engine;
    return enginerun::RunFirstConnector(folder, project, engine);
}

inline double Db(double powerRatio) { return -10.0 * std::log10(powerRatio); }

}  // namespace bendtest
