// The host library stand-in for the Windows build, kvn32.dll. Both exports are C functions with
// the default __cdecl convention, declared by the client's own header and exported under their
// plain names through kvn32.def. Each call appends one line to the file named by the
// environment's VZ_KVN32_LOG, so tests see what the client asked of the host.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "host/kvn32_api.h"

// 0 when the request was recorded, -1 when there is no log to record it in.
__attribute__((format(printf, 1, 2))) static int Record(const char *format, ...) {
    // The process's environment as it is now, not the runtime's copy taken at start.
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("VZ_KVN32_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return -1;
    FILE *f = fopen(path, "ab");
    if (!f)
        return -1;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fclose(f);
    return 0;
}

int APISendAPRSMessage(const char *text, const char *addressee) {
    if (!text || !addressee)
        return -1;
    return Record("APISendAPRSMessage\t%s\t%s\n", text, addressee);
}

int APISendBeacon(void) {
    return Record("APISendBeacon\n");
}
