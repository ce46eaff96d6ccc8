// Readers and outline builders of the sine, cosine, double-arc and elliptic
// S-bends.
#include "designdata/radOR3D_SBendOutlines.h"

#include "designdata/radOR3D_Shapes.h"
#include "designdata/radORShapesSBendCommon.h"

namespace {

// The readers write this tag and Builder asks for the record under it, so both must use the same
// value.
constexpr auto kByOutline = TEEvaluatedBy::OutlineUnit;

// The vertical shift comes before the horizontal one in TSMatchShifts. The ApplyH and ApplyV flags
// are not consulted here.
bool ReadWithMatchShifts(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts, TSBendKeys keys)
{
    return ReadSBendRecord(shape, parser, kByOutline, keys, TSMatchShifts{true, shifts.V, shifts.H});
}

bool SineReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return ReadWithMatchShifts(shape, parser, shifts, TSBendKeys{.Period = true, .Points = true});
}
bool CosineReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return ReadWithMatchShifts(shape, parser, shifts, TSBendKeys{.Period = true, .Points = true});
}
bool DArcReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    // No extra keys: the double arc uses a fixed number of samples and no period.
    return ReadWithMatchShifts(shape, parser, shifts, TSBendKeys{});
}
bool EllipticReader(TSShape* shape, TSXYZParser& parser, const TSOutlineShifts& shifts)
{
    return ReadWithMatchShifts(shape, parser, shifts, TSBendKeys{.Elliptic = true});
}

enum class Kind { Sine, Cosine, DArc, Elliptic };

// Builds the outline of the record on its axes. A turned bend is built with
// the sampling axis running down from the top of its box over its height and
// the value axis across its width, so that it stays within its box.
void BuildOutline(Kind kind, const TSShapeSBend& r, TA2DPointRecord& outline)
{
    const TSBendValues v = ValuesOf(r);
    TSBendGeometry g = ConstructionGeometry(v);
    // The sine and cosine loops read the period and the sample count from the geometry, so both
    // are copied before any construction.
    g.Period = v.Period;
    g.Points = v.Points;
    // Tested first because a bend without length or height has no curve to sample; four corners
    // describe it.
    if (IsStraightSBend(g)) {
        StraightSBendOutline(g, outline);
    } else {
        TSBendRuns runs;
        switch (kind) {
        case Kind::Sine: SineCosineSBendRuns(g, false, runs); break;
        case Kind::Cosine: SineCosineSBendRuns(g, true, runs); break;
        // The double arc gets its half jog without regard to the sign of OFF, whereas the other
        // kinds negate it themselves when OFF is positive.
        case Kind::DArc: DArcSBendRuns(g, g.SBO / 2, runs); break;
        case Kind::Elliptic: EllipticSBendRuns(g, runs); break;
        }
        JoinSBendRuns(runs, outline);
    }
    // Applies to straight outlines as well. With Bottom 5 and Height 20, sampling position 0 lands
    // at y = 25 and position 20 at y = 5.
    if (v.Turned) TurnSBendOutline(outline, v.Bottom + v.Height);
}

// Needs the record its reader attached; without it the outline and the placement stay untouched.
// The outline is returned unrotated, and the placement carries the rotation and box for the later
// steps.
template <Kind kind>
bool Builder(TSShape* shape, TA2DPointRecord& outline, TSOutlinePlacement& placement)
{
    const TSShapeSBend* r = AttachedRecord<TSShapeSBend>(shape, kByOutline);
    if (!r) return false;
    BuildOutline(kind, *r, outline);
    placement = {r->Rotation, r->Left, r->Bottom, r->Width, r->Height};
    return true;
}

TOutlineRoutines SBendEntry(TOutlineReader reader, TOutlineBuilder builder, bool updatable)
{
    // Crossing keeps its default here, unlike in outline::Entry, which sets FiniteLineCrossings.
    TOutlineRoutines r;
    r.Reader = reader;
    r.Builder = builder;
    r.Reads = TEOutlineReads::OnRebuild;
    r.Rebuilds = TEOutlineRebuild::WhenAsked;
    r.FlipCentre = TEOutlineFlipCentre::BoxCentre;
    r.KeepOutline = true;
    r.Updatable = updatable;
    return r;
}

}  // namespace

// The plain shtSBend is the cosine bend. Reader and builder must be of the same kind, since the
// reader decides which keys are evaluated for the builder.
void RegisterSBendOutlines()
{
    RegisterOutlineRoutines(shtSBend_Sin, SBendEntry(SineReader, Builder<Kind::Sine>, true));
    RegisterOutlineRoutines(shtSBend, SBendEntry(CosineReader, Builder<Kind::Cosine>, true));
    RegisterOutlineRoutines(shtSBend_DArc, SBendEntry(DArcReader, Builder<Kind::DArc>, true));
    RegisterOutlineRoutines(shtSBend_Elliptic, SBendEntry(EllipticReader, Builder<Kind::Elliptic>, false));
}
