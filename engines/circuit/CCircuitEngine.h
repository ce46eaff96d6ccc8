#pragma once
// The circuit engine (kind 7): the S-matrix of a whole circuit, seen from its
// terminals, at every wavelength of its first device's results, from the
// S-parameter files its devices wrote. It reads each device file once,
// interpolates it onto the circuit's wavelengths, connects the devices by
// their wired ports (TCCircuitSolver) and writes one circuit S-parameter
// file per polarisation, or the four files of the polarisation-coupled run
// (docs/result-files.md).
//
// Items: {TCCircuitData*, TCOutputData*}, the circuit and its result node,
// whose sub-nodes (keyed by the devices' IDs) list the device files.

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/circuit/CCircuitSolver.h"
#include "host/CEngine.h"

class TCCircuitData;

// How the circuit's device ports are wired. Elements are the entries of the
// circuit's device list (connectors first); global ports number the
// elements' ports in list order, each element's by port number.
struct TSCircuitWiring {
    std::vector<int> FirstPort;              // per element, and the total at the end
    std::vector<int> TerminalPort;           // per terminal 1..k (index t-1): its global port
    std::vector<std::pair<int, int>> Pairs;  // wired global ports, lower first
    int PortCount() const { return FirstPort.back(); }
};

class TCCircuitEngine : public TCEngine {
    VYR_CLASS(TCCircuitEngine, TCEngine)

public:
    TCCircuitEngine() = default;
    ~TCCircuitEngine() override;

    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    // Reads the wiring of the circuit's ports. False with the reason when a
    // port is missing, is wired to a port outside the circuit or to one that
    // is not wired back, or is external without a terminal naming it.
    static bool ReadWiring(const TCCircuitData& circuit, TSCircuitWiring& wiring, std::string& error);

    // The mode structure of a pass from the mode counts of every global
    // port: element blocks, the mode order (terminal modes in terminal order
    // first, then the other ports' modes in port order) and the wires of the
    // connection matrix. A wired pair whose mode counts differ gets the
    // message kModeCountsDiffer and has its common modes connected.
    static TSCircuitLayout ModeTable(const TSCircuitWiring& wiring, const std::vector<int>& portModes);

    // Lines 1 to 6 of a circuit S-parameter file: k terminals with the mode
    // counts of their ports, the wavelength from, to and point count.
    static bool WriteCircuitHeader(std::FILE* file, double from, double to, int points,
                                   const std::vector<int>& terminalModes);
};

// Texts the engine shows (caption kErrorCaption).
inline constexpr const char* kErrorCaption = "Error Message";
inline constexpr const char* kFileErrorCaption = "Error in TCCircuitEngine::portinfo:";
inline constexpr const char* kNoDevice = "Circuit Solver - There is no device in the circuit";
inline constexpr const char* kModeCountsDiffer = "Connecting ports do not have the same No. of modes";
inline constexpr const char* kSingularMatrix = "Singular matrix in Circuit Solver";
