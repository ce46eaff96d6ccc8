// TCCrossSectionData: the shapes of the view, its uniform mesh lines, the
// complex index matrix painted from its shapes, and the smaller queries.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/CCrossSectionData.h"
#include "datamodel/CTopViewData.h"
#include "datamodel/CVarData.h"
#include "datamodel/ShapeSlicing.h"
#include "designdata/CEMUtilCopy.h"
#include "designdata/CShapeTypes.h"
#include "designdata/radORIndex.h"
#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/ThreadBudget.h"

namespace {

const TComplex kMarker(-1.0, 0.0);

// The composition parameters keep the model's own values during a scan.
bool IsCompositionParameter(const std::string& name)
{
    static const char* const kNames[] = {"Band gap",
                                         "Ga Doping Composition",
                                         "As Doping Composition",
                                         "Ge02 Doping Composition",
                                         "B2O3 Doping Composition",
                                         "P2O5 Doping Composition",
                                         "B203&P2O5 Doping Composition"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// Types whose outline is built in coordinates measured from the mesh's first
// lines: their centres come from the additional parameters.
bool IsCentredType(std::uint8_t type)
{
    return type == shtEllipse || type == shtRing || type == shtSectorEllipse || type == shtArc;
}

// The index of the model at a point of the cross-section: `horizontal` along
// Y, `vertical` along X. The evaluator sees x = vertical, y = horizontal.
std::optional<TComplex> IndexAt(const TSRIModel* model, const TSShape* shape,
                                std::span<const PSParserVarParam> parameters, TSXYZParser& parser, double horizontal,
                                double vertical)
{
    return DEIndexValue(shape, model, parameters, vertical, horizontal, parser, polNone, TEParameters{});
}

// The parameter bindings of one shape's index model: the scan entry of the
// same name where there is one (composition parameters excepted), else an
// entry holding the model's own value.
class TCShapeParameters {
public:
    TCShapeParameters(const TSRIModel* model, std::span<const PSParserVarParam> scan)
    {
        if (model == nullptr) return;
        for (const TSParameter& parameter : model->Parameters) {
            const PSParserVarParam match = FindScanEntry(parameter.Name, scan);
            if (match != nullptr) {
                list_.push_back(match);
                continue;
            }
            auto value = std::make_unique<long double>(0.0L);
            double number = 0;
            if (plat::TryTextToFloat(parameter.Value, number)) *value = number;
            auto entry = std::make_unique<TSParserVarParam>();
            entry->Parameter = parameter.Flag;
            entry->Name = parameter.Name;
            entry->Value = value.get();
            list_.push_back(entry.get());
            values_.push_back(std::move(value));
            entries_.push_back(std::move(entry));
        }
    }

    std::span<const PSParserVarParam> List() const { return {list_.data(), list_.size()}; }

private:
    static PSParserVarParam FindScanEntry(const std::string& name, std::span<const PSParserVarParam> scan)
    {
        if (IsCompositionParameter(name)) return nullptr;
        for (PSParserVarParam entry : scan)
            if (entry != nullptr && entry->Name == name) return entry;
        return nullptr;
    }

    std::vector<PSParserVarParam> list_;
    std::vector<std::unique_ptr<TSParserVarParam>> entries_;
    std::vector<std::unique_ptr<long double>> values_;
};

// The first m in [from, to] with lines[m-1] <= value <= lines[m]; `none` when
// there is none.
int FindBracket(const double* lines, int from, int to, double value, int none)
{
    for (int m = from; m <= to; ++m)
        if (lines[m - 1] <= value && value <= lines[m]) return m;
    return none;
}

double Evaluate(TSXYZParser& parser, const std::string& text)
{
    return static_cast<double>(EvaluateExpression(parser, text));
}

// One-thread time of painting a cell (its shapes' stretches on a column), for the
// thread rule.
constexpr double kNanosPerCell = 10.0;

// n * f rounded to the nearest integer, an exact half going down.
double RoundHalfDown(double v)
{
    const double whole = std::floor(v);
    return v - whole > 0.5 ? whole + 1 : whole;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes of the view.

bool TCCrossSectionData::ReadShapeLists(int handle, const TSDeviceConnector* device)
{
    // The readers take the device record; a connector record holds every
    // field they read.
    const auto* record = static_cast<const TSDevice*>(device);
    TCEMUtil::TSShapeLists lists;
    bool ok = TCEMUtil::ReadMaterialDomainData(&lists, handle, record, TCEMUtil::kCrossSectionShapes);
    if (ok) ok = TCEMUtil::ReadChannelData(&lists, handle, record, TCEMUtil::kCrossSectionShapes);
    MoveShapeLists(lists, *ShapeList, *IndexModelList, *ShapeVarsList, true);
    return ok;
}

// ---------------------------------------------------------------------------
// Queries.

long double TCCrossSectionData::GetAdditionalParamsValue(const TSShape* shape, TSXYZParser& parser, int number) const
{
    if (shape == nullptr || number < 0) return 0;
    const std::string key = std::to_string(number);
    for (const TSShapeParamItem& item : ParseShapeParams(shape->AdditionalParams))
        if (item.Key == key) return EvaluateExpression(parser, item.Value);
    return 0;
}

long double TCCrossSectionData::GetVarValue(const std::string& name) const
{
    if (GetParsCount() <= 0) return 0;
    for (const TCBaseData* item : *ParsList) {
        const auto* variable = dynamic_cast<const TCVarData*>(item);
        if (variable == nullptr || variable->Name != name) continue;
        return variable->GetVarRealValue(VariableSpan(ShapeVarsList ? ShapeVarsList->Get(0) : nullptr),
                                         ScanSpan(ScanVarList), 0);
    }
    return 0;
}

long double TCCrossSectionData::dRetrivalDSValue(const TCOwnedList<TSParserVarParam>* scanList,
                                                 const TCOverSizeData& window) const
{
    if (window.XStart >= 0) return 0;
    const int last = ShapeList ? ShapeList->Count() - 1 : -1;
    if (last < 0 || !ShapeVarsList || ShapeVarsList->Get(last) == nullptr) {
        plat::ShowMessage("The cross-section has no shape whose variables define DS");
        return 0;
    }
    TCOwnedParser parser;
    UpdateParserScanParams(parser.Record(), ScanSpan(scanList), true);
    UpdateParser(parser.Record(), VariableSpan(ShapeVarsList->Get(last)), false);
    return EvaluateExpression(parser.Record(), "DS");
}

namespace {

// Index of the first of the first `count` lines at or above the value; -1
// when there is none.
int FirstLineAtOrAbove(const TCDvector* lines, int count, double value)
{
    const int n = lines ? std::min(count, lines->Count()) : 0;
    for (int i = 0; i < n; ++i)
        if (lines->Get(i) >= value) return i;
    return -1;
}

// Per lower line of the query lines: the stored cell below the first stored
// line at or above it, -1 when there is none.
std::vector<int> StoredCellsBelow(const TCDvector& queries, const TCDvector* stored, int storedCount)
{
    std::vector<int> cells(static_cast<std::size_t>(std::max(queries.Count() - 1, 0)));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int line = FirstLineAtOrAbove(stored, storedCount, queries.Get(static_cast<int>(i)));
        cells[i] = line < 0 ? -1 : line - 1;
    }
    return cells;
}

}  // namespace

void TCCrossSectionData::FindMeshCell(int& row, int& column, double x, double y) const
{
    row = FirstLineAtOrAbove(MeshXLines.get(), MeshXCount, x);
    column = FirstLineAtOrAbove(MeshYLines.get(), MeshYCount, y);
    if (row < 0 || column < 0) {
        row = column = -1;
        return;
    }
    --row;
    --column;
}

TOwned<TCDmatrix> TCCrossSectionData::GetMeshMatrix(const TCDvector* xLines, const TCDvector* yLines) const
{
    if (xLines == nullptr || yLines == nullptr) return nullptr;
    TOwned<TCDmatrix> result = MakeOwned<TCDmatrix>(xLines->Count() - 1, yLines->Count() - 1);
    // A cell's stored row depends on its X line only, its column on its Y
    // line only: each is looked up once.
    const std::vector<int> rows = StoredCellsBelow(*xLines, MeshXLines.get(), MeshXCount);
    const std::vector<int> columns = StoredCellsBelow(*yLines, MeshYLines.get(), MeshYCount);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const int r = rows[i], c = columns[j];
            const double value = (r < 0 || c < 0 || !MeshMatrix) ? 0.0 : MeshMatrix->Get(r, c);
            result->Set(static_cast<int>(i), static_cast<int>(j), value);
        }
    return result;
}

void TCCrossSectionData::Placeholder(std::uint8_t, int, int) {}

// ---------------------------------------------------------------------------
// Uniform lines.

void TCCrossSectionData::MakeUniformLines(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                          TOwned<TCDvector>& lines, TEUniformAxis axis, double ds)
{
    const bool yAxis = axis == TEUniformAxis::Y;
    const TCOwnedList<TCMeshParam>* sections = yAxis ? mesh.YSections.get() : mesh.XSections.get();
    const int sectionCount = yAxis ? mesh.GetYSectionCount() : mesh.GetXSectionCount();
    double n = 1;
    for (int s = 0; s < sectionCount; ++s)
        if (const TCMeshParam* section = sections->Get(s)) n += section->Points - 1;
    if (n < 2) return;

    const double stored = yAxis ? window.YSize : window.XSize;
    double length = stored;
    double factor = 1;
    if (scanning && ShapeList && !ShapeList->Empty()) {
        length = ScannedWindowSize(ScanVarList, ShapeVarsList ? ShapeVarsList->Get(0) : nullptr,
                                   yAxis ? window.YSizeText : window.XSizeText);
        factor = length / stored;
    }
    // The plain X lines keep their count; the others follow the window.
    if (axis != TEUniformAxis::X) n = RoundHalfDown(n * factor);

    double start = 0;
    switch (axis) {
    case TEUniformAxis::X: start = window.XStart; break;
    case TEUniformAxis::Y: start = window.YStart >= 0 ? 0.0 : window.YStart * factor; break;
    case TEUniformAxis::XScan: start = window.XStart >= 0 ? 0.0 : -ds; break;
    }
    TOwned<TCDvector> made = UniformLines(yAxis ? "Y" : "X", start, length, n);
    if (!made) return;  // the caller's lines stay as they were
    (yAxis ? mesh.YPointTotal : mesh.XPointTotal) = made->Count();
    lines = std::move(made);
}

void TCCrossSectionData::GetXCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                         TOwned<TCDvector>& lines)
{
    MakeUniformLines(mesh, window, scanning, lines, TEUniformAxis::X, 0);
}

void TCCrossSectionData::GetYCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                         TOwned<TCDvector>& lines)
{
    MakeUniformLines(mesh, window, scanning, lines, TEUniformAxis::Y, 0);
}

