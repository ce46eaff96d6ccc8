/* An outside program calling an index-profile export of the module, as a
 * circuit tool in a folder of its own does:
 *   index_export_caller MODULE wg|2d|3d PROJECT OUTPUT [POSITIONS]
 * Prints the export's answer; exits 0 when it answered, 2 when the module or
 * the export could not be found. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef int (*FileExport)(const char*, const char*);
typedef int (*SliceExport)(const char*, const char*, const char*, int, int);

int main(int argc, char** argv)
{
    if (argc < 5) return 2;
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    int answer = -1;
    if (strcmp(argv[2], "3d") == 0) {
        SliceExport slices = (SliceExport)dlsym(module, "GetIndexFile");
        if (slices == NULL || argc < 6) return 2;
        answer = slices(argv[5], argv[3], argv[4], 0, 0);
    } else {
        FileExport export_ = (FileExport)dlsym(module, strcmp(argv[2], "wg") == 0 ? "GetWGIndexFile" : "Get2DIndexFile");
        if (export_ == NULL) return 2;
        answer = export_(argv[3], argv[4]);
    }
    printf("%d\n", answer);
    dlclose(module);
    return 0;
}
