// Replacing a file whole, as readers of it expect: they see the old bytes or the new ones,
// never part of either.
#pragma once

#include <cstddef>
#include <string>

// Writes the bytes to a new file beside `path` (same directory) and renames it over `path`.
// The new file gets the old one's permissions, or those a new file would get. Nothing is
// flushed to the disk first: a reader sees the new file whole as soon as it is there, and
// waiting for the disk would hold up the caller. Returns false, leaving `path` as it was and
// no new file behind, when any step fails. `path` is in the local 8-bit encoding.
bool ReplaceFileWith(const std::string &path, const char *bytes, size_t size);
