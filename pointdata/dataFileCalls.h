// File calls of the point-data store that netCDF does not make: copying a
// template into a scratch file, writing a whole buffer, and keeping a file
// the store cannot use aside.
#ifndef DATAFILECALLS_H
#define DATAFILECALLS_H

#include <cstddef>
#include <string>

// Copies the whole file from, in the directory dirFd (opened by
// SafeDirectory; never taken through a link laid at its name, nor when it is
// not a regular file), into a new scratch file of the process made by
// makeScratchFile from the name base (never opened through what lies at a
// scratch name), flushed to the disk.  The copy's descriptor, open for
// reading and writing, scratch its name; or -1 with errno the error, why
// telling it (the name and the reason), and what was made of the copy
// removed again.
int copyToScratch(int dirFd, const std::string& directory, const char* from,
                  const std::string& base, std::string& scratch, std::string& why);

// Writes all n bytes of data, going on after interruptions and partial
// writes; false, errno telling why, on a failure.
bool writeAll(int fd, const char* data, size_t n);
// Reads (write false) or writes all n bytes of data at offset of the file
// open at fd, going on after interruptions and partial calls; false on a
// failure or an end of file.  Nothing is allocated.
bool allBytesAt(int fd, char* data, size_t n, long long offset, bool write);

// Renames a file the store cannot use (a damaged data file or journal) to
// its name + ".damaged", or with a further suffix ".1", ".2", ... when that
// is taken: a name no listing of the store takes, left for the operator.
// The directory is opened by SafeDirectory, so that a link laid in place of
// a part of its path never takes the rename elsewhere.
// 0, aside the name taken, or the errno of the failure.
int keepDamaged(const std::string& path, std::string& aside);

#endif