void TCCrossSectionData::GetXCoordinatesScan(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                             TOwned<TCDvector>& lines, const std::string&, double ds)
{
    MakeUniformLines(mesh, window, scanning, lines, TEUniformAxis::XScan, ds);
}

// ---------------------------------------------------------------------------
// Index matrices.

TOwned<TCDCmatrix> TCCrossSectionData::GetMeshValueMatrix(const TCDvector* xLines, const TCDvector* yLines, bool,
                                                          const TCOwnedList<TSParserVarParam>* scanList,
                                                          std::vector<std::int32_t>& bottomFlags,
                                                          std::vector<std::int32_t>& leftFlags)
{
    return PaintIndexMatrix(xLines, yLines, scanList, bottomFlags, leftFlags, true);
}

TOwned<TCDCmatrix> TCCrossSectionData::GetMeshValueMatrixT(const std::string&, const std::string&, const std::string&,
                                                           int, const TCDvector* xLines, const TCDvector* yLines, bool,
                                                           const TCOwnedList<TSParserVarParam>* scanList,
                                                           const std::vector<std::int32_t>& bottomFlags,
                                                           const std::vector<std::int32_t>& leftFlags)
{
    // The scanned call only reads the flags; a working copy keeps them.
    std::vector<std::int32_t> bottom = bottomFlags;
    std::vector<std::int32_t> left = leftFlags;
    return PaintIndexMatrix(xLines, yLines, scanList, bottom, left, false);
}

