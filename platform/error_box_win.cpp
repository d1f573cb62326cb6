#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "error_box.h"

void ShowErrorBox(const char *text) {
    fprintf(stderr, "VUVERER: %s\n", text);
    const char *log = getenv("VZ_ERRORBOX_LOG");
    if (log && *log) {
        // Binary, so the log holds the text byte for byte as on every other platform.
        if (FILE *f = fopen(log, "ab")) {
            fputs(text, f);
            fputs("\n--\n", f);
            fclose(f);
        }
        return;
    }
    MessageBoxA(nullptr, text, "VUVERER", MB_ICONERROR | MB_OK);
}
