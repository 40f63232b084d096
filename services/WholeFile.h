// A file read whole into memory, or the reason it could not be: the errno
// of its open or of any of its reads.  A read that fails after others
// succeeded fails the whole file (what came before is dropped), so that a
// reader of a table, a station list or a pattern file takes all of it or
// nothing, never a part that looks like a shorter file.
//
// The file is opened without waiting (a FIFO laid at its name gives
// nothing rather than holding the process) and read through its
// descriptor, which is closed again before the constructor returns.  A
// reader that takes the bytes with stdio (fgets, getline, in pieces of its
// own) reads them through stream().
#ifndef WHOLEFILE_H
#define WHOLEFILE_H

#include "TextString.h"

#include <sys/types.h>

#include <cstdio>
#include <string>

class WholeFile {
public:
    // Reads path whole; an empty path is a file that is not there.
    explicit WholeFile(const TextString& path);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // 0 when the file was read whole; else the errno of the open or the
    // read that failed (ENOMEM when no memory could hold the file).
    int error() const { return _error; }
    bool isRead() const { return _error == 0; }
    // Whether the file is there but could not be read whole (any failure
    // but that of a file that is not there, ENOENT or ENOTDIR): an I/O
    // error, a want of descriptors or memory, a permission.  Its reader
    // waits for it rather than go on without it.
    bool unreadable() const { return unreadable(_error); }
    static bool unreadable(int error);

    const std::string& bytes() const { return _bytes; }
    // Who the file read was (0 and 0 when it was not opened).
    dev_t device() const { return _device; }
    ino_t inode() const { return _inode; }

    // A stream over the bytes, from their start, made on the first call and
    // closed with the object; null when the file was not read whole or the
    // stream could not be made (a want of memory: error() then says so).
    FILE* stream();
    // The same, with *unreadable (when given) the errno of a file that is
    // there but could not be read whole, 0 otherwise.  A reader given it
    // says nothing of that failure: its caller waits for the file, and says
    // so once.
    FILE* stream(int* unreadable);

private:
    std::string _bytes;
    int _error;
    dev_t _device;
    ino_t _inode;
    FILE* _stream;
};

#endif
