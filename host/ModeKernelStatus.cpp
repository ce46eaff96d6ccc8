/*
 * Turns the status and detail that MODE2DSTATUS reports into a sentence for the user; status 0
 * gives an empty string, which callers take as success.
 */
#include "host/ModeKernelStatus.h"

#include "kernels/zoriv/zoriv.h"

std::string LastModeKernelFailure()
{
    int status = 0, detail = 0;
    MODE2DSTATUS(&status, &detail);
    switch (status) {
    case 0: return {};
    case 3: return "the mode solver found fewer modes than asked for (or a mode that is not finite)";
    case 4: return "the mode solver was given a grid, index or code it cannot use";
    case 6: return "the eigen solve of the mode solver did not converge";
    case 7:
        return "the sparse LU factorisation of the mode operator failed: the operator is singular at the start "
               "index";
    case 8:
        return "the sparse LU factorisation of the mode operator failed (UMFPACK status " + std::to_string(detail) +
               ")";
    case 9:
        // The estimate is added only when detail is positive: 900 appends "(UMFPACK estimates 900
        // MB at the peak)", while 0 leaves the sentence without a figure.
        return "not enough memory for the sparse LU factors of the mode operator" +
               (detail > 0 ? " (UMFPACK estimates " + std::to_string(detail) + " MB at the peak)" : std::string());
    default: return "the mode solver failed (status " + std::to_string(status) + ")";
    }
}
