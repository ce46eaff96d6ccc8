#pragma once
// Sampled construction of the S-bend outlines (sine, cosine, double-arc and
// elliptic S-bends). The outline unit joins the two runs of samples into a
// closed polygon; the shape library reads the edge heights of the double-arc
// and elliptic S-bends off the same runs.

#include <vector>

#include "designdata/radORShapes.h"

// The S-bend laid on its axes: A0, LA the start and length of the sampling
// axis; C0, LC the start and height of the value axis.
struct TSBendGeometry {
    double A0 = 0, LA = 0, C0 = 0, LC = 0;
    double LEW = 0, REW = 0;  // end widths
    double SBO = 0;           // lateral jog in the middle
    double OFF = 0;           // Offset
    double Elliptic = 1;      // elliptic S-bend: horizontal / vertical semi-axis
    double Period = 0;        // cosine S-bend
    int WidthDirection = 1;   // 0 horizontal, 1 vertical, other: none
    int Points = 50;          // samples per edge less one (sine and cosine)
};

// The two runs of samples in emitted order: the first from the left end to
// the right end, the second back. Middle: the points that each run emits by
// its second-arc step at the sample on the middle (double-arc and elliptic
// S-bends); HasMiddle is false when no sample falls on the middle.
struct TSBendRuns {
    std::vector<TSPoint2D> First;
    std::vector<TSPoint2D> Second;
    bool HasMiddle = false;
    TSPoint2D FirstMiddle;
    TSPoint2D SecondMiddle;
};

// h s / Lb - h / (2 pi) sin(2 pi s / Lb); h minus that when mirrored; 0 when
// Lb is 0.
double SineSBendOffset(double h, double Lb, double s, bool mirrored);
// (h / 2) (1 - cos(pi P (Lb OFF + s) / Lb)); 0 when Lb is 0.
double CosineSBendOffset(double P, double OFF, double h, double Lb, double s);
// The point at distance |r| from (s, y) on the arc y = ArcRise(s, R, k),
// along the arc's normal: below the arc (greater x on a rising arc) when
// side is set.
TSPoint2D EllipseNormalPoint(bool side, double r, double k, double R, double s, double y);

// Whether the bend degenerates into the straight taper (LA = 0 or LC = 0).
bool IsStraightSBend(const TSBendGeometry& g);
// The five-point straight taper.
void StraightSBendOutline(const TSBendGeometry& g, TA2DPointRecord& outline);

// The runs of the sine (cosine = false) or cosine S-bend; g.Points >= 1.
void SineCosineSBendRuns(const TSBendGeometry& g, bool cosine, TSBendRuns& runs);
// The runs of the double-arc S-bend; halfJog takes the place of SBO / 2.
void DArcSBendRuns(const TSBendGeometry& g, double halfJog, TSBendRuns& runs);
// The runs of the elliptic S-bend.
void EllipticSBendRuns(const TSBendGeometry& g, TSBendRuns& runs);

// The closed outline of the runs: the first run, the second, the first point again.
void JoinSBendRuns(const TSBendRuns& runs, TA2DPointRecord& outline);

// Maps a construction made on the axes of a turned bend (sampling from 0
// over the height, values across the width) onto the plane: a point (u, v)
// becomes (v, top - u), top being the upper edge of the box.
void TurnSBendOutline(TA2DPointRecord& outline, double top);
