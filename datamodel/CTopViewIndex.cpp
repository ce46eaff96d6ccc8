// TCTopViewData: the layout shapes of the view, its uniform mesh lines, the
// complex index along transverse lines and over the layout mesh, and the
// smaller index and angle queries.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/CTopViewData.h"
#include "datamodel/CVarData.h"
#include "designdata/CEMUtilCopy.h"
#include "designdata/radORIndex.h"
#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/ThreadBudget.h"

namespace {

// Stands for a cell that no shape has claimed yet. SliceLine compares it exactly, so no shape may
// have this value as its index.
const TComplex kMarker(-1.0, 0.0);

// The index of the model at a point of the layout: `first` along the
// transverse axis, `second` along the propagation axis. The evaluator sees
// x = second, y = first.
std::optional<TComplex> IndexAt(const TSRIModel* model, const TSShape* shape,
                                std::span<const PSParserVarParam> parameters, TSXYZParser& parser, double first,
                                double second, std::int32_t polarization)
{
    // 0 selects polEx, 1 selects polEy and any other value polNone.
    const TEPolarization p = polarization == 0 ? polEx : (polarization == 1 ? polEy : polNone);
    // The coordinates swap places here: second is passed ahead of first. A caller holding x and y
    // must therefore pass y as first and x as second.
    return DEIndexValue(shape, model, parameters, second, first, parser, p, TEParameters{});
}

void BindShapeParser(TSXYZParser& parser, const TCOwnedList<TSParserVarParam>* scan,
                     const TCOwnedList<TSVariable>* variables)
{
    // The same order as in ScannedWindowSize, scan values before variables, so that shape texts
    // and window texts are evaluated under the same rules.
    UpdateParserScanParams(parser, ScanSpan(scan), true);
    UpdateParser(parser, VariableSpan(variables), false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes of the view.

bool TCTopViewData::ReadChannelShapes(int handle, const TSDeviceConnector* device)
{
    // The readers take the device record; a connector record holds every
    // field they read.
    TCEMUtil::TSShapeLists lists;
    const bool ok =
        TCEMUtil::ReadChannelData(&lists, handle, static_cast<const TSDevice*>(device), TCEMUtil::kLayoutShapes);
    // Moved whatever the result, so shapes read before a failure still reach the view and are
    // freed with it.
    MoveShapeLists(lists, *ShapeList, *IndexModelList, *ShapeVarsList, true);
    return ok;
}

bool TCTopViewData::ReadMaterialShapes(int handle, const TSDeviceConnector* device)
{
    TCEMUtil::TSShapeLists lists;
    const bool ok =
        TCEMUtil::ReadMaterialDomainData(&lists, handle, static_cast<const TSDevice*>(device), TCEMUtil::kLayoutShapes);
    // These shapes must come after the channels: SliceLine lets the later shape win where two
    // overlap.
    MoveShapeLists(lists, *ShapeList, *IndexModelList, *ShapeVarsList, true);
    return ok;
}

// ---------------------------------------------------------------------------
// Uniform lines.

void TCTopViewData::MakeUniformLines(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                     TOwned<TCDvector>& lines, int axis)
{
    // This table and the ones below are indexed by axis, 0 for X, 1 for Y and 2 for Z, and must
    // keep the same order.
    static const char* const kAxisNames[] = {"X", "Y", "Z"};
    const TCOwnedList<TCMeshParam>* sections[] = {mesh.XSections.get(), mesh.YSections.get(), mesh.ZSections.get()};
    const int sectionCounts[] = {mesh.GetXSectionCount(), mesh.GetYSectionCount(), mesh.GetZSectionCount()};
    const double starts[] = {window.XStart, window.YStart, window.ZStart};
    const double sizes[] = {window.XSize, window.YSize, window.ZSize};
    const std::string* sizeTexts[] = {&window.XSizeText, &window.YSizeText, &window.ZSizeText};
    std::int32_t* totals[] = {&mesh.XPointTotal, &mesh.YPointTotal, &mesh.ZPointTotal};

    // Cleared first so that every early return leaves the caller without lines.
    lines.reset();
    double cells = 0;
    // Neighbouring sections share a line, so cells are summed, not points: sections of 5 and 4
    // points give 4 + 3 = 7 cells, or 8 lines. Counting from the sections and not from the point
    // total, which is overwritten below, keeps repeated scan steps from scaling an already scaled
    // count.
    for (int s = 0; s < sectionCounts[axis]; ++s)
        if (const TCMeshParam* section = sections[axis]->Get(s)) cells += section->Points - 1;
    // X is content with one cell, that is two lines; Y and Z need at least two cells.
    if (axis == 0 ? cells + 1 < 2 : cells < 2) return;

    double length = sizes[axis];
    double factor = 1;
    // The size text may use variables of the first shape, so without shapes the nominal size is
    // kept even during a scan.
    if (scanning && ShapeList && !ShapeList->Empty()) {
        length = ScannedWindowSize(ScanVarList, ShapeVarsList ? ShapeVarsList->Get(0) : nullptr, *sizeTexts[axis]);
        // Scales the line count with the window, which keeps the spacing about the same. A nominal
        // size of zero gives an infinite or NaN factor, and UniformLines then refuses the count.
        factor = length / sizes[axis];
    }
    double n = 0;
    if (axis == 0) {
        // 8 lines with a factor of 1.3 give 10.4, truncated to 10 lines.
        n = std::trunc((cells + 1) * factor);
    } else {
        const double v = cells * factor;
        // 7 cells with a factor of 1.5 give 10.5; the fraction does not exceed 0.5, so 10 cells
        // remain and the final + 1 makes 11 lines. With 10.6 it would be 11 cells and 12 lines.
        n = std::floor(v) + (v - std::floor(v) > 0.5 ? 1 : 0) + 1;
    }
    lines = UniformLines(kAxisNames[axis], starts[axis], length, n);
    // The mesh's total changes only when lines were made, so a refused window leaves it as it was.
    if (lines) *totals[axis] = lines->Count();
}

void TCTopViewData::GetXCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                    TOwned<TCDvector>& lines)
{
    MakeUniformLines(mesh, window, scanning, lines, 0);
}

void TCTopViewData::GetYCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                    TOwned<TCDvector>& lines)
{
    MakeUniformLines(mesh, window, scanning, lines, 1);
}

void TCTopViewData::GetZCoordinates(TCMeshData& mesh, const TCOverSizeData& window, bool scanning,
                                    TOwned<TCDvector>& lines)
{
    MakeUniformLines(mesh, window, scanning, lines, 2);
}

int TCTopViewData::Placeholder() { return 0; }

// ---------------------------------------------------------------------------
// Index along lines.

bool TCTopViewData::SliceListsUsable() const
{
    // One index j is used for the shape, its slice and its cached index, so these three must have
    // equal counts. The comparison also catches slices that were cleared or prepared for another
    // number of shapes.
    return IndexModelList && !IndexModelList->Empty() && ShapeList && ShapeVarsList &&
           ShapeVarsList->Count() >= ShapeList->Count() &&
           Slices.size() == static_cast<std::size_t>(ShapeList->Count()) && ShapeIndexCache.size() == Slices.size();
}

bool TCTopViewData::SlicesThreadSafe() const
{
    // One slicer that is not thread safe is enough to keep GetMeshMatrix on a single thread.
    return std::all_of(Slices.begin(), Slices.end(), [](const TSShapeSlice& s) { return s.Slicer.ThreadSafe(); });
}

void TCTopViewData::RefreshIndexCache(const TCOwnedList<TSParserVarParam>* parameters)
{
    // Lowered even if an evaluation below fails: the failure is kept in IndexCacheFailed, and the
    // queries report it without evaluating again until the cache is marked stale.
    IndexCacheStale = 0;
    IndexCacheFailed = 0;
    // Evaluated with the view's ScanVarList, not with the parameters passed in.
    SubstrateIndex = GetSubRefrectiveIndex();
    Slices.clear();
    if (!ShapeList || !IndexModelList || IndexModelList->Empty()) return;

    const int count = ShapeList->Count();
    const int models = IndexModelList->Count();
    // The new cache and slices are built in locals and moved into the view together at the end, so
    // their sizes agree.
    std::vector<TComplex> cache(static_cast<std::size_t>(count), TComplex(0, 0));
    std::vector<TSShapeSlice> slices(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) {
        TSShape* shape = ShapeList->Get(j);
        TSShapeSlice& slice = slices[static_cast<std::size_t>(j)];
        slice.Parser = std::make_unique<TCOwnedParser>();
        // A missing shape keeps its place with index 0, so later positions still match ShapeList.
        if (shape == nullptr) continue;
        const TCOwnedList<TSVariable>* variables = ShapeVarsList ? ShapeVarsList->Get(j) : nullptr;
        // The slice keeps its own parser, bound to the shape's variables, because Prepare below is
        // given this parser and the slice outlives this loop.
        BindShapeParser(slice.Parser->Record(), ScanVarList, variables);

        // Every shape's index at one fixed point; port shapes take the last model.
        TCOwnedParser indexParser;
        // With 3 models and 5 shapes, shapes 0 to 4 take models 0, 1, 2, 2 and 2. The index is
        // evaluated with the caller's parameters in a separate parser, which leaves the bindings
        // used for the geometry alone.
        const std::optional<TComplex> value =
            IndexAt(IndexModelList->Get(std::min(j, models - 1)), shape, ScanSpan(parameters), indexParser.Record(),
                    0.05, 0.05, Polarization);
        // Drops the state the index evaluation may have left on the shape, so that the box and
        // outline below come from the slice's own bindings.
        CleanUpShapeStructure(shape);
        // A single failure marks the whole cache; the 0 stored for the shape is only a filler.
        if (!value) IndexCacheFailed = 1;
        cache[static_cast<std::size_t>(j)] = value.value_or(TComplex(0, 0));

        // The 2D slices read no coordinate: the outline is built once.
        ShapeOverallSize(shape, slice.Box, slice.Parser->Record());
        if (shape->FlippedVertically) {
            // Puts the mirror axes through the middle of the shape, which has to happen before the
            // outline is prepared. With Bottom at 2 and a box 4 high the horizontal axis lies at y
            // = 4.
            shape->FlipAxisHorizontal = shape->Bottom + (slice.Box.YMax - slice.Box.YMin) * 0.5;
            shape->FlipAxisVertical = shape->Left + (slice.Box.XMax - slice.Box.XMin) * 0.5;
        }
        slice.Slicer.Prepare(shape, slice.Parser->Record(), TSOutlineShifts{}, slice.Box.XMin, false);
    }
    ShapeIndexCache = std::move(cache);
    Slices = std::move(slices);
}

void TCTopViewData::SliceLine(const TCCellAxis& cells, bool acrossPropagation, double pos, TComplex* values) const
{
    TLineStretches stretches;
    // Runs from the last shape to the first and fills only cells that still hold the marker, so
    // the latest shape wins. If shapes 4 and 2 both cover a cell, shape 4 sets it first and shape
    // 2 then passes over it.
    for (int j = static_cast<int>(Slices.size()) - 1; j >= 0; --j) {
        const TSShapeSlice& slice = Slices[static_cast<std::size_t>(j)];
        // Across the propagation pos is an x position, otherwise a y position. Both box edges
        // count as inside. The test spares the slicer shapes that the line cannot meet.
        const bool onLine = acrossPropagation ? (slice.Box.XMin <= pos && pos <= slice.Box.XMax)
                                              : (slice.Box.YMin <= pos && pos <= slice.Box.YMax);
        if (!onLine) continue;
        slice.Slicer.Stretches(pos, stretches);
        const TComplex index = ShapeIndexCache[static_cast<std::size_t>(j)];
        for (const TSLineStretch& s : stretches)
            cells.ForEachIn(s.Low, s.High, [&](int i) {
                if (values[i] == kMarker) values[i] = index;
            });
    }
    // Has to follow the shape loop, since whatever is still marked now belongs to no shape. The
    // substrate is taken as lossless, with imaginary part 0.
    const TComplex substrate(SubstrateIndex, 0);
    for (int i = 0; i < cells.Count(); ++i)
        if (values[i] == kMarker) values[i] = substrate;
}

bool TCTopViewData::GetIndex2dByLine(const TCDvector* transverse, const TCOwnedList<TSParserVarParam>* parameters,
                                     TComplexVector* out, bool acrossPropagation, double pos)
{
    // A single line passes this test and simply yields no cells.
    if (transverse == nullptr || transverse->Count() < 1 || out == nullptr) return false;
    if (IndexCacheStale == 1) RefreshIndexCache(parameters);
    // n lines bound n - 1 cells; a shorter output vector limits the cells further.
    const int n = std::min(transverse->Count() - 1, out->Count());
    // SliceLine writes only to marked cells, so old values must be overwritten first. Entries
    // beyond the last cell keep the marker.
    for (int i = 0; i < out->Count(); ++i) out->Set(i, kMarker);
    if (!SliceListsUsable()) return true;
    // An index that could not be evaluated leaves no profile to give.
    if (IndexCacheFailed) return false;
    // The first line serves as origin, so cell positions are relative to it, like the coordinates
    // of the shapes they are compared with.
    const TCCellAxis cells(transverse->Values(), n + 1, transverse->Get(0));
    SliceLine(cells, acrossPropagation, pos, out->Values());
    return true;
}

bool TCTopViewData::GetLayerCellsByLine(const TCDvector* transverse, const TCOwnedList<TSParserVarParam>* parameters,
                                        int layer, bool acrossPropagation, double pos, std::vector<char>& covered)
{
    covered.clear();
    if (transverse == nullptr || transverse->Count() < 1) return false;
    if (IndexCacheStale == 1) RefreshIndexCache(parameters);
    const int n = transverse->Count() - 1;
    // Sized before the checks below: without usable slices the answer is a full row of zeros, and
    // after a failed index the caller gets the same zeros along with false.
    covered.assign(static_cast<std::size_t>(n), 0);
    if (!SliceListsUsable()) return true;
    if (IndexCacheFailed) return false;
    const TCCellAxis cells(transverse->Values(), n + 1, transverse->Get(0));
    TLineStretches stretches;
    // The order of the shapes does not matter here, because a cell is only ever set to 1.
    for (std::size_t j = 0; j < Slices.size(); ++j) {
        const TSShape* shape = ShapeList->Get(static_cast<int>(j));
        const TSShapeSlice& slice = Slices[j];
        // Shapes of other layers are skipped even where they lie on top, so the result shows the
        // layer's own extent and not what SliceLine would leave visible.
        if (shape == nullptr || shape->Layer != layer) continue;
        const bool onLine = acrossPropagation ? (slice.Box.XMin <= pos && pos <= slice.Box.XMax)
                                              : (slice.Box.YMin <= pos && pos <= slice.Box.YMax);
        if (!onLine) continue;
        slice.Slicer.Stretches(pos, stretches);
        for (const TSLineStretch& s : stretches)
            cells.ForEachIn(s.Low, s.High, [&](int i) { covered[static_cast<std::size_t>(i)] = 1; });
    }
    return true;
}

TOwned<TCDCmatrix> TCTopViewData::GetMeshMatrix(const TCDvector* transverse, const TCDvector* propagation,
                                                const TCOwnedList<TSParserVarParam>* parameters)
{
    if (transverse == nullptr || propagation == nullptr || transverse->Count() < 1 || propagation->Count() < 1)
        return nullptr;
    // Tested before the refresh, so that no evaluation is spent on lists that cannot give a
    // matrix.
    if (!IndexModelList || IndexModelList->Empty() || !ShapeList || !ShapeVarsList ||
        ShapeVarsList->Count() < ShapeList->Count())
        return nullptr;
    if (IndexCacheStale == 1) RefreshIndexCache(parameters);
    // Unlike GetIndex2dByLine, both a failed index and unusable slices end without a result here.
    if (IndexCacheFailed || !SliceListsUsable()) return nullptr;

    const int nA = transverse->Count() - 1;
    const int nB = propagation->Count() - 1;
    TOwned<TCDCmatrix> matrix = MakeOwned<TCDCmatrix>(nA, nB);
    // An axis with a single line has no cells: the caller gets a matrix without cells, not null.
    if (nA < 1 || nB < 1) return matrix;
    const TCCellAxis cells(transverse->Values(), nA + 1, transverse->Get(0));
    const double* B = propagation->Values();
    TComplex* values = matrix->Values();
    // Threads by the thread rule (some 10 ns a cell on one thread), where the slices
    // may be read from several threads.
    const int threads = SlicesThreadSafe() ? plat::RegionThreads(double(nA) * nB, 10.0) : 1;
    // Columns are sliced in blocks and written row by row, so that the
    // row-major matrix is filled in runs rather than one cell per row.
    constexpr int kBlock = 32;
    // Rounds up so that a partial block counts: 70 columns make 3 blocks, the last one 6 columns
    // wide.
    const int blocks = (nB + kBlock - 1) / kBlock;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // Declared inside the parallel region, so each thread has its own buffer.
        std::vector<TComplex> block(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(nA));
#pragma omp for schedule(dynamic, 4)
        // Blocks cover separate columns of the matrix, so no two threads write the same element.
        for (int b = 0; b < blocks; ++b) {
            const int first = b * kBlock;
            const int width = std::min(kBlock, nB - first);
            for (int c = 0; c < width; ++c) {
                TComplex* line = block.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(nA);
                // The buffer still holds the previous block's indices, and SliceLine would leave
                // them in place without this reset.
                std::fill(line, line + nA, kMarker);
                const int i = first + c;
                // The middle of step i, measured from the first line: with lines at 5, 7 and 11,
                // step 1 gives 7 + 2 - 5 = 4.
                const double z = B[i] + (B[i + 1] - B[i]) * 0.5 - B[0];
                SliceLine(cells, true, z, line);
            }
            for (int j = 0; j < nA; ++j) {
                // Turns the block round: the buffer holds one column after the other, nA values
                // each, while the matrix holds rows of nB values. Cell j of buffered column c goes
                // to row j, column first + c.
                TComplex* row = values + static_cast<std::size_t>(j) * static_cast<std::size_t>(nB) + first;
                for (int c = 0; c < width; ++c)
                    row[c] =
                        block[static_cast<std::size_t>(c) * static_cast<std::size_t>(nA) + static_cast<std::size_t>(j)];
            }
        }
    }
    return matrix;
}

