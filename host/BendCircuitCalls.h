#pragma once
// The direct bend calls a circuit tool makes without a project: one bend or
// straight-guide section from flat arguments, its S-matrix returned in the
// caller's arrays. The host's exports (host/ExportEM.cpp) reach the bend
// engines through this interface; the bend engine's folder registers the
// class that implements it, so the host never links an engine.
//
// S-matrices are row-major over (n1 + n2) modes, row = launched mode, column
// = receiving mode, port 1's modes first, returned as two arrays of
// (n1 + n2)^2 doubles: real parts, then imaginary parts. Lengths are in
// micrometres, angles in degrees; polarisation code 2 is X (TE), 4 is Y (TM).
// Every call checks its arguments first and answers false, writing nothing,
// when they cannot describe a bend (a missing array, a mode count below one,
// an unknown polarisation code, a line without cells).

#include <cstdint>
#include <memory>

// The connector's argument list: Count addresses of doubles owned by the
// caller (the items of the pointer list the circuit tool fills).
struct TSbendConnectorArgumentList {
    double* const* Items = nullptr;
    std::intptr_t Count = 0;
};

class TCBendCircuitCalls {
public:
    virtual ~TCBendCircuitCalls() = default;

    // The S-bend or elliptic-bend connector: loss and fundamental-mode
    // entries written to the 10 doubles the list's output item points at.
    virtual bool Execute(const TSbendConnectorArgumentList& list) = 0;

    virtual bool AnalyticalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                                 double claddingIndex, double l1, double l2, double length, double offset,
                                 double shape, double delta, int cells, int pmlLow, int pmlHigh, double window,
                                 const double* cellWidths, double dz, double* sReal, double* sImag,
                                 int pathType) = 0;
    virtual bool NumericalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                                double claddingIndex, double l1, double l2, double length, double offset,
                                double shape, double delta, int cells, int pmlLow, int pmlHigh, double window,
                                const double* cellWidths, double dz, double* sReal, double* sImag, int pathType,
                                bool reflection, int padeOrder, int maxTrips, double relTolerance,
                                int wavelengthIndex, int wavelengthCount, double alpha) = 0;
    virtual bool AnalyticalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2,
                                   double coreIndex, double claddingIndex, double l1, double l2, double a, double b,
                                   double delta, int cells, int pmlLow, int pmlHigh, double window,
                                   const double* cellWidths, double angleStep, double* sReal, double* sImag) = 0;
    virtual bool NumericalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2,
                                  double coreIndex, double claddingIndex, double l1, double l2, double a, double b,
                                  double delta, int cells, int pmlLow, int pmlHigh, double window,
                                  const double* cellWidths, double dz, double angleStep, double* sReal,
                                  double* sImag, bool reflection, int padeOrder, int maxTrips, double relTolerance,
                                  int wavelengthIndex, int wavelengthCount, double alpha) = 0;
    virtual bool StraightWaveguide(int id, double lambda, int n1, int n2, double width, double coreIndex,
                                   double claddingIndex, double length, double* sReal, double* sImag) = 0;
};

using TBendCircuitCallsMaker = std::unique_ptr<TCBendCircuitCalls> (*)();

// Called once by the bend engine's folder at static initialisation.
void RegisterBendCircuitCalls(TBendCircuitCallsMaker maker);

// A new implementation for one call; none when no bend engine is linked.
std::unique_ptr<TCBendCircuitCalls> MakeBendCircuitCalls();
