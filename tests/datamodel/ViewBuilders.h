#pragma once
// Builders of the records the view tests put into their views by hand:
// shapes, constant or position-dependent index models, variables, mesh
// sections and line vectors, a recorder of message boxes, and a run of
// the same work on one thread and on many.

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/CMeshData.h"
#include "datamodel/OwnedList.h"
#include "designdata/CShapeTypes.h"
#include "designdata/qorFunctionSupport.h"
#include "designdata/radORStructure.h"
#include "platform/MessageBox.h"
#include "runtime/CMatrix.h"

namespace viewtest {

inline std::string Num(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// An index model n + ik given by two expressions of the evaluator.
inline TSRIModel ExpressionIndex(const std::string& n, const std::string& k = "0")
{
    TSRIModel model;
    model.Kind = fcExpression;
    model.Rows = {"index", "n," + n, "k," + k};
    return model;
}
inline TSRIModel ConstantIndex(double n, double k = 0) { return ExpressionIndex(Num(n), Num(k)); }

// A shape whose stored numbers equal its expression texts.
inline TSShape Box(std::uint8_t type, double left, double width, double bottom, double height)
{
    TSShape s;
    s.ShapeType = type;
    s.Left = left;
    s.Width = width;
    s.Bottom = bottom;
    s.Height = height;
    s.LeftExpr = Num(left);
    s.WidthExpr = Num(width);
    s.BottomExpr = Num(bottom);
    s.HeightExpr = Num(height);
    s.RotationExpr = "0";
    return s;
}
inline TSShape Rectangle(double left, double width, double bottom, double height)
{
    return Box(shtRectangle, left, width, bottom, height);
}
inline TSShape Layer(double left, double width, double bottom, double height)
{
    return Box(shtRidge, left, width, bottom, height);
}
// An ellipse with horizontal radius a, vertical radius b, centre (hc, vc).
inline TSShape Ellipse(double a, double b, double hc, double vc)
{
    TSShape s = Box(shtEllipse, hc - a, 2 * a, vc - b, 2 * b);
    s.AdditionalParams = "0=" + Num(a) + ",1=" + Num(b) + ",2=" + Num(hc) + ",3=" + Num(vc);
    return s;
}

// The shape turned by `degrees` about (cx, cy), its text giving the same angle.
inline TSShape Rotated(TSShape s, double degrees, double cx, double cy)
{
    s.RotationAngle = degrees;
    s.RotationExpr = Num(degrees);
    s.RotationCenterX = cx;
    s.RotationCenterY = cy;
    return s;
}

inline TSVariable Variable(const std::string& name, const std::string& expression)
{
    TSVariable v;
    v.Name = name;
    v.Expression = expression;
    return v;
}

inline TOwned<TCOwnedList<TSVariable>> Variables(const std::vector<TSVariable>& variables = {})
{
    TOwned<TCOwnedList<TSVariable>> list = MakeOwnedList<TSVariable>();
    for (const TSVariable& v : variables) list->Add(MakeOwned<TSVariable>(v));
    return list;
}

// Lines start, start + step, ... (count lines).
inline TOwned<TCDvector> Lines(double start, double step, int count)
{
    TOwned<TCDvector> lines = MakeOwned<TCDvector>(count);
    for (int i = 0; i < count; ++i) lines->Set(i, start + step * i);
    return lines;
}

inline TOwned<TCMeshParam> Section(int points, double start, double length)
{
    TOwned<TCMeshParam> s = MakeOwned<TCMeshParam>();
    s->Points = points;
    s->Start = start;
    s->Length = length;
    s->Ratio = 1;
    s->MeshType = 0;
    return s;
}

// Message boxes shown while it lives.
class MessageRecorder {
public:
    MessageRecorder()
    {
        previous_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { texts.push_back(r.text); });
    }
    ~MessageRecorder() { plat::SetMessageBoxSink(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> texts;

private:
    plat::MessageBoxSink previous_;
};

// The results of `work` run with one OpenMP thread and with at least four;
// the thread count is set back afterwards.
template <class Work>
auto OnOneThreadAndOnMany(Work work)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    auto one = work();
    omp_set_num_threads(std::max(threads, 4));
    auto many = work();
    omp_set_num_threads(threads);
    return std::pair{std::move(one), std::move(many)};
}

}  // namespace viewtest
