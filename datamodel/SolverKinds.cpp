/*
 * Looks up rows of the solver kind table by linear scan, by solver and component code or by engine
 * kind, and returns a pointer into the static table or null.
 */
#include "datamodel/SolverKinds.h"

const TSSolverKind* SolverKindOf(std::int32_t solverCode, std::int32_t componentCode)
{
    if (solverCode == kNoSolverCode) return nullptr;  // no device names the circuits' kind
    for (const TSSolverKind& kind : SolverKinds())
        if (kind.SolverCode == solverCode && kind.Components.Holds(componentCode)) return &kind;
    return nullptr;
}

const TSSolverKind* EngineKindRow(int engineKind)
{
    for (const TSSolverKind& kind : SolverKinds())
        if (kind.EngineKind == engineKind && kind.Caption != nullptr) return &kind;
    return nullptr;
}
