// A run-time text file read whole (WholeFile, as lines) at construction,
// then taken one whole line at a time, however long the line.  Line ends
// are normalised: "\r\n" reads like "\n".  A file that could not be read
// whole gives no line at all: a read that failed in the middle never leaves
// a shorter file, and neither does one caught while its writer wrote it
// (changed while it was read, or its last line without its end).
#ifndef LINEFILE_H
#define LINEFILE_H

#include <cstdio>

#include "TextString.h"
#include "WholeFile.h"

class LineFile {
public:
    explicit LineFile(const TextString& path);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Whether the file was read whole.
    bool isRead() const { return _file != nullptr; }
    // The errno of its open or of a read that failed; 0 when it was read.
    int error() const { return _whole.error(); }
    // Whether it is there but could not be read whole (WholeFile).
    bool unreadable() const { return WholeFile::unreadable(error()); }
    // Who the file was when it was read.
    const WholeFile::Stamp& stamp() const { return _whole.stamp(); }
    // The stream of its bytes, for readers that take it in pieces of their
    // own; null when it was not read.
    FILE* handle() const { return _file; }

    // The next line, ending in "\n" when keepNewline is set and without its
    // line end otherwise; false at the end of the file.
    bool readLine(TextString& line, bool keepNewline);

private:
    WholeFile _whole;
    FILE* _file;
    char* _buffer;
    size_t _capacity;
};

#endif
