#include "engines/circuit/CCircuitEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>

#include "datamodel/CCircuitData.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CEngParameter.h"
#include "datamodel/COutputData.h"
#include "datamodel/CPortData.h"
#include "engines/circuit/CDeviceSParameters.h"
#include "host/CEMUtil.h"
#include "host/CEMUtilResults.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "host/ResultFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "runtime/VYRLog.h"

namespace {

using Complex = std::complex<double>;
using RowMajorMatrix = TCCircuitSolver::RowMajorMatrix;

TCEngine* MakeCircuitEngine() { return new TCCircuitEngine; }
const bool registered = TCEMUtil::RegisterEngineKind(ekCircuit, &MakeCircuitEngine);

constexpr int kCircuitSolverCode = 40001;

// The circuit files of the two single-polarisation passes and the four of
// the coupled run, in the order the coupled run opens them.
constexpr const char* kCircuitSuffixes[4] = {".ex.spm", ".ey.spm", ".ex.y.spm", ".ey.x.spm"};
// Inner extensions of the device files of the four matrix kinds XX, YY, XY
// (".ex.y.spm") and YX (".ey.x.spm").
// The most connectors, and the most devices, a circuit's port paths can number.
constexpr int kMaxEntriesOfAKind = 999;

constexpr const char* kDeviceInner[4] = {".ex", ".ey", ".y", ".x"};

// A fault that ends the run with a message box.
struct TRunFailure {
    std::string Text;
    std::string Caption = kErrorCaption;
};

std::string PortName(const TCDeviceData& device, int number)
{
    return plat::Format("port %d of %s", number, device.Name.c_str());
}

// "From 1.5 To 1.6um, 101Points" in the caption of a pass.
std::string GridCaption(double from, double to, int points)
{
    return plat::Format("(Wavelength: From %.15g To %.15gum, %dPoints)", from, to, points);
}

// Everything of one Execute: the circuit, its result node, the device files
// read so far (each parsed once) and the circuit files being written.
class TCircuitRun {
public:
    TCircuitRun(TCCircuitEngine& engine, TCCircuitData& circuit, TCOutputData& node, std::string base)
        : engine_(engine), circuit_(circuit), node_(node), base_(std::move(base))
    {
    }
    ~TCircuitRun() { CloseFiles(); }
    TCircuitRun(const TCircuitRun&) = delete;
    TCircuitRun& operator=(const TCircuitRun&) = delete;

    void Run();
    TResultFileList& Files() { return files_; }
    // Closes the circuit files; a file that could not be written completely
    // ends the run, with each such file and the system's reason.
    void Finish()
    {
        const std::string unwritten = CloseFiles();
        if (!unwritten.empty())
            throw TRunFailure{"Circuit Solver - The result files could not be written completely\nCircuit " +
                              circuit_.Name + ": " + unwritten};
    }
    void DeleteFiles()
    {
        // Files deleted while open are given up, never renamed into place.
        for (const std::string& file : files_) TCEMUtil::DeleteFileIfExists(file);
        files_.clear();
        CloseFiles();
    }

private:
    TCDeviceSParameters& DeviceFile(int element, const char* inner);
    bool HasDeviceFile(int element, const char* inner) const;
    static std::string RecordedCode(const TCOutputData& deviceNode, const std::string& file);
    // Every element's file covers the wavelengths of the circuit's grid (no
    // extrapolation); else the run ends naming the device and its range.
    void CheckCoverage(const std::vector<TCDeviceSParameters*>& files) const;
    std::string NamesLacking(const std::vector<const char*>& inners) const;
    std::vector<int> PortModes(const char* inner);
    void ReadGrid(const char* inner);
    void RunSinglePass(const char* inner, const char* title);
    void RunFullVector();
    void RunCoupled();
    std::FILE* OpenCircuitFile(const char* suffix);
    void WriteRow(std::FILE* file, const RowMajorMatrix& matrix);
    void ReportProgress(int point);
    // Closes every open file; the files that could not be written, each
    // with the system's reason ("" when all were).
    std::string CloseFiles();
    // The devices' wavelength grid as a sweep (no variable to set).
    TWavelengthSweep Sweep() const
    {
        TWavelengthSweep sweep;
        sweep.Points = points_;
        sweep.From = from_;
        sweep.To = to_;
        sweep.Rule = TSweepRule::SpanTimesIndex;
        return sweep;
    }