namespace {

// Placement of one shape on the mesh, as found from its texts.
struct TSShapeBox {
    double Left = 0, Right = 0, Bottom = 0, Top = 0;
    std::int32_t BottomFlag = 0, LeftFlag = 0;  // the flags the shape ends with
};

// The box of the shape on the mesh (x0, y0 the first X and Y lines, yN the
// last Y line). `place` lets the shape set its flags from its texts;
// otherwise the flags it had are used.
TSShapeBox PlaceShape(const TCCrossSectionData& view, TSShape& shape, TSXYZParser& parser, double x0, double y0,
                      double yN, std::int32_t bottomFlag, std::int32_t leftFlag, bool place)
{
    TSShapeBox box;
    box.BottomFlag = bottomFlag;
    box.LeftFlag = leftFlag;
    const std::uint8_t type = shape.ShapeType;
    if (IsCentredType(type) || type == shtPolyhedron) {
        const bool polygon = type == shtPolyhedron;
        const double hc = y0 + static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, sapHCenter));
        const double vc = x0 + static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, sapVCenter));
        const double hr =
            static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, polygon ? sapRadius : sapHRadius));
        const double vr =
            static_cast<double>(view.GetAdditionalParamsValue(&shape, parser, polygon ? sapRadius : sapVRadius));
        box.Left = hc - hr;
        box.Right = hc + hr;
        box.Bottom = vc - vr;
        box.Top = vc + vr;
        return box;
    }
    if (type == shtRidge) {
        // A layer across the whole window.
        box.Bottom = Evaluate(parser, shape.BottomExpr);
        if (place) {
            if (std::fabs(shape.Bottom - box.Bottom) < 0.0001) box.BottomFlag = 1;
            const double left = Evaluate(parser, shape.LeftExpr);
            if (std::fabs(shape.Left - left) < 0.0001 || left > 0) box.LeftFlag = 1;
        }
        if (box.BottomFlag == 1) box.Bottom += x0;
        box.Left = y0;
        box.Right = yN;
        box.Top = box.Bottom + Evaluate(parser, shape.HeightExpr);
        return box;
    }
    box.Left = Evaluate(parser, shape.LeftExpr);
    box.Bottom = Evaluate(parser, shape.BottomExpr);
    if (place) {
        if (std::fabs(shape.Left - box.Left) < 0.0001) box.LeftFlag = 1;
        if (std::fabs(shape.Bottom - box.Bottom) < 0.0001) box.BottomFlag = 1;
    }
    if (box.LeftFlag == 1) box.Left += y0;
    if (box.BottomFlag == 1) box.Bottom += x0;
    box.Right = box.Left + Evaluate(parser, shape.WidthExpr);
    box.Top = box.Bottom + Evaluate(parser, shape.HeightExpr);
    return box;
}