// ---------------------------------------------------------------------------
// Queries.

double TCTopViewData::GetPortAngle(int side, int order)
{
    // Counts from 1 over the whole ShapeList, so order 1 is the shape at position 0.
    if (order < 1 || order > GetShapeCount()) return 0;
    TSShape* shape = GetShape(order - 1);
    if (shape == nullptr) return 0;
    // Only the left and right edges of a port have a crossing line.
    double position = 0;
    // Samples 1 % of the width inside the edge instead of on it: with Left 10 and Width 5 the
    // positions are 10.05 for side 1 and 14.95 for side 3.
    if (side == 1)
        position = shape->Left + 0.01 * shape->Width;
    else if (side == 3)
        position = shape->Left + 0.99 * shape->Width;
    else
        return 0;
    TCOwnedParser parser;
    BindShapeParser(parser.Record(), ScanVarList, GetShapeVariables(order - 1));
    TShapeCrossingList crossings;
    ShapeNormalAngle(0, 0, 0, 0, shape, position, &crossings, parser.Record(), 1, true);
    // Only the first crossing counts; without one the angle is 0. The value is taken before the
    // list is released on the next line.
    const double angle = (!crossings.empty() && crossings.front() != nullptr) ? crossings.front()->Angle : 0.0;
    DeallocShapeBounds(&crossings);
    return angle;
}