    TCCircuitEngine& engine_;
    TCCircuitData& circuit_;
    TCOutputData& node_;
    std::string base_;
    TSCircuitWiring wiring_;
    std::map<std::string, std::unique_ptr<TCDeviceSParameters>> deviceFiles_;
    TResultFileList files_;
    std::vector<std::pair<std::FILE*, std::string>> open_;  // each open file with its final path
    double from_ = 0;
    double to_ = 0;
    int points_ = 1;
};

TCDeviceSParameters& TCircuitRun::DeviceFile(int element, const char* inner)
{
    const TCDeviceData* device = circuit_.GetDevice(element);
    const TCOutputData* deviceNode = device != nullptr ? node_.GetSubItem(node_.FindSubItem(device->ID)) : nullptr;
    std::string path = deviceNode != nullptr ? deviceNode->FindFileItem(".spm", inner, 1) : std::string();
    const std::string name = device != nullptr ? device->Name : plat::Format("device %d", element + 1);
    if (path.empty()) {
        throw TRunFailure{std::string(kFileNotExist) + "\n" + name + ": no S-parameter result (" + inner +
                              " ... .spm in a Sim folder)",
                          kFileErrorCaption};
    }
    // The result's code must name the kind of file it is: a code that names
    // no kind (or another kind) is a list that does not describe its files.
    const std::string code = RecordedCode(*deviceNode, path);
    const std::string expected = TCEMUtil::GetResultCode(path, 1);
    if (code.size() < 7 || expected.size() < 7 || code.compare(0, 7, expected, 0, 7) != 0)
        throw TRunFailure{"Circuit " + circuit_.Name + ": the result " + path + " of device " + name +
                          " is recorded with the code " + (code.empty() ? "\"\"" : code.substr(0, code.size() - 1)) +
                          "; an S-parameter file of its kind has the code " + expected.substr(0, 7)};
    // A result recorded with a relative path lies below the device's folder.
    if (!std::filesystem::path(path).is_absolute() && !device->Folder.empty())
        path = plat::JoinPath(device->Folder, path);
    auto& slot = deviceFiles_[path];
    if (!slot) {
        auto file = std::make_unique<TCDeviceSParameters>();
        const int ports = wiring_.FirstPort[element + 1] - wiring_.FirstPort[element];
        if (!file->Read(path, ports)) {
            const bool missing = file->Error().rfind(kFileNotExist, 0) == 0;
            throw TRunFailure{file->Error(), missing ? kFileErrorCaption : kErrorCaption};
        }
        slot = std::move(file);
    }
    return *slot;
}

std::string TCircuitRun::RecordedCode(const TCOutputData& deviceNode, const std::string& file)
{
    if (!deviceNode.FileList) return {};
    for (std::size_t i = 0; i < deviceNode.FileList->size() && i < deviceNode.AcCodeList.size(); ++i)
        if ((*deviceNode.FileList)[i] == file) return deviceNode.AcCodeList[i];
    return {};
}

void TCircuitRun::CheckCoverage(const std::vector<TCDeviceSParameters*>& files) const
{
    // The circuit is computed on the first device's grid: every device's
    // file must cover it. The wavelengths the circuit itself names (its
    // sweep, or its current value) must meet each file's: a circuit asked
    // at 5 um of devices computed at 1.5 .. 1.6 um has no answer there.
    const double low = std::min(from_, to_), high = std::max(from_, to_);
    double askedLow = low, askedHigh = high;
    if (const auto* wavelength = dynamic_cast<const TCEngParameter*>(circuit_.GetVar(0))) {
        askedLow = wavelength->Scanned != 0 ? double(std::min(wavelength->GetFrom(), wavelength->GetTo()))
                                            : double(wavelength->Current);
        askedHigh = wavelength->Scanned != 0 ? double(std::max(wavelength->GetFrom(), wavelength->GetTo()))
                                             : double(wavelength->Current);
    }
    for (std::size_t e = 0; e < files.size(); ++e) {
        if (files[e] == nullptr) continue;
        const TCDeviceSParameters& file = *files[e];
        const double first = std::min(file.From(), file.To()), last = std::max(file.From(), file.To());
        // A millionth of the span (or of the wavelength) of rounding is no extrapolation.
        const double slack = 1e-6 * std::max(last - first, std::fabs(last));
        const bool covered = low >= first - slack && high <= last + slack;
        const bool met = askedHigh >= first - slack && askedLow <= last + slack;
        if (covered && met) continue;
        const TCDeviceData* device = circuit_.GetDevice(int(e));
        const double shownLow = covered ? askedLow : low, shownHigh = covered ? askedHigh : high;
        throw TRunFailure{"Circuit " + circuit_.Name + ": the wavelengths " + TCEngineInputCheck::Number(shownLow) +
                          " .. " + TCEngineInputCheck::Number(shownHigh) + " um lie outside what device " +
                          (device != nullptr ? device->Name : plat::Format("%d", int(e) + 1)) + " was computed at (" +
                          TCEngineInputCheck::Number(first) + " .. " + TCEngineInputCheck::Number(last) + " um in " +
                          file.Path() + "); compute it over the circuit's wavelengths"};
    }
}

bool TCircuitRun::HasDeviceFile(int element, const char* inner) const
{
    const TCDeviceData* device = circuit_.GetDevice(element);
    const TCOutputData* deviceNode = device != nullptr ? node_.GetSubItem(node_.FindSubItem(device->ID)) : nullptr;
    return deviceNode != nullptr && !deviceNode->FindFileItem(".spm", inner, 1).empty();
}

// The names of the elements that lack a file of any of the kinds, comma
// separated.
std::string TCircuitRun::NamesLacking(const std::vector<const char*>& inners) const
{
    std::string names;
    for (int e = 0; e < circuit_.GetDeviceCount(); ++e) {
        bool lacks = false;
        for (const char* inner : inners) lacks = lacks || !HasDeviceFile(e, inner);
        if (!lacks) continue;
        const TCDeviceData* device = circuit_.GetDevice(e);
        names += (names.empty() ? "" : ", ") + (device != nullptr ? device->Name : plat::Format("device %d", e + 1));
    }
    return names;
}

// The mode count of every global port, from the elements' files of a kind.
std::vector<int> TCircuitRun::PortModes(const char* inner)
{
    std::vector<int> modes;
    for (int e = 0; e < circuit_.GetDeviceCount(); ++e) {
        const TCDeviceSParameters& file = DeviceFile(e, inner);
        modes.insert(modes.end(), file.ModeCounts().begin(), file.ModeCounts().end());
    }
    return modes;
}

void TCircuitRun::ReadGrid(const char* inner)
{
    const TCDeviceSParameters& first = DeviceFile(0, inner);
    from_ = first.From();
    to_ = first.To();
    points_ = first.Points();
}

std::FILE* TCircuitRun::OpenCircuitFile(const char* suffix)
{
    const std::string path = base_ + suffix;
    std::FILE* file = TCEMUtil::OpenResultFile(path);
    if (file == nullptr)
        throw TRunFailure{"Circuit Solver - The result file cannot be written\n" + path + ": " +
                          TCEMUtil::ResultFileError()};
    open_.push_back({file, path});
    files_.push_back(path);
    return file;
}

std::string TCircuitRun::CloseFiles()
{
    std::string unwritten;
    for (const auto& [file, path] : open_)
        if (!TCEMUtil::CloseResultFile(file)) {
            const std::string reason = TCEMUtil::ResultFileError();
            unwritten += (unwritten.empty() ? "\"" : "; \"") + path +
                         "\": " + (reason.empty() ? std::string("deleted while written") : reason);
        }
    open_.clear();
    return unwritten;
}

void TCircuitRun::WriteRow(std::FILE* file, const RowMajorMatrix& matrix)
{
    TCEngine::WriteComplexMatrixLine(file, matrix.data(), 0, static_cast<int>(matrix.rows()),
                                     static_cast<int>(matrix.cols()));
}

void TCircuitRun::ReportProgress(int point)
{
    engine_.SendProgressOnChange(points_ == 1 ? 50 : 100 * point / points_);
    engine_.SendItemProgressOnChange(50);
}

void TCircuitRun::Run()
{
    if (circuit_.GetDeviceCount() == 0) throw TRunFailure{kNoDevice};
    std::string wiringError;
    if (!TCCircuitEngine::ReadWiring(circuit_, wiring_, wiringError)) throw TRunFailure{wiringError};
    if (circuit_.VectorFlag != 0) {
        RunFullVector();
        return;
    }
    ReadGrid(circuit_.Polarization == 1 ? ".ey" : ".ex");
    if (circuit_.Polarization != 1) RunSinglePass(".ex", "X Pol. S Parameter ");
    if (circuit_.Polarization != 0) RunSinglePass(".ey", "Y Pol. S Parameter ");
}

// A full-vector circuit couples the polarisations through the devices that
// computed both (their .ex, .ey, .ex.y and .ey.x files). A device with both
// polarisations but no cross-polarisation files (a semi-vector run) does not
// couple them: its cross blocks are zero. When a device computed only one
// polarisation (2D devices and analytic models run the one the circuit
// imposes), no coupled matrix can be built: the circuit's polarisations that
// every device has are combined one by one instead.
void TCircuitRun::RunFullVector()
{
    const std::string single = NamesLacking({".ex", ".ey"});
    if (single.empty()) {
        const std::string uncoupled = NamesLacking({".y", ".x"});
        if (!uncoupled.empty())
            plat::MessageBox(
                circuit_.Name + ": " + uncoupled +
                    " wrote no cross-polarisation S-parameters; the circuit takes their X-Y coupling as zero",
                "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
        ReadGrid(".ex");
        RunCoupled();
        return;
    }
    const bool x = circuit_.Polarization != 1 && NamesLacking({".ex"}).empty();
    const bool y = circuit_.Polarization != 0 && NamesLacking({".ey"}).empty();
    if (!x && !y) {
        // No polarisation is complete: the coupled run names the missing file.
        ReadGrid(".ex");
        RunCoupled();
        return;
    }
    const std::string which = x && y ? "X and Y" : x ? "X" : "Y";
    plat::MessageBox(
        circuit_.Name + " is set to full vector, but " + single +
            " computed one polarisation only (2D devices and analytic models do not couple them; a full-vector 3D "
            "device writes its cross-polarisation files only when the circuit asks for both "
            "polarisations): "
            "the circuit's " +
            which + " S-parameters were combined without polarisation coupling",
        "Information", plat::MB_OK | plat::MB_ICONINFORMATION);
    ReadGrid(x ? ".ex" : ".ey");
    if (x) RunSinglePass(".ex", "X Pol. S Parameter ");
    if (y) RunSinglePass(".ey", "Y Pol. S Parameter ");
}

void TCircuitRun::RunSinglePass(const char* inner, const char* title)
{
    engine_.SendTaskCaption(title + GridCaption(from_, to_, points_));
    const std::vector<int> modes = PortModes(inner);
    const TSCircuitLayout layout = TCCircuitEngine::ModeTable(wiring_, modes);
    std::vector<TCDeviceSParameters*> elementFiles;
    for (int e = 0; e < layout.ElementCount(); ++e) elementFiles.push_back(&DeviceFile(e, inner));
    CheckCoverage(elementFiles);

    std::FILE* file = OpenCircuitFile((std::string(inner) + ".spm").c_str());
    std::vector<int> terminalModes;
    for (int port : wiring_.TerminalPort) terminalModes.push_back(modes[port]);
    TCCircuitEngine::WriteCircuitHeader(file, from_, to_, points_, terminalModes);

    TCCircuitSolver solver(layout);
    RowMajorMatrix circuitMatrix;
    const bool swept = ForEachWavelength(engine_, Sweep(), [&](int p, double wavelength) {
        Complex* block = solver.Blocks().data();
        for (int e = 0; e < layout.ElementCount(); ++e) {
            TCDeviceSParameters* device = elementFiles[e];
            if (!device->Interpolate(wavelength, block)) throw TRunFailure{device->Error()};
            block += static_cast<std::size_t>(layout.ElementSize(e)) * layout.ElementSize(e);
        }
        if (!solver.Solve(circuitMatrix)) throw TRunFailure{kSingularMatrix};
        WriteRow(file, circuitMatrix);
        ReportProgress(p + 1);
        return true;
    });
    if (!swept) return;  // cancelled
    ReportProgress(points_);
}

void TCircuitRun::RunCoupled()
{
    engine_.SendTaskCaption("X/Y S Parameter with Polarization Coupling " + GridCaption(from_, to_, points_));
    const std::vector<int> modes = PortModes(".ex");
    const TSCircuitLayout single = TCCircuitEngine::ModeTable(wiring_, modes);
    // The three other kinds must have the structure of the X files.
    std::vector<std::array<TCDeviceSParameters*, 4>> elementFiles;
    for (int e = 0; e < single.ElementCount(); ++e) {
        std::array<TCDeviceSParameters*, 4> kinds{};
        for (int k = 0; k < 4; ++k) {
            // Missing cross-polarisation files stand for zero blocks.
            if (k >= 2 && !HasDeviceFile(e, kDeviceInner[k])) continue;
            kinds[k] = &DeviceFile(e, kDeviceInner[k]);
            if (kinds[k]->ModeCounts() != kinds[0]->ModeCounts())
                throw TRunFailure{"Circuit Solver - The device files of one device list different mode counts\n" +
                                  kinds[0]->Path() + "\n" + kinds[k]->Path()};
        }
        elementFiles.push_back(kinds);
    }
    for (int k = 0; k < 4; ++k) {
        std::vector<TCDeviceSParameters*> kind;
        for (const auto& kinds : elementFiles) kind.push_back(kinds[std::size_t(k)]);
        CheckCoverage(kind);
    }

    std::vector<std::FILE*> files;
    std::vector<int> terminalModes;
    for (int port : wiring_.TerminalPort) terminalModes.push_back(modes[port]);
    for (const char* suffix : kCircuitSuffixes) {
        files.push_back(OpenCircuitFile(suffix));
        TCCircuitEngine::WriteCircuitHeader(files.back(), from_, to_, points_, terminalModes);
    }

    TCCircuitSolver solver(CoupledLayout(single));
    const int external = single.ExternalCount;
    std::vector<Complex> kindBlock;
    RowMajorMatrix coupled;
    const bool swept = ForEachWavelength(engine_, Sweep(), [&](int p, double wavelength) {
        Complex* block = solver.Blocks().data();
        for (int e = 0; e < single.ElementCount(); ++e) {
            // Element block [[Sxx, Sxy], [Syx, Syy]] over its X then Y modes.
            const int size = single.ElementSize(e);
            const int corner[4][2] = {{0, 0}, {size, size}, {0, size}, {size, 0}};
            kindBlock.resize(static_cast<std::size_t>(size) * size);
            for (int k = 0; k < 4; ++k) {
                if (elementFiles[e][k] == nullptr) {
                    std::fill(kindBlock.begin(), kindBlock.end(), Complex());
                } else if (!elementFiles[e][k]->Interpolate(wavelength, kindBlock.data()))
                    throw TRunFailure{elementFiles[e][k]->Error()};
                for (int i = 0; i < size; ++i)
                    for (int j = 0; j < size; ++j)
                        block[static_cast<std::size_t>(corner[k][0] + i) * (2 * size) + corner[k][1] + j] =
                            kindBlock[static_cast<std::size_t>(i) * size + j];
            }
            block += static_cast<std::size_t>(4) * size * size;
        }
        if (!solver.Solve(coupled)) throw TRunFailure{kSingularMatrix};
        // Cxx, Cyy, Cxy, Cyx to the files in their order.
        const int corner[4][2] = {{0, 0}, {external, external}, {0, external}, {external, 0}};
        for (int k = 0; k < 4; ++k) WriteRow(files[k], coupled.block(corner[k][0], corner[k][1], external, external));
        ReportProgress(p + 1);
        return true;
    });
    if (!swept) return;  // cancelled
    ReportProgress(points_);
}

// A circuit ID names one file in the result folder.
bool IsPlainName(const std::string& id)
{
    return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string::npos;
}

}  // namespace

TCCircuitEngine::~TCCircuitEngine() = default;

std::optional<TResultFileList> TCCircuitEngine::Execute(const TEngineItems& items)
{
    WriteLogLine("Circuit Engine Start");
    auto* circuit = items.size() >= 2 ? static_cast<TCCircuitData*>(items[0]) : nullptr;
    auto* node = items.size() >= 2 ? static_cast<TCOutputData*>(items[1]) : nullptr;
    if (circuit == nullptr || node == nullptr || !IsPlainName(circuit->ID) || circuit->Folder.empty())
        return std::nullopt;
    // 40001 names the circuit engine; 0 is a circuit that gives no code.
    if (!TCEngineInputCheck(*this, circuit)
             .Wavelengths()
             .KnownCode("the circuit's solver code (solverCode)", circuit->SolverCode, {0, kCircuitSolverCode})
             .Passed())
        return TResultFileList{};
    const std::string base = plat::JoinPath(plat::JoinPath(circuit->Folder, "Sim"), circuit->ID);
    for (const char* suffix : kCircuitSuffixes) TCEMUtil::RetireOldResult(base + suffix);
    if (!TCEMUtil::ForceResultDir(base)) return std::nullopt;

    TCircuitRun run(*this, *circuit, *node, base);
    try {
        run.Run();
        if (Cancel) {
            run.DeleteFiles();
            return TResultFileList{};
        }
        run.Finish();
    } catch (const TRunFailure& failure) {
        run.DeleteFiles();
        plat::MessageBox(failure.Text, failure.Caption);
        Cancel = true;
        return TResultFileList{};
    } catch (const std::exception& error) {
        run.DeleteFiles();
        WriteLogLine(std::string("Exceptions found in circuit engine. (") + error.what() + ")");
        return TResultFileList{};
    }
    WriteLogLine("Circuit Engine End");
    return run.Files();
}

bool TCCircuitEngine::ReadWiring(const TCCircuitData& circuit, TSCircuitWiring& wiring, std::string& error)
{
    wiring = TSCircuitWiring{};
    // Port paths number the connectors (CON001 ...) and the devices (DEV001
    // ...) of a circuit in three digits: a 1000th one has no path of its own.
    const int connectors = std::max(circuit.ConnectorCount, 0);
    const int devices = circuit.GetDeviceCount() - connectors;
    if (connectors > kMaxEntriesOfAKind || devices > kMaxEntriesOfAKind) {
        error = plat::Format(
            "Circuit Solver - The circuit holds %d connectors and %d devices: port paths number them in three "
            "digits, so a circuit holds at most %d connectors and %d devices",
            connectors, devices, kMaxEntriesOfAKind, kMaxEntriesOfAKind);
        return false;
    }
    struct TPort {
        std::int64_t Own;
        std::int64_t Connected;
        const TCPortData* Data;
        std::string Name;
    };
    std::vector<TPort> ports;
    const int terminals = circuit.GetExternalPortCount();
    wiring.TerminalPort.assign(static_cast<std::size_t>(terminals), -1);
    for (int e = 0; e < circuit.GetDeviceCount(); ++e) {
        const TCDeviceData* device = circuit.GetDevice(e);
        if (device == nullptr) {
            error = plat::Format("Circuit Solver - Entry %d of the circuit's device list is no device", e + 1);
            return false;
        }
        const int count = std::max(device->GetParsCount(), 0);
        for (int number = 1; number <= count; ++number) {
            const TCPortData* port = device->GetPort(number - 1);
            if (port == nullptr) {
                error = "Circuit Solver - The circuit's " + PortName(*device, number) + " is missing";
                return false;
            }
            ports.push_back({port->GetPortID(), port->GetConnectedPortID(), port, PortName(*device, number)});
        }
        wiring.FirstPort.push_back(static_cast<int>(ports.size()));
    }
    wiring.FirstPort.insert(wiring.FirstPort.begin(), 0);

    std::unordered_map<std::int64_t, int> byOwnID;
    for (int g = 0; g < static_cast<int>(ports.size()); ++g) byOwnID.emplace(ports[g].Own, g);
    for (int g = 0; g < static_cast<int>(ports.size()); ++g) {
        const TPort& port = ports[g];
        if (port.Connected == -1) {
            // An external port: the terminal wired to it must name it.
            const int t = port.Data->GetTerminalNumber();
            const TCPortData* named = t >= 1 && t <= terminals ? circuit.GetExternalPort(t - 1) : nullptr;
            if (named == nullptr || named->GetPortID() != port.Own || wiring.TerminalPort[t - 1] != -1) {
                error = "Circuit Solver - The " + port.Name + " is wired to no port and to no terminal of the circuit";
                return false;
            }
            wiring.TerminalPort[t - 1] = g;
            continue;
        }
        // A wired port: its partner lists it back. Each wire is taken once,
        // from its lower-numbered end.
        const auto found = byOwnID.find(port.Connected);
        const int partner = found != byOwnID.end() ? found->second : -1;
        if (partner < 0 || partner == g || ports[partner].Connected != port.Own) {
            error = "Circuit Solver - The " + port.Name + " is wired to a port that is not wired back to it";
            return false;
        }
        if (g < partner) wiring.Pairs.emplace_back(g, partner);
    }
    for (int t = 0; t < terminals; ++t) {
        if (wiring.TerminalPort[t] < 0) {
            error = plat::Format("Circuit Solver - Terminal %d of the circuit is wired to no device port", t + 1);
            return false;
        }
    }
    return true;
}

TSCircuitLayout TCCircuitEngine::ModeTable(const TSCircuitWiring& wiring, const std::vector<int>& portModes)
{
    // First global mode of every global port.
    std::vector<int> firstMode(portModes.size() + 1, 0);
    for (std::size_t g = 0; g < portModes.size(); ++g) firstMode[g + 1] = firstMode[g] + portModes[g];

    TSCircuitLayout layout;
    layout.ElementOffset.clear();
    for (int port : wiring.FirstPort) layout.ElementOffset.push_back(firstMode[static_cast<std::size_t>(port)]);

    // ExternalModeOrder: the terminals' modes in terminal order.
    std::vector<bool> isTerminal(portModes.size(), false);
    for (int port : wiring.TerminalPort) {
        isTerminal[static_cast<std::size_t>(port)] = true;
        for (int m = 0; m < portModes[port]; ++m) layout.Order.push_back(firstMode[port] + m);
    }
    layout.ExternalCount = static_cast<int>(layout.Order.size());
    // InternalModeOrder: every other port's modes in port order.
    std::vector<int> position(portModes.size(), -1);
    for (std::size_t g = 0; g < portModes.size(); ++g) {
        if (isTerminal[g]) continue;
        position[g] = static_cast<int>(layout.Order.size());
        for (int m = 0; m < portModes[g]; ++m) layout.Order.push_back(firstMode[g] + m);
    }
    // MatrixConnect: mode m of one end to mode m of the other.
    for (const auto& [a, b] : wiring.Pairs) {
        if (portModes[a] != portModes[b]) plat::MessageBox(kModeCountsDiffer, kErrorCaption);
        const int common = std::min(portModes[a], portModes[b]);
        for (int m = 0; m < common; ++m) layout.Wires.emplace_back(position[a] + m, position[b] + m);
    }
    return layout;
}

bool TCCircuitEngine::WriteCircuitHeader(std::FILE* file, double from, double to, int points,
                                         const std::vector<int>& terminalModes)
{
    if (file == nullptr) return false;
    std::fprintf(file, "%% %s\n", "ORVAND Version 2.0");
    std::fprintf(file, "%%  %s \n", "Circuit project");
    std::fprintf(file, "%s %d ", "%", static_cast<int>(terminalModes.size()));
    for (int modes : terminalModes) std::fprintf(file, "%d ", modes);
    std::fprintf(file, "\n%% %s\n", "1");
    std::fprintf(file, "%% %s  %lf %lf %d\n%% \n", "WaveLength", from, to, points);
    return true;
}
