/*
 * Writes the bytes to a sibling named with ".new" and moves it over the target, deleting the
 * sibling if a write, the close or the move fails.
 */
#include <windows.h>

#include <string>

#include "replace_file.h"

Replaced ReplaceFileWith(const std::string &path, const char *bytes, size_t size) {
    const std::string name = path + ".new";
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Replaced::kNotCreated;
    bool ok = true;
    while (ok && size > 0) {
        DWORD written = 0;
        // WriteFile counts in a 32-bit DWORD, so large sizes go in pieces: 3 GiB takes three full
        // writes of 1 GiB.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        ok = WriteFile(file, bytes, chunk, &written, nullptr) && written > 0;
        bytes += written;
        size -= written;
    }
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(name.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (ok)
        return Replaced::kDone;
    DeleteFileA(name.c_str());
    return Replaced::kNotWritten;
}