bool TCTopViewData::GetShapeExtent(int i, TSShapeExtent& extent) const
{
    TSShape* shape = GetShape(i);
    // Leaves extent untouched when there is no such shape.
    if (shape == nullptr) return false;
    TCOwnedParser parser;
    BindShapeParser(parser.Record(), ScanVarList, GetShapeVariables(i));
    // These come from the expression texts, not from the stored numbers, so they follow the
    // current scan values.
    extent.Left = EvaluateShapeText(parser.Record(), shape->LeftExpr);
    extent.Bottom = EvaluateShapeText(parser.Record(), shape->BottomExpr);
    extent.Width = EvaluateShapeText(parser.Record(), shape->WidthExpr);
    extent.Height = EvaluateShapeText(parser.Record(), shape->HeightExpr);
    ShapeOverallSize(shape, extent.Box, parser.Record());
    return true;
}

std::vector<TComplex> TCTopViewData::EvaluateShapeIndices(const TCOwnedList<TSParserVarParam>* parameters)
{
    // Refreshes without looking at the stale flag, because the variable values may have changed
    // since the last use.
    RefreshIndexCache(parameters);
    IndexCacheStale = 1;
    const int models = IndexModelList ? IndexModelList->Count() : 0;
    std::vector<TComplex> indices;
    // Stops at the number of models, which leaves out the port shapes at the end of the cache.
    for (int j = 0; j < models && j < static_cast<int>(ShapeIndexCache.size()); ++j) {
        const TComplex n = ShapeIndexCache[static_cast<std::size_t>(j)];
        // The cache holds 0 for an index that could not be evaluated.
        indices.push_back(IndexCacheFailed && n == TComplex(0, 0) ? TComplex(std::nan(""), 0) : n);
    }
    return indices;
}

