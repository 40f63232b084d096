// Opening a text file to read by its name without waiting on what lies
// there.
#ifndef OPENTEXTFILE_H
#define OPENTEXTFILE_H

#include <cstdio>

// Opens path for reading as fopen(path, "r") does, but never waits: a FIFO
// or socket laid at the name (which would hold the process until a writer
// came, and a stop with it) is refused with errno EINVAL, and a device is
// read without waiting.  Null, errno telling why, on a failure.
FILE* openTextFile(const char* path);

#endif
