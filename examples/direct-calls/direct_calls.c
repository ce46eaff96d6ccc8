/* A circuit tool's use of the module's direct bend calls: the module is
 * opened at run time and each call is found by its plain name. Integer
 * arguments and addresses are pointer-sized words (intptr_t), flags are read
 * from the low byte of their word, S-matrices come back as arrays of real and
 * imaginary parts, row-major, port 1's modes first. Every call returns 1 when
 * it computed and 0 when it refused its arguments or failed.
 *
 *   direct_calls [path of libdudiv.so]
 */
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

typedef intptr_t W;

/* The connector's argument list: Count addresses of doubles. */
typedef struct {
    double* const* Items;
    W Count;
} SbendConnectorArgumentList;

typedef W (*StraightWaveguideFn)(W, double, W, W, double, double, double, double, double*, double*);
typedef W (*AnalyticalSBendFn)(W, double, W, W, double, double, double, double, double, double, double, double,
                               double, double, W, W, W, double, const double*, double, double*, double*, W);
typedef W (*ConnectorFn)(const SbendConnectorArgumentList*);

enum { CELLS = 200 };

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "./libdudiv.so";
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
        return 2;
    }
    StraightWaveguideFn straight = (StraightWaveguideFn)dlsym(module, "StraightWaveguide");
    AnalyticalSBendFn sBend = (AnalyticalSBendFn)dlsym(module, "AnalyticalSBend");
    ConnectorFn connector = (ConnectorFn)dlsym(module, "Sbend_Connector");
    if (straight == NULL || sBend == NULL || connector == NULL) {
        fprintf(stderr, "a direct call is missing from %s\n", path);
        return 2;
    }

    /* A silica-like guide: 4 um wide, index 1.5 in 1.45, TE (code 2), 1.55 um. */
    const double lambda = 1.55, core = 1.5, cladding = 1.45, width = 4.0;
    double re[4], im[4];
    int failures = 0;

    if (straight(2, lambda, 1, 1, width, core, cladding, 1000.0, re, im) != 1) ++failures;
    printf("straight 1 mm: S21 = %.6f %+.6fi (|S21| = %.6f)\n", re[2], im[2], hypot(re[2], im[2]));

    /* A cosine S-bend, 500 um long, 10 um offset, on 200 cells of 0.1 um with
     * 10 PML cells a side, steps of 1 um. */
    double cells[CELLS];
    for (int i = 0; i < CELLS; ++i) cells[i] = 0.1;
    if (sBend(2, lambda, 1, 1, width, width, core, cladding, 0.0, 0.0, 500.0, 10.0, 1.0, 0.0, CELLS, 10, 10,
              CELLS * 0.1, cells, 1.0, re, im, 1) != 1)
        ++failures;
    printf("S-bend 500 x 10 um: transmission %.4f dB\n", 20.0 * log10(hypot(re[2], im[2])));

    /* The connector picks its own mesh; items as the circuit tool fills them. */
    double items[16] = {2, lambda, core, cladding, width, width, 1, 1, 0, 0, 1, 1, 0, 500, 10, 1};
    double block[10];
    double* pointers[17];
    for (int i = 0; i < 16; ++i) pointers[i] = &items[i];
    pointers[16] = block;
    const SbendConnectorArgumentList list = {pointers, 17};
    if (connector(&list) != 1) ++failures;
    printf("connector: transmission %.4f dB, reflection %.1f dB\n", block[0], block[1]);

    /* A polarisation code the module does not know is refused. */
    if (straight(3, lambda, 1, 1, width, core, cladding, 1000.0, re, im) != 0) ++failures;

    dlclose(module);
    printf(failures == 0 ? "all calls answered as expected\n" : "%d calls answered wrongly\n", failures);
    return failures == 0 ? 0 : 1;
}