long double TCTopViewData::GetVarValue(const std::string& name, double x) const
{
    // Also guards the dereference of ParsList below.
    if (GetParsCount() <= 0) return 0;
    for (const TCBaseData* item : *ParsList) {
        const auto* variable = dynamic_cast<const TCVarData*>(item);
        // Passes over items of other types, such as reflective regions; the first variable with
        // the name decides.
        if (variable == nullptr || variable->Name != name) continue;
        // The expression is evaluated with the variables of the first shape, the same ones that
        // MakeUniformLines uses for the window size.
        const TCOwnedList<TSVariable>* variables = GetShapeCount() > 0 ? GetShapeVariables(0) : nullptr;
        return variable->GetVarRealValue(VariableSpan(variables), ScanSpan(ScanVarList), x);
    }
    // An unknown name gives 0, which the caller cannot tell from a variable whose value is 0.
    return 0;
}

double TCTopViewData::GetWGRefrectiveIndex()
{
    if (!IndexModelList || IndexModelList->Empty()) return 0;
    // Models and shapes share positions up to the ports, so the last model leads to the last shape
    // that is not a port.
    const int k = IndexModelList->Count() - 1;
    TSShape* shape = GetShape(k);
    if (shape == nullptr) return 0;
    // Two parsers keep the bindings apart: dimensions sees the shape's variables, while index is
    // given only the scan values.
    TCOwnedParser dimensions, index;
    UpdateParserParams(index.Record(), ScanSpan(ScanVarList), true);
    BindShapeParser(dimensions.Record(), ScanVarList, GetShapeVariables(k));
    // Sampled at the middle of the waveguide.
    const double x = static_cast<double>(EvaluateExpression(dimensions.Record(), shape->LeftExpr) +
                                         EvaluateExpression(dimensions.Record(), shape->WidthExpr) * 0.5L);
    const double y = static_cast<double>(EvaluateExpression(dimensions.Record(), shape->BottomExpr) +
                                         EvaluateExpression(dimensions.Record(), shape->HeightExpr) * 0.5L);
    // y goes first, as IndexAt expects the transverse coordinate there. Only the real part is
    // returned, and 0 when the evaluation fails.
    const std::optional<TComplex> value =
        IndexAt(IndexModelList->Get(k), shape, ScanSpan(ScanVarList), index.Record(), y, x, Polarization);
    return value ? value->real() : 0.0;
}