// One shape to paint: its index, the rows and columns it may cover, and its
// crossings (cut from a kept outline, or cut beforehand per column in Cut).
struct TSPaintJob {
    TComplex Value;
    int RowLo = 0, RowHi = 0, ColLo = 0, ColHi = 0;
    bool Centred = false;
    TCShapeSlicer Slicer;
    std::vector<TLineStretches> Cut;
};

// Centre of the box a rotated shape sweeps: its corners turned about the
// rotation centre, with the centre itself.
void RotatedBoxCentre(const TSShape& shape, const TSShapeBox& box, double& horizontal, double& vertical)
{
    const double a = shape.RotationAngle * (3.1415926 / 180.0);
    const double cx = shape.RotationCenterX, cy = shape.RotationCenterY;
    double lo_h = cx, hi_h = cx, lo_v = cy, hi_v = cy;
    const double corners[4][2] = {{box.Left, box.Bottom},
                                  {box.Right, box.Bottom},
                                  {box.Right, box.Top},
                                  {box.Left, box.Top}};
    for (const auto& c : corners) {
        const double dh = c[0] - cx, dv = c[1] - cy;
        const double h = cx + dh * std::cos(a) - dv * std::sin(a);
        const double v = cy + dh * std::sin(a) + dv * std::cos(a);
        lo_h = std::min(lo_h, h);
        hi_h = std::max(hi_h, h);
        lo_v = std::min(lo_v, v);
        hi_v = std::max(hi_v, v);
    }
    horizontal = (lo_h + hi_h) / 2;
    vertical = (lo_v + hi_v) / 2;
}

}  // namespace

