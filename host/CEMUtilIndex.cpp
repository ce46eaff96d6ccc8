// The index of a copied index model at a point. Kept apart from the record
// copies: it needs the index models and the expression evaluator of the
// design-data library, the copies only the data-engine entry points.

#include "designdata/CEMUtilCopy.h"
#include "designdata/radORIndex.h"

namespace TCEMUtil {

std::optional<std::complex<double>> ComplexIndexValue(const TSRIModel* model, const TSShape* shape,
                                                      std::span<TSParserVarParam* const> parameters,
                                                      TSXYZParser& parser, double a, double b,
                                                      TEPolarization polarization)
{
    // The evaluator takes the point's coordinates in the other order.
    return DEIndexValue(shape, model, parameters, b, a, parser, polarization, TEParameters{});
}

}  // namespace TCEMUtil