double TCTopViewData::GetSubRefrectiveIndex()
{
    if (!EquivalentIndexModel) return 0;
    TCOwnedParser parser;
    UpdateParserParams(parser.Record(), ScanSpan(ScanVarList), true);
    // The equivalent model belongs to no shape, so it is evaluated without one at the origin.
    // RefreshIndexCache keeps the result as SubstrateIndex for the cells no shape covers.
    const std::optional<TComplex> value =
        IndexAt(EquivalentIndexModel.get(), nullptr, ScanSpan(ScanVarList), parser.Record(), 0, 0, Polarization);
    return value ? value->real() : 0.0;
}

TComplex TCTopViewData::GetCompRefIndexByOredr(int order, const TCOwnedList<TSParserVarParam>* parameters)
{
    if (order < 0 || !IndexModelList) return TComplex(0, 0);
    int k = -1;
    for (int i = 0; i < IndexModelList->Count(); ++i) {
        const TSRIModel* model = IndexModelList->Get(i);
        // order is matched against the model's own Number, not its position in the list; with
        // equal numbers the first model is taken.
        if (model != nullptr && model->Number == order) {
            k = i;
            break;
        }
    }
    if (k < 0) return TComplex(0, 0);
    TCOwnedParser index;
    // The caller's parameters apply to the index only; the geometry below follows the view's
    // ScanVarList.
    UpdateParserParams(index.Record(), ScanSpan(parameters), true);
    TSShape* shape = GetShape(k);
    if (shape == nullptr) return TComplex(0, 0);
    TCOwnedParser dimensions;
    BindShapeParser(dimensions.Record(), ScanVarList, GetShapeVariables(k));
    TSShapeOverallSize box;
    ShapeOverallSize(shape, box, dimensions.Record());
    // The sample point is the centre of the bounding box: XMin 2 and XMax 8 give x = 5.
    // GetWGRefrectiveIndex takes its centre from the dimension texts instead.
    const double x = box.XMin + (box.XMax - box.XMin) * 0.5;
    const double y = box.YMin + (box.YMax - box.YMin) * 0.5;
    const std::optional<TComplex> value =
        IndexAt(IndexModelList->Get(k), shape, ScanSpan(parameters), index.Record(), y, x, Polarization);
    return value.value_or(TComplex(0, 0));
}

double TCTopViewData::GetRealRefIndexByOredr(int order, const TCOwnedList<TSParserVarParam>* parameters)
{
    // An order without a model, or a failed evaluation, therefore reads as 0.
    return GetCompRefIndexByOredr(order, parameters).real();
}

bool TCTopViewData::GetLayerXStartThick(double& start, double& thickness, TSXYZParser& parser) const
{
    // Without an underlying parser both outputs stay unchanged.
    if (parser.parser == nullptr) return false;
    // XStart and XThick are looked up by name, so the caller must have bound the layer's variables
    // to this parser beforehand.
    start = static_cast<double>(EvaluateExpression(parser, "XStart"));
    thickness = static_cast<double>(EvaluateExpression(parser, "XThick"));
    return true;
}
