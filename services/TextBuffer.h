// A text file read whole into logical lines.
//
// The file is found along the information-file search path.  "//" starts a
// comment that runs to the end of the physical line (a line holding only a
// comment leaves no line); a backslash at the end of a line joins the next
// physical line directly; a line beginning with "#include" and holding a
// name in double quotes is replaced by the lines of that file, found and
// read the same way.  Empty lines stay.  A file that cannot be found leaves
// the buffer empty (an include of one is skipped); an include of a file
// already being read, or nested more than InfoFileServer::maxIncludeDepth
// deep, is skipped with a PROBLEM line.  Each file is read whole
// (WholeFile): one that is there but cannot be read whole, the file named
// or one it includes, leaves the buffer empty, its errno in unreadable().
// A run-time file of data/ (a site list) is read as WholeFile's LINES, it
// and its includes: one caught while it was written leaves it empty too.
#ifndef TEXTBUFFER_H
#define TEXTBUFFER_H

#include "InfoFileServer.h"
#include "WholeFile.h"

#include <vector>

class TextBuffer : public InfoFileServer {
public:
    explicit TextBuffer(const TextString& fileName, WholeFile::Kind kind = WholeFile::BYTES);
    ~TextBuffer() override {}

    // The errno of a file that is there but could not be read whole; 0
    // when every file was read (or the file named was not found).
    int unreadable() const { return _unreadable; }
    // Why the buffer is empty for want of a file: unreadable(), else the
    // errno of the file named when it could not be opened (ENOENT when it
    // was not found); 0 when it was read.
    int error() const { return _unreadable != 0 ? _unreadable : _error; }

    // Writes every line followed by a newline to fileName (its environment
    // references expanded; not along the search path).  False when the file
    // cannot be opened for writing.
    bool write(const TextString& fileName) const;

    // The logical lines, in file order.
    SeqOf<TextString> lines;

private:
    // Appends the lines of a file read whole; open holds the files being
    // read (this one included) so that includes can be checked against
    // them.
    void read(WholeFile& file, std::vector<FileId>& open);
    void include(const TextString& name, std::vector<FileId>& open);

    WholeFile::Kind _kind;
    int _unreadable = 0;
    int _error = 0;
};

#endif
