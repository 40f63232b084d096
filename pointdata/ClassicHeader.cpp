/*
 * Checks a classic or 64-bit-offset netCDF header against the format's rules and the file's real
 * size. read() preads a prefix, takes the size with fstat and hands both to check(). check()
 * resets the object and walks the header through a Cursor in format order: magic, record count,
 * dimensions, global attributes, variables. checkPlacement then fits every variable and the
 * counted records inside the file. Cursor tells a read past the file (refused) from a read past
 * the bytes given (reported as more), so read() can fetch a longer prefix and check again.
 */
#include "ClassicHeader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

const uint32_t NC_DIMENSION = 0x0A;
const uint32_t NC_VARIABLE = 0x0B;
const uint32_t NC_ATTRIBUTE = 0x0C;
const uint32_t STREAMING = 0xFFFFFFFFu;
// netCDF's longest name.
const uint32_t MAX_NAME = 256;
// netCDF's most dimensions of a variable.
const uint32_t MAX_RANK = 1024;
// netCDF may leave the last record short of its padding.
const uint64_t SLACK = 3;
// A variable's size field holds this when the size does not fit; none of
// the stores' variables is that large.
const uint64_t TOO_LARGE = 0xFFFFFFFFull;

int typeSize(int type)
{
    // Element sizes of type codes 1 to 6. Any other code gives 0, which every caller refuses as an
    // unknown type.
    static const int sizes[] = {0, 1, 1, 2, 4, 4, 8};
    return type >= 1 && type <= 6 ? sizes[type] : 0;
}

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8, and 0 stays 0.
uint64_t padded(uint64_t n) { return (n + 3) / 4 * 4; }

std::string number(uint64_t n) { return std::to_string(n); }

} // namespace

// The header's bytes, read in order.  A read past the bytes given stops the
// check: the file is refused when the bytes would lie past its end, else
// more bytes are wanted (`more`).
class ClassicHeader::Cursor {
public:
    Cursor(ClassicHeader& header, const unsigned char* bytes, size_t length, uint64_t fileSize)
        : _header(header), _bytes(bytes), _length(length), _fileSize(fileSize)
    {
    }

    uint64_t at() const { return _at; }
    uint64_t more() const { return _more; }
    uint64_t fileSize() const { return _fileSize; }

    // n bytes lie ahead.
    bool need(uint64_t n, const char* what)
    {
        // _at never passes _length, since it only advances after need succeeds, so the subtraction
        // cannot wrap.
        return n <= _length - _at || beyond(n, what);
    }
    // n bytes lie past the bytes given: past the file, or wanted.
    bool beyond(uint64_t n, const char* what)
    {
        // Written so that no sum can overflow. Example: a 16384-byte prefix of a 100000-byte file,
        // at 16380 and needing 8, sets more to 16388 rather than refusing.
        if (n > _fileSize || _at > _fileSize - n)
            return _header.refuse(std::string("its header ends past the end of the file, in ") +
                                  what);
        _more = _at + n;
        return false;
    }
    bool skip(uint64_t n, const char* what)
    {
        if (!need(n, what))
            return false;
        _at += n;
        return true;
    }
    bool u32(uint32_t& value, const char* what)
    {
        if (!need(4, what))
            return false;
        const unsigned char* p = _bytes + _at;
        // Big-endian, as the format stores it: bytes 00 00 01 02 read as 258.
        value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        _at += 4;
        return true;
    }
    bool u64(uint64_t& value, const char* what)
    {
        uint32_t high = 0, low = 0;
        if (!u32(high, what) || !u32(low, what))
            return false;
        // The high word comes first in the file.
        value = uint64_t(high) << 32 | low;
        return true;
    }
    // A count, length or id: non-negative as a signed 32-bit number.
    bool count(uint32_t& value, const char* what)
    {
        if (!u32(value, what))
            return false;
        // Example: FF FF FF FF, which is -1 as a signed number, is refused here. The record count
        // is read with u32 instead, because STREAMING is all ones.
        if (value > 0x7FFFFFFFu)
            return _header.refuse(std::string("its header gives a negative ") + what);
        return true;
    }
    // n elements of at least `least` bytes each fit in the file.
    bool fits(uint32_t n, uint64_t least, const char* what)
    {
        // n is at most 0x7FFFFFFF and least at most 32, so the product fits 64 bits, and min keeps
        // the remaining bytes from wrapping. Example: 1000000 dimensions of 12 bytes each in a 1
        // MB file are refused before any vector grows.
        if (uint64_t(n) * least <= _fileSize - std::min(_at, _fileSize))
            return true;
        return _header.refuse("its header counts " + number(n) + " " + what +
                              ", more than the file can hold");
    }
    const unsigned char* here() const { return _bytes + _at; }

private:
    ClassicHeader& _header;
    const unsigned char* _bytes;
    uint64_t _length;
    uint64_t _fileSize;
    uint64_t _at = 0;
    uint64_t _more = 0;
};