TOwned<TCDCmatrix> TCCrossSectionData::PaintIndexMatrix(const TCDvector* xLines, const TCDvector* yLines,
                                                        const TCOwnedList<TSParserVarParam>* scanList,
                                                        std::vector<std::int32_t>& bottomFlags,
                                                        std::vector<std::int32_t>& leftFlags, bool place)
{
    if (xLines == nullptr || yLines == nullptr || xLines->Count() < 1 || yLines->Count() < 1) return nullptr;
    if (!IndexModelList || IndexModelList->Empty() || !ShapeList || !ShapeVarsList ||
        ShapeVarsList->Count() < ShapeList->Count())
        return nullptr;
    const int shapeCount = ShapeList->Count();
    if (shapeCount < 1 || IndexModelList->Count() < shapeCount) {
        plat::ShowMessage("The cross-section needs an index model for each of its shapes");
        return nullptr;
    }
    // The flag tables follow the shapes, however many there are.
    if (static_cast<int>(bottomFlags.size()) < shapeCount) bottomFlags.resize(static_cast<std::size_t>(shapeCount), 0);
    if (static_cast<int>(leftFlags.size()) < shapeCount) leftFlags.resize(static_cast<std::size_t>(shapeCount), 0);

    const int nX = xLines->Count() - 1;
    const int nY = yLines->Count() - 1;
    const double* X = xLines->Values();
    const double* Y = yLines->Values();
    const double x0 = X[0], y0 = Y[0], yN = Y[nY];
    const std::span<const PSParserVarParam> scan = ScanSpan(scanList);

    TOwned<TCDCmatrix> result = MakeOwned<TCDCmatrix>(nX, nY);
    TCOwnedParser shapeParser;
    TCOwnedParser indexParser;
    UpdateParserParams(indexParser.Record(), scan, true);

    // Background: the view's own model, on top of the last shape.
    TSShape* lastShape = ShapeList->Get(shapeCount - 1);
    UpdateParserScanParams(shapeParser.Record(), scan, true);
    UpdateParser(shapeParser.Record(), VariableSpan(ShapeVarsList->Get(shapeCount - 1)), false);
    double backgroundTop = x0;
    if (lastShape != nullptr)
        backgroundTop += Evaluate(shapeParser.Record(), lastShape->BottomExpr) +
                         Evaluate(shapeParser.Record(), lastShape->HeightExpr);
    const std::optional<TComplex> background =
        IndexAt(EquivalentIndexModel.get(), lastShape, scan, indexParser.Record(), yN, backgroundTop);
    if (!background) return nullptr;

    if (nX < 1 || nY < 1) return result;
    const TCCellAxis rows(X, nX + 1), rowsFromOrigin(X, nX + 1, x0);
    const TCCellAxis columns(Y, nY + 1), columnsFromOrigin(Y, nY + 1, y0);
    TComplex* cells = result->Values();
    std::deque<TSPaintJob> jobs;  // shapes to paint, the first handled first

    // The latest shape of the list claims a cell first.
    for (int p = shapeCount - 1; p >= 0; --p) {
        TSShape* shape = ShapeList->Get(p);
        if (shape == nullptr) continue;
        UpdateParserScanParams(shapeParser.Record(), scan, true);
        UpdateParser(shapeParser.Record(), VariableSpan(ShapeVarsList->Get(p)), false);
        const TCShapeParameters parameters(IndexModelList->Get(p), scan);

        const TSShapeBox box =
            PlaceShape(*this, *shape, shapeParser.Record(), x0, y0, yN, bottomFlags[static_cast<std::size_t>(p)],
                       leftFlags[static_cast<std::size_t>(p)], place);
        const bool rotated = !(std::fabs(shape->RotationAngle) < 0.001);
        // Each shape's index is sampled at the centre of its own box.
        double sampleH = (box.Left + box.Right) / 2, sampleV = (box.Bottom + box.Top) / 2;
        if (rotated) RotatedBoxCentre(*shape, box, sampleH, sampleV);
        const std::optional<TComplex> value =
            IndexAt(IndexModelList->Get(p), shape, parameters.List(), indexParser.Record(), sampleH, sampleV);
        if (!value) {
            CleanUpShapeStructure(shape);
            return nullptr;
        }
        if (*value == kMarker) {  // a shape of the marker's index is absent
            CleanUpShapeStructure(shape);
            continue;
        }
        bottomFlags[static_cast<std::size_t>(p)] = box.BottomFlag;
        leftFlags[static_cast<std::size_t>(p)] = box.LeftFlag;

        int rowLo = 0, rowHi = nX, colLo = 0, colHi = nY - 1;
        if (!rotated) {
            rowLo = FindBracket(X, 1, nX - 1, box.Bottom, 1) - 1;
            rowHi = FindBracket(X, rowLo + 1, nX - 1, box.Top, nX);
            colLo = FindBracket(Y, 1, nY - 1, box.Left, 1) - 1;
            colHi = std::min(FindBracket(Y, colLo + 1, nY - 1, box.Right, nY), nY - 1);
        }
        if (colLo > colHi || rowLo >= rowHi) {
            CleanUpShapeStructure(shape);
            continue;
        }

        // The shape's cells are painted below, all shapes in one pass over
        // the columns; a shape whose crossings need the shape library is cut
        // here, line by line.
        TSPaintJob& job = jobs.emplace_back();
        job.Value = *value;
        job.RowLo = rowLo;
        job.RowHi = rowHi;
        job.ColLo = colLo;
        job.ColHi = colHi;
        job.Centred = IsCentredType(shape->ShapeType);
        const TCCellAxis& columnAxis = job.Centred ? columnsFromOrigin : columns;
        const TSOutlineShifts shifts{x0, y0, box.BottomFlag, box.LeftFlag};
        shapeParser.Record().y = columnAxis.Centre(colLo);
        job.Slicer.Prepare(shape, shapeParser.Record(), shifts, columnAxis.Centre(colLo), ShapeTextsUse(*shape, "y"));
        if (!job.Slicer.ThreadSafe()) {
            job.Cut.resize(static_cast<std::size_t>(colHi - colLo + 1));
            for (int j = colLo; j <= colHi; ++j) {
                shapeParser.Record().y = columnAxis.Centre(j);
                job.Slicer.Stretches(columnAxis.Centre(j), job.Cut[static_cast<std::size_t>(j - colLo)]);
            }
        }
        CleanUpShapeStructure(shape);
    }

    // One pass over the columns: each column takes its cells from the
    // shapes in the order they were handled (the first claim wins) and the
    // background for the rest. Columns are independent, so they are shared
    // among threads, in one parallel region for the whole matrix.
    const TComplex b = *background;
    const int threads = plat::RegionThreads(double(nX) * nY, kNanosPerCell);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        std::vector<std::uint8_t> claimed(static_cast<std::size_t>(nX));
        TLineStretches own;
#pragma omp for schedule(static)
        for (int j = 0; j < nY; ++j) {
            std::fill(claimed.begin(), claimed.end(), 0);
            for (const TSPaintJob& job : jobs) {
                if (j < job.ColLo || j > job.ColHi) continue;
                const TLineStretches* stretches = &own;
                if (job.Cut.empty()) {
                    const TCCellAxis& columnAxis = job.Centred ? columnsFromOrigin : columns;
                    job.Slicer.Stretches(columnAxis.Centre(j), own);
                } else {
                    stretches = &job.Cut[static_cast<std::size_t>(j - job.ColLo)];
                }
                const TCCellAxis& rowAxis = job.Centred ? rowsFromOrigin : rows;
                for (const TSLineStretch& s : *stretches)
                    rowAxis.ForEachIn(s.Low, s.High, [&](int i) {
                        if (i < job.RowLo || i >= job.RowHi || claimed[static_cast<std::size_t>(i)]) return;
                        claimed[static_cast<std::size_t>(i)] = 1;
                        cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(nY) +
                              static_cast<std::size_t>(j)] = job.Value;
                    });
            }
            for (int i = 0; i < nX; ++i)
                if (!claimed[static_cast<std::size_t>(i)])
                    cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(nY) + static_cast<std::size_t>(j)] = b;
        }
    }
    return result;
}

