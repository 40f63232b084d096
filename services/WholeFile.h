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
//
// A run-time file of lines (LINES: a table, a pattern file, a station or
// site list) is taken only as its writer left it whole: one that changed
// while it was read (its size, modification or change time moved: a save
// caught half-way) gives CHANGED, one whose last line has no end (a save
// cut short) NO_LINE_END, and one without a byte (truncated and not yet
// written again) EMPTY.  Its reader waits for it, as for one that cannot
// be read, and reads it again later.  Who each such file was when it was
// last read (Stamp) is kept for the process (lastStamp), so that its
// reader knows whether it changed since.
#ifndef WHOLEFILE_H
#define WHOLEFILE_H

#include "TextString.h"

#include <sys/types.h>

struct stat;

#include <cstdint>
#include <cstdio>
#include <string>

class WholeFile {
public:
    // What the file is read as.
    enum Kind { BYTES, LINES };
    // Why a file of lines was not taken, beside an errno (negative, so that
    // no errno is one of them).  NOT_PARSED is its reader's: a line it
    // cannot parse.
    enum { NO_LINE_END = -1, CHANGED = -2, NOT_PARSED = -3, EMPTY = -4 };

    // Who a file is, and as which content: its device, inode, size,
    // modification and change times (the change time, which no writer can
    // set back); present is false for a file that is not there.
    struct Stamp {
        bool present = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
        bool operator==(const Stamp& o) const;
        bool operator!=(const Stamp& o) const { return !(*this == o); }
    };

    // Reads path whole; an empty path is a file that is not there.
    explicit WholeFile(const TextString& path, Kind kind = BYTES);
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // 0 when the file was read whole; else the errno of the open or the
    // read that failed (ENOMEM when no memory could hold the file), or for
    // a file of lines CHANGED, NO_LINE_END or EMPTY.
    int error() const { return _error; }
    bool isRead() const { return _error == 0; }
    // Whether the file is there but could not be read whole (any failure
    // but that of a file that is not there, ENOENT or ENOTDIR): an I/O
    // error, a want of descriptors or memory, a permission, a file of lines
    // caught while it was written.  Its reader waits for it rather than go
    // on without it.
    bool unreadable() const { return unreadable(_error); }
    static bool unreadable(int error);
    // The words that say why: the errno's text, or what is wrong with the
    // lines ("its last line has no end").
    static std::string reason(int error);

    const std::string& bytes() const { return _bytes; }
    // Who the file read was (0 and 0 when it was not opened).
    dev_t device() const { return _device; }
    ino_t inode() const { return _inode; }
    // Who it was once read (present false when it was not opened).
    const Stamp& stamp() const { return _stamp; }

    // Who the file at path is now (stat, through links); who a file of
    // that status is (async-signal-safe, as Stamp's comparison is: a move
    // on the fatal-signal path compares its source's stamps).
    static Stamp stampOf(const TextString& path);
    static Stamp stampOf(const struct stat& info);
    // Whether error says the lines of the file at path could not be parsed
    // (NOT_PARSED) and the file is still the one stamp says was read: a
    // reading again would find the same.
    static bool stillUnparsed(int error, const TextString& path, const Stamp& stamp);
    // Who the file of lines at path was when it was last read (not present
    // when it was not there or never read).
    static Stamp lastStamp(const TextString& path);

    // A stream over the bytes, from their start, made on the first call and
    // closed with the object; null when the file was not read whole or the
    // stream could not be made (a want of memory: error() then says so).
    FILE* stream();
    // The same, with *error (when given) why the file was not read whole
    // (error(): ENOENT for a file that is not there), 0 when it was.  A
    // reader given it says nothing of that failure: its caller waits for
    // the file, and says so once.
    FILE* stream(int* error);

private:
    // The constructor's reading, as far as it goes.
    void read(const TextString& path, Kind kind);

    std::string _bytes;
    int _error;
    dev_t _device;
    ino_t _inode;
    Stamp _stamp;
    FILE* _stream;
};

#endif
