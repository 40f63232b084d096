// ClassicHeader: the store's own reader of a classic (or 64-bit-offset)
// netCDF file's header, which checks it before the netCDF library reads it.
//
// A data file in a store's directory may be damaged (a disk fault, a copy
// that ran out of space, another program or user writing there).  netCDF
// trusts its header: a record count past the file's end makes a reader size
// its arrays by records that do not exist, and a name longer than netCDF's
// limit overruns a caller's buffer.  This reader reads a bounded prefix of
// the file with one pread (more only when the header says it is longer and
// it stays within the file), holds the header to the format's rules (magic,
// record count, dimension, attribute and variable lists, names of 1 to 256
// bytes, types, dimension ids, variable sizes and offsets within the file,
// the records within the file) and gives the facts it read, or the reason it
// refuses the file.  All arithmetic on counts and offsets is in 64 bits and
// checked before it could overflow.
#ifndef CLASSICHEADER_H
#define CLASSICHEADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ClassicHeader {
public:
    // The bytes read at first: the header of every store's file fits (2.5
    // to 9 KB).
    static constexpr size_t PREFIX_BYTES = 16 * 1024;
    // A header never read beyond this many bytes.
    static constexpr size_t MAX_HEADER_BYTES = 16 * 1024 * 1024;
    // The most records a file may count: the store numbers records with an
    // int, and a record is added past the last.
    static constexpr uint64_t MAX_RECORDS = 0x7FFFFFFEull;

    struct Dimension {
        std::string name;
        uint64_t length = 0;   // 0: the record dimension
    };
    struct Variable {
        std::string name;
        int type = 0;                  // 1 byte .. 6 double
        std::vector<int> dimIds;
        std::vector<uint64_t> shape;   // length of each dimension; 0 for the record dimension
        bool isRecord = false;
        uint64_t vsize = 0;
        uint64_t begin = 0;
    };

    enum Result { GOOD = 0, REFUSED = -1 };

    // Reads and checks the header of the file open on fd: GOOD, REFUSED
    // (reason() says why), or the errno of a read or stat that failed (no
    // fault of the file).  The header is read before the file's size is
    // taken, so that a file another process grows meanwhile is judged by a
    // size at least as large as the one its header was written for.
    int read(int fd);
    // Checks a header held in memory: the first `length` bytes of a file of
    // fileSize bytes.  GOOD or REFUSED; `more`, when given, gets the bytes
    // the header needs when it runs past the bytes given but not past the
    // file (0 otherwise).
    int check(const unsigned char* bytes, size_t length, uint64_t fileSize,
              uint64_t* more = nullptr);

    // Why the file was refused (empty when it was not).
    const std::string& reason() const { return _reason; }
    // The header holds but for its record count, which runs past the
    // file's end; wholeRecords() lie whole within the file.
    bool countPastEnd() const { return _countPastEnd; }
    uint64_t wholeRecords() const { return _wholeRecords; }
    // The file starts with the magic of a classic or 64-bit-offset file.
    bool hasMagic() const { return _magic; }

    int version() const { return _version; }
    uint64_t recordCount() const { return _recordCount; }
    // Bytes of one record, and where the records start (0 without record
    // variables).
    uint64_t recordSize() const { return _recordSize; }
    uint64_t recordStart() const { return _recordStart; }
    // Bytes the header takes, and where its variable list starts.
    uint64_t headerSize() const { return _headerSize; }
    uint64_t variablesAt() const { return _variablesAt; }
    // The bytes the file's header, fixed-size data and counted records need.
    uint64_t dataEnd() const { return _dataEnd; }
    int recordDim() const { return _recordDim; }
    const std::vector<Dimension>& dimensions() const { return _dims; }
    const std::vector<Variable>& variables() const { return _vars; }
    // The variable of that name, or null.
    const Variable* variable(const std::string& name) const;

private:
    class Cursor;
    bool refuse(const std::string& why);
    // A name; kept in name when that is given.
    bool readName(Cursor& in, std::string* name, const char* what);
    // The tag and count that start a list; n gets the count.
    bool readListHead(Cursor& in, uint32_t tag, uint64_t least, const char* what, uint32_t& n);
    bool readAttributes(Cursor& in, const char* what);
    bool readDimensions(Cursor& in);
    bool readVariables(Cursor& in);
    bool checkPlacement(uint64_t fileSize);

    std::string _reason;
    bool _magic = false;
    bool _countPastEnd = false;
    uint64_t _wholeRecords = 0;
    int _version = 0;
    uint64_t _recordCount = 0;
    uint64_t _recordSize = 0;
    uint64_t _recordStart = 0;
    uint64_t _headerSize = 0;
    uint64_t _variablesAt = 0;
    uint64_t _dataEnd = 0;
    int _recordDim = -1;
    std::vector<Dimension> _dims;
    std::vector<Variable> _vars;
};

#endif