std::vector<double> TCCrossSectionData::ShapeVerticalEdges(double windowWidth,
                                                           const TCOwnedList<TSParserVarParam>* scanList)
{
    std::vector<double> edges;
    if (!ShapeList || !ShapeVarsList) return edges;
    const std::span<const PSParserVarParam> scan = ScanSpan(scanList);
    TCOwnedParser parser;
    for (int p = 0; p < ShapeList->Count() && p < ShapeVarsList->Count(); ++p) {
        TSShape* shape = ShapeList->Get(p);
        if (shape == nullptr) continue;
        UpdateParserScanParams(parser.Record(), scan, true);
        UpdateParser(parser.Record(), VariableSpan(ShapeVarsList->Get(p)), false);
        // The first lines at 0: a shape's bottom as its texts give it.
        const TSShapeBox box = PlaceShape(*this, *shape, parser.Record(), 0.0, 0.0, windowWidth, 0, 0, true);
        edges.push_back(box.Bottom);
        edges.push_back(box.Top);
    }
    return edges;
}

bool TCCrossSectionData::GetShapeSize(int i, double& width, double& height) const
{
    if (!ShapeList || !ShapeVarsList || i < 0 || i >= ShapeList->Count() || i >= ShapeVarsList->Count()) return false;
    const TSShape* shape = ShapeList->Get(i);
    if (shape == nullptr) return false;
    TCOwnedParser parser;
    UpdateParserScanParams(parser.Record(), ScanSpan(ScanVarList), true);
    UpdateParser(parser.Record(), VariableSpan(ShapeVarsList->Get(i)), false);
    width = Evaluate(parser.Record(), shape->WidthExpr);
    height = Evaluate(parser.Record(), shape->HeightExpr);
    return true;
}

