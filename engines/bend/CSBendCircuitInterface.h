#pragma once
// The direct bend calls of a circuit tool on the 2D bend engine: each call
// checks its flat arguments, builds the engine's guide, path and line from
// them, runs one engine operation on an engine made for this call alone and
// hands the complex S-matrix back as arrays of real and imaginary parts. The
// connector (Execute) picks its own mesh and runs the analytical bend model.
// The 3D calls run on the 3D bend engine, on the grid of the caller's mode
// files.

#include <string>

#include "host/BendCircuitCalls.h"

class TCSBendCircuitInterface : public TCBendCircuitCalls {
public:
    bool Execute(const TSbendConnectorArgumentList& list) override;

    bool AnalyticalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                         double claddingIndex, double l1, double l2, double length, double offset, double shape,
                         double delta, int cells, int pmlLow, int pmlHigh, double window, const double* cellWidths,
                         double dz, double* sReal, double* sImag, int pathType) override;
    bool NumericalSBend(int id, double lambda, int n1, int n2, double w1, double w2, double coreIndex,
                        double claddingIndex, double l1, double l2, double length, double offset, double shape,
                        double delta, int cells, int pmlLow, int pmlHigh, double window, const double* cellWidths,
                        double dz, double* sReal, double* sImag, int pathType, bool reflection, int padeOrder,
                        int maxTrips, double relTolerance, int wavelengthIndex, int wavelengthCount,
                        double alpha) override;
    bool AnalyticalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2, double coreIndex,
                           double claddingIndex, double l1, double l2, double a, double b, double delta, int cells,
                           int pmlLow, int pmlHigh, double window, const double* cellWidths, double angleStep,
                           double* sReal, double* sImag) override;
    bool NumericalEllipse(int id, double lambda, double angle, int n1, int n2, double w1, double w2, double coreIndex,
                          double claddingIndex, double l1, double l2, double a, double b, double delta, int cells,
                          int pmlLow, int pmlHigh, double window, const double* cellWidths, double dz, double angleStep,
                          double* sReal, double* sImag, bool reflection, int padeOrder, int maxTrips,
                          double relTolerance, int wavelengthIndex, int wavelengthCount, double alpha) override;
    bool StraightWaveguide(int id, double lambda, int n1, int n2, double width, double coreIndex, double claddingIndex,
                           double length, double* sReal, double* sImag) override;

    // The 3D calls on the 3D bend engine.
    bool NumericalBend3D(const TSNumericalBend3DArguments& arguments) override;
    bool MakeUpPML(const TSMakeUpPMLArguments& arguments) override;
    bool Straight3DWaveguide(double fileFrom, double fileTo, int fileSamples, double from, double to, int points,
                             int index, double lambda, const int* widthSamples, int modes, double length, double* sReal,
                             double* sImag, const char* neffFile) override;

    // The connector's mesh: cells of dx, steps of dz, chosen by the core index.
    struct TSConnectorMesh {
        double Dz = 1.0;
        double Dx = 0.04;
        int Cells = 0;  // inner cells plus 10 PML cells on each side
        double Window = 0;
    };
    static TSConnectorMesh ConnectorMesh(double lambda, double w1, double w2, double coreIndex, double claddingIndex);

private:
    bool RunConnector(const TSbendConnectorArgumentList& list);
};
