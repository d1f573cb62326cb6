// Replacing a file whole, as readers of it expect: they see the old bytes or the new ones,
// never part of either.
#pragma once

#include <cstddef>
#include <string>

enum class Replaced {
    kDone,
    kNotCreated,  // no new file could be made beside `path` (no such directory, no permission)
    kNotWritten,  // the new file could not be written or renamed (a full disk, say)
};

// Writes the bytes to a new file beside `path` (same directory) and renames it over `path`.
// The new file gets the old one's permissions, or those a new file would get. Nothing is
// flushed to the disk first: a reader sees the new file whole as soon as it is there, and
// waiting for the disk would hold up the caller. Unless kDone, `path` is as it was and no new
// file is left behind. `path` is in the local 8-bit encoding.
Replaced ReplaceFileWith(const std::string &path, const char *bytes, size_t size);