bool ClassicHeader::refuse(const std::string& why)
{
    // Only the first reason is kept, and false is returned, so failing steps chain with && without
    // a later check hiding the cause.
    if (_reason.empty())
        _reason = why;
    return false;
}

int ClassicHeader::read(int fd)
{
    std::unique_ptr<unsigned char[]> bytes;
    size_t want = PREFIX_BYTES;
    // A header longer than the prefix is read again whole: at most a few
    // times, even for a file that another process changes meanwhile.
    for (int round = 0; round < 8; ++round) {
        // nothrow turns an allocation failure into ENOMEM instead of an exception.
        bytes.reset(new (std::nothrow) unsigned char[want]);
        if (!bytes)
            return ENOMEM;
        size_t got = 0;
        while (got < want) {
            // pread at explicit offsets leaves the descriptor's file position untouched, and each
            // round fills from byte 0 of the file.
            const ssize_t n = pread(fd, bytes.get() + got, want - got, static_cast<off_t>(got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            // End of file: got may stay below want, and check is given only the bytes that exist.
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        // The size is taken after the header is read.
        struct stat st;
        if (fstat(fd, &st) != 0)
            return errno;
        const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        uint64_t more = 0;
        const int result = check(bytes.get(), got, size, &more);
        // more is 0 whenever check settled, good or refused. Otherwise the header needs more bytes
        // that lie inside the file.
        if (more == 0)
            return result;
        if (more > MAX_HEADER_BYTES)
            break;
        // Grows to at least what the header needs, or else doubles, but not past the file's size.
        // Example: want 16384, more 16388 and size 100000 give 32768.
        want = static_cast<size_t>(std::max<uint64_t>(more, std::min<uint64_t>(2 * want, size)));
        want = std::min<size_t>(want, MAX_HEADER_BYTES);
    }
    // check left "runs past the bytes read" as the reason. Clearing it lets refuse record the
    // length limit, since refuse only writes an empty reason.
    _reason.clear();
    refuse("its header is longer than " + number(MAX_HEADER_BYTES) + " bytes");
    return REFUSED;
}

int ClassicHeader::check(const unsigned char* bytes, size_t length, uint64_t fileSize,
                         uint64_t* more)
{
    *this = ClassicHeader();
    if (more)
        *more = 0;
    // Bytes past the stat size are not used, so a file that shrank is judged by what it still
    // holds.
    length = static_cast<size_t>(std::min<uint64_t>(length, fileSize));
    Cursor in(*this, bytes, length, fileSize);
    uint32_t numrecs = 0;
    bool ok = in.need(4, "its magic");
    if (ok) {
        const unsigned char* p = in.here();
        // Peeked with here() before skip consumes it. The fourth byte is the version: 1 for
        // classic, 2 for 64-bit-offset.
        _magic = std::memcmp(p, "CDF", 3) == 0 && (p[3] == 1 || p[3] == 2);
        _version = p[3];
        // _version is kept even for a bad magic. It later decides whether begin offsets are 32 or
        // 64 bits.
        ok = _magic || refuse("it is not a classic or 64-bit-offset netCDF file");
    }
    ok = ok && in.skip(4, "its magic") && in.u32(numrecs, "its record count");
    if (ok && numrecs == STREAMING)
        ok = refuse("its header counts no records (a streamed file)");
    _recordCount = numrecs;
    ok = ok && readDimensions(in) && readAttributes(in, "global attributes") && readVariables(in);
    if (!ok) {
        // A failure with no reason can only come from Cursor::beyond, which set more. Only then is
        // the caller told how many bytes to supply.
        if (_reason.empty() && in.more() > 0) {
            if (more)
                *more = in.more();
            _reason = "its header runs past the bytes read";
        }
        return REFUSED;
    }
    // The cursor stops right after the variable list, which is where the header ends.
    _headerSize = in.at();
    return checkPlacement(fileSize) ? GOOD : REFUSED;
}

bool ClassicHeader::readName(Cursor& in, std::string* name, const char* what)
{
    uint32_t length = 0;
    if (!in.count(length, what))
        return false;
    if (length < 1 || length > MAX_NAME)
        return refuse(std::string("its header gives a name of ") + number(length) +
                      " bytes to one of its " + what);
    // Example: a name of length 5 takes 8 bytes with padding, and all 8 must be present before the
    // name is inspected.
    if (!in.need(padded(length), what))
        return false;
    const unsigned char* p = in.here();
    const unsigned char first = p[0];
    const bool alphanumeric = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') ||
                              (first >= 'a' && first <= 'z');
    if (!(alphanumeric || first == '_' || first >= 0xC0))
        return refuse(std::string("its header gives a name that starts with byte ") +
                      number(first) + " to one of its " + what);
    const bool zero = std::memchr(p, 0, length) != nullptr;
    if (zero || std::memchr(p, '/', length) != nullptr)
        return refuse(std::string("its header gives a name with a ") +
                      (zero ? "zero byte" : "'/'") + " to one of its " + what);
    // Attributes pass no name, so for them the name is only checked and skipped.
    if (name)
        name->assign(reinterpret_cast<const char*>(p), length);
    return in.skip(padded(length), what);
}

bool ClassicHeader::readListHead(Cursor& in, uint32_t tag, uint64_t least, const char* what,
                                 uint32_t& n)
{
    // A list is its tag and count, or ABSENT: two zeros.
    uint32_t read = 0;
    if (!in.u32(read, what) || !in.count(n, what))
        return false;
    // ABSENT is tag 0 with count 0. A tag 0 with a nonzero count, or any other wrong tag, is
    // refused.
    if (read != tag && (read != 0 || n != 0))
        return refuse(std::string("its header has no list of ") + what + " where one belongs");
    // Each element takes at least `least` bytes.
    return in.fits(n, least, what);
}

bool ClassicHeader::readAttributes(Cursor& in, const char* what)
{
    uint32_t n = 0;
    // 16 bytes is the least an attribute can take: name length, four name bytes, type and count,
    // with no values.
    if (!readListHead(in, NC_ATTRIBUTE, 16, what, n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t type = 0, count = 0;
        if (!readName(in, nullptr, what) || !in.u32(type, what) || !in.count(count, what))
            return false;
        if (typeSize(static_cast<int>(type)) == 0)
            return refuse("its header gives type " + number(type) + " to one of its " + what);
        // Values are skipped, not kept. count is at most 0x7FFFFFFF and a type at most 8 bytes, so
        // the product fits 64 bits. Example: 3 shorts take 6 bytes, padded to 8.
        if (!in.skip(padded(uint64_t(count) * typeSize(static_cast<int>(type))), what))
            return false;
    }
    return true;
}

bool ClassicHeader::readDimensions(Cursor& in)
{
    const char* what = "dimensions";
    uint32_t n = 0;
    // 12 bytes: name length, four name bytes and the dimension length.
    if (!readListHead(in, NC_DIMENSION, 12, what, n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        Dimension d;
        uint32_t length = 0;
        if (!readName(in, &d.name, what) || !in.count(length, "dimension length"))
            return false;
        d.length = length;
        // A length of 0 marks the record dimension. _recordDim keeps its index, and stays -1 while
        // none has been seen.
        if (length == 0) {
            if (_recordDim >= 0)
                return refuse("its header has two record dimensions");
            _recordDim = static_cast<int>(i);
        }
        _dims.push_back(d);
    }
    return true;
}

bool ClassicHeader::readVariables(Cursor& in)
{
    const char* what = "variables";
    // The offset of the list's tag, taken before the head is read.
    _variablesAt = in.at();
    uint32_t n = 0;
    // 32 bytes per variable: name length, four name bytes, rank, the two words of an absent
    // attribute list, type, vsize and a 32-bit begin.
    if (!readListHead(in, NC_VARIABLE, 32, what, n))
        return false;
    // readListHead has bounded n by the file size, so the reservation stays within the file size
    // divided by 32.
    _vars.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        _vars.emplace_back();
        Variable& v = _vars.back();
        uint32_t rank = 0;
        if (!readName(in, &v.name, what) || !in.count(rank, "variable rank"))
            return false;
        if (rank > MAX_RANK)
            return refuse("its header gives variable " + v.name + " " + number(rank) +
                          " dimensions");
        // All the ids must be present before the vectors are reserved for rank entries.
        if (!in.need(uint64_t(rank) * 4, what))
            return false;
        v.dimIds.reserve(rank);
        v.shape.reserve(rank);
        for (uint32_t k = 0; k < rank; ++k) {
            uint32_t id = 0;
            if (!in.count(id, "dimension id"))
                return false;
            if (id >= _dims.size())
                return refuse("its header gives variable " + v.name + " dimension id " +
                              number(id) + " of " + number(_dims.size()));
            // The record dimension may only be a variable's first dimension.
            if (static_cast<int>(id) == _recordDim && k > 0)
                return refuse("its header gives variable " + v.name +
                              " the record dimension past its first");
            v.dimIds.push_back(static_cast<int>(id));
            v.shape.push_back(_dims[id].length);
        }
        v.isRecord = rank > 0 && v.dimIds[0] == _recordDim;
        uint32_t type = 0, vsize = 0;
        if (!readAttributes(in, "variable attributes") || !in.u32(type, what) ||
            !in.u32(vsize, what))
            return false;
        if (typeSize(static_cast<int>(type)) == 0)
            return refuse("its header gives type " + number(type) + " to variable " + v.name);
        v.type = static_cast<int>(type);
        v.vsize = vsize;
        // Version 1 stores begin in 32 bits, and version 2 in 64.
        if (_version == 1) {
            uint32_t begin = 0;
            if (!in.u32(begin, what))
                return false;
            v.begin = begin;
        } else if (!in.u64(v.begin, what)) {
            return false;
        }
    }
    return true;
}

bool ClassicHeader::checkPlacement(uint64_t fileSize)
{
    // SLACK lets the last record end up to 3 bytes past the file.
    const uint64_t limit = fileSize + SLACK;
    std::vector<const Variable*> fixed, records;
    uint64_t lastRecordBytes = 0;
    for (const Variable& v : _vars) {
        // Bytes of one record (or of the whole variable when fixed),
        // checked against a bound far above any variable of a store.
        uint64_t bytes = static_cast<uint64_t>(typeSize(v.type));
        // A record variable's first dimension is left out, which gives the bytes of one record.
        // Example: a double of shape [0, 10, 3] gives 8 * 10 * 3 = 240 bytes per record.
        for (size_t k = v.isRecord ? 1 : 0; k < v.shape.size(); ++k) {
            // Dividing instead of multiplying checks for overflow, and a zero length is refused
            // before it is used as a divisor. Keeping bytes at most TOO_LARGE - 3 lets
            // padded(bytes) still fit the 32-bit size field.
            if (v.shape[k] == 0 || bytes > (TOO_LARGE - 3) / v.shape[k])
                return refuse("its header gives variable " + v.name + " a shape too large");
            bytes *= v.shape[k];
        }
        // Example: a short of shape [5] has 10 bytes, so vsize must be 12.
        if (v.vsize != padded(bytes))
            return refuse("its header gives variable " + v.name + " " + number(v.vsize) +
                          " bytes where its shape needs " + number(padded(bytes)));
        if (v.isRecord) {
            records.push_back(&v);
            lastRecordBytes = bytes;
        } else {
            // begin is checked against limit first, so limit - begin cannot wrap, and begin +
            // vsize is never computed.
            if (v.begin < _headerSize || v.begin > limit || v.vsize > limit - v.begin)
                return refuse("its header places variable " + v.name + " at byte " +
                              number(v.begin) + ", outside the file's data");
            fixed.push_back(&v);
        }
    }
    // The fixed-size variables lie one after the other in the order of the
    // list (netCDF refuses them in another order), past the header.
    uint64_t end = _headerSize;
    for (const Variable* v : fixed) {
        // end is where the previous fixed variable stops; each one must begin at or past it.
        if (v->begin < end)
            return refuse("its header places variable " + v->name + " over other data");
        end = v->begin + v->vsize;
    }
    _dataEnd = end;
    if (records.empty()) {
        if (_recordCount > 0)
            return refuse("its header counts " + number(_recordCount) +
                          " records but the file has no record variable");
        return true;
    }
    // The first record variable in list order sets where the records start.
    _recordStart = records[0]->begin;
    if (_recordStart < end || _recordStart > limit)
        return refuse("its header places its records at byte " + number(_recordStart) +
                      ", outside the file's data");
    uint64_t at = _recordStart;
    for (const Variable* v : records) {
        // Record variables lie back to back with no gap, each one vsize bytes after the one before
        // it.
        if (v->begin != at)
            return refuse("its header places record variable " + v->name + " at byte " +
                          number(v->begin) + " where byte " + number(at) + " belongs");
        at += v->vsize;
    }
    // A file of one record variable packs its records without padding.
    _recordSize = records.size() == 1 ? lastRecordBytes : at - _recordStart;
    if (_recordCount > 0 && _recordSize == 0)
        return refuse("its header counts records of no size");
    const uint64_t room = limit - _recordStart;
    // Dividing avoids computing count * size. Example: records from byte 1000 of a 2000-byte file
    // leave room 1003; at 100 bytes each, 10 fit, so a count of 12 is refused with wholeRecords
    // 10.
    if (_recordCount > 0 && _recordCount > room / _recordSize) {
        _countPastEnd = true;
        _wholeRecords = std::min(room / _recordSize, MAX_RECORDS);
        return refuse("its header counts " + number(_recordCount) + " records of " +
                      number(_recordSize) + " bytes from byte " + number(_recordStart) +
                      ", past the end of the file at byte " + number(fileSize));
    }
    if (_recordCount > MAX_RECORDS)
        return refuse("its header counts " + number(_recordCount) + " records");
    // The count is now at most room / size, so the product stays within room.
    _dataEnd = _recordStart + _recordCount * _recordSize;
    return true;
}

const ClassicHeader::Variable* ClassicHeader::variable(const std::string& name) const
{
    // Returns the first variable of that name. The pointer is into _vars and goes stale when read
    // or check runs again, since check replaces the whole object.
    for (const Variable& v : _vars)
        if (v.name == name)
            return &v;
    return nullptr;
}
