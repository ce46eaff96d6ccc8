// Bad wavelengths of a circuit refused by the circuit engine through
// `venq run`: named with the circuit and the value, a non-zero exit status,
// the project unchanged.
#include "tests/engines/InputCheckCases.h"

using namespace inputcheck;

TEST(CircuitInputChecks, BadWavelengthsAreRefused)
{
    Table("examples/mzi/mzi.json", "MachZehnder", "Circuit")
        .Run({Wavelength("0"), Wavelength("-1.55"), Wavelength("nan")});
}