double TCCrossSectionData::GetGuideWidth(double windowWidth) const
{
    if (!ShapeList || !ShapeVarsList || !(windowWidth > 0)) return 0;
    // Shapes are placed from the window's first line; a tolerance keeps a
    // shape drawn exactly as wide as the window out of the core.
    const double middle = windowWidth / 2, edge = 1e-6 * std::max(windowWidth, 1.0);
    double widest = 0;
    for (int i = 0; i < ShapeList->Count() && i < ShapeVarsList->Count(); ++i) {
        const TSShape* shape = ShapeList->Get(i);
        if (shape == nullptr || shape->ShapeType == shtRidge) continue;  // a ridge spans the window
        TCOwnedParser parser;
        UpdateParserScanParams(parser.Record(), ScanSpan(ScanVarList), true);
        UpdateParser(parser.Record(), VariableSpan(ShapeVarsList->Get(i)), false);
        double left = 0, right = 0;
        if (IsCentredType(shape->ShapeType) || shape->ShapeType == shtPolyhedron) {
            const bool polygon = shape->ShapeType == shtPolyhedron;
            const double centre = static_cast<double>(GetAdditionalParamsValue(shape, parser.Record(), sapHCenter));
            const double radius =
                static_cast<double>(GetAdditionalParamsValue(shape, parser.Record(), polygon ? sapRadius : sapHRadius));
            left = centre - radius, right = centre + radius;
        } else {
            left = Evaluate(parser.Record(), shape->LeftExpr);
            right = left + Evaluate(parser.Record(), shape->WidthExpr);
        }
        const bool coversMiddle = left < middle && middle < right;
        const bool spansWindow = left <= edge && right >= windowWidth - edge;
        if (coversMiddle && !spansWindow) widest = std::max(widest, right - left);
    }
    return widest;
}
