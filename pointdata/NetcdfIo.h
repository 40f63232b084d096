// NetcdfIo: the one thin, typed layer through which the point-data store (and
// the storing code of the decoders) talks to netCDF.
//
// Why a layer: the version-2 C calls take untyped buffers and 'long' index
// arrays, so a read into an int of a double variable writes 8 bytes into 4,
// and an index array shorter than the variable's rank is read past its end;
// their default error options, and the legacy C++ classes' default error
// behaviour, end the process on the first failure.  This layer
//   - sets the version-2 error options to 0 before any call (a failure
//     returns -1 and prints nothing),
//   - runs every legacy C++ call (opening and deleting an NcFile) inside an
//     NcError(silent_nonfatal) scope,
//   - checks the variable's type against the C++ type of the buffer and its
//     rank against the NcPos given before every data call, and
//   - passes start, count and index arrays as 'long', as the calls declare.
//
// An ncid is whatever netCDF returns (a large number that netCDF reuses after
// a close); nothing here uses it as a table index.
//
// Every operation answers with a status (false, -1 or an empty text) and
// never throws or logs; the caller logs with its own category and text.
#ifndef NETCDFIO_H
#define NETCDFIO_H

#include "TextString.h"

#include <netcdf.h>

#include <initializer_list>
#include <string>
#include <vector>

class ClassicHeader;
class NcFile;

// A start, count or index vector of a data call: its rank and up to
// MAX_RANK 'long' positions.
struct NcPos {
    enum { MAX_RANK = 4 };
    int rank;
    long v[MAX_RANK];

    NcPos() : rank(0), v{0, 0, 0, 0} {}
    NcPos(std::initializer_list<long> values);
};

class NetcdfIo {
public:
    struct VarInfo {
        TextString name;
        nc_type type = NC_NAT;
        int nDims = 0;
        int dims[NC_MAX_VAR_DIMS];
        int nAtts = 0;
    };

    // Sets the version-2 error options to 0.  Every constructor and file
    // operation of the layer calls it; it is idempotent and cheap.
    static void quietErrors();

    // The buffer through which netCDF writes a file opened for writing.
    // netCDF holds one region of the file at a time and writes it when it
    // goes on to another; a sync writes the header's record count last,
    // after the region it holds.  With a buffer this small the header's
    // count never shares it with a record (the header of every template
    // is longer than two buffers), so that the records a sync counts reach
    // the file, in writes of their own, before the count does: a reader
    // that reads the count finds its records whole.
    static const size_t WRITE_BUFFER_BYTES = 512;

    // Opens an existing file through the legacy C++ interface, read-only or
    // for writing.  Null when the file is not valid (the object is deleted);
    // status, when given, gets the netCDF status of the opening: a netCDF
    // status (negative) for what the file holds, an errno value when it
    // failed for a system reason (a read error too when a second open reads
    // the file whole).
    //
    // Before netCDF reads it, the file's header is checked (ClassicHeader):
    // a header that breaks the format's rules, or counts records past the
    // file's end, is refused with NC_ENOTNC; header, when given, gets what
    // the check read and why it refused the file.
    //
    // The file is the one at its name: a link there is never followed,
    // whoever laid it (a file of a store's directory, or its template),
    // unless throughLink is set (a store of one file, named by its path as
    // a directory is), and then only one root or this account laid.
    static NcFile* openFile(const TextString& path, bool write, int* status = nullptr,
                            ClassicHeader* header = nullptr, bool throughLink = false);
    // Checks the header of the file at path as openFile does, for a file
    // netCDF is to read again (a sync of a file open read-only reads its
    // header anew).  0 when it holds, -1 when it is refused (why says why),
    // else the errno of a failed open or read.
    static int checkHeader(const TextString& path, std::string& why, bool throughLink = false);
    // Deletes (closes) a file object; null is ignored.
    static void deleteFile(NcFile* file);
    // Closes a file object open for writing without netCDF writing
    // anything more into the file (its close writes the regions it holds,
    // the header's record count and padding to the size its header gives):
    // for a file another process cut, replaced or gave another name, which
    // must stay as the disk holds it.  netCDF's descriptor of the file is
    // made one on /dev/null first.  False, the object left open (never to
    // be closed), when that descriptor is not known.
    static bool discardFile(NcFile* file);
    // The descriptor netCDF itself writes a file open for writing through
    // (as discardFile knows it), for bytes read or written past netCDF's
    // buffer: the bytes of a record put back where netCDF must not write
    // them again.  -1 when it is not known.  Nothing is allocated.
    static int writeDescriptor(int ncid);
    // netCDF's writes of a file open for writing (those it holds too) go
    // into the file open at fd (for reading and writing) from now on: a
    // copy of the file put at its name.  before, when given, gets a
    // descriptor of the file netCDF wrote until then, open for reading and
    // writing (the caller closes it).  False when netCDF's descriptor of the
    // file is not known.
    static bool moveWrites(int ncid, int fd, int* before = nullptr);
    // Bytes a writer is about to write over in place, as the file holds
    // them (netCDF's form: big-endian numbers): elements index .. of
    // fixed-size variable var, each width bytes, kept as length bytes from
    // at of a text of such bytes.
    struct Overwritten {
        int var;
        int width;
        long long index;
        size_t at;
        size_t length;
    };
    // Puts a classic-format file open at fd (for writing) back as it was
    // before a writer wrote it: the values given (their bytes in bytes),
    // the last first, then the header's record count, then its size cut to
    // size.  False, with why, when it cannot be read or written.
    static bool putBack(int fd, const std::vector<Overwritten>& values, const std::string& bytes,
                        long records, long long size, std::string& why);
    // Lowers the record count a classic-format file's header gives to
    // records, so that the records past it are no longer the file's (the
    // next record written past the count is made afresh, filled as netCDF
    // fills a new record).  The file must not be open in netCDF.  False,
    // with why, when it cannot be read or written, is not a classic file or
    // counts fewer records.
    static bool cutRecordCount(const TextString& path, long records, std::string& why);
    // Shortens a classic-format file to the bytes its header, fixed data
    // and the records it counts need, so that a count raised and taken back
    // leaves no file of the raised count's size (sparse, a copy would write
    // it whole).  Never lengthens it, and leaves a file whose header breaks
    // the format as it is.  The file must not be open in netCDF.  False,
    // with why, when it cannot be opened or shortened.
    static bool shortenToCount(const TextString& path, std::string& why);
    // The ncid of a valid file object, -1 for null or an invalid one.
    static int fileId(const NcFile* file);
    static bool isValid(const NcFile* file);

    explicit NetcdfIo(int ncid);
    int ncid() const { return _ncid; }

    // ncinquire: numbers of dimensions, variables and global attributes, and
    // the record dimension (-1 when the file has none).
    bool inquire(int& nDims, int& nVars, int& nAtts, int& recordDim) const;
    int varId(const char* name) const;            // -1 when missing
    int dimId(const char* name) const;            // -1 when missing
    long dimLength(int dimId) const;              // -1 when unreadable
    bool varInfo(int var, VarInfo& info) const;
    // The type of a variable; NC_NAT when it cannot be inquired.
    nc_type varType(int var) const;
    // The length of the record dimension, -1 when unreadable or absent.
    long recordCount() const;

    // Whether a global attribute of that name exists (any type).
    bool hasGlobalAttribute(const char* name) const;
    // A global integer attribute; only NC_INT of length 1 is read, anything
    // else counts as absent.
    bool intAttribute(const char* name, int& value) const;
    // A global text attribute of 1 to maxLength characters (NC_CHAR only).
    // 0 read, 1 absent or not a text of that length, 2 the read failed.
    int textAttribute(const char* name, int maxLength, TextString& value) const;
    // A text attribute of a variable (NC_CHAR only), up to its first NUL;
    // false when it is absent, of another type or unreadable.
    bool varTextAttribute(int var, const char* name, TextString& value) const;

    // Typed data calls: false when the variable's type is not the buffer's
    // (char NC_CHAR, signed char NC_BYTE, short NC_SHORT, int NC_INT, float
    // NC_FLOAT, double NC_DOUBLE), when the rank given differs from the
    // variable's, or when netCDF refuses the call.  A scalar variable takes
    // rank 0.
    template <class T>
    bool get1(int var, const NcPos& index, T& value) const;
    template <class T>
    bool put1(int var, const NcPos& index, const T& value) const;
    template <class T>
    bool get(int var, const NcPos& start, const NcPos& count, T* values) const;
    template <class T>
    bool put(int var, const NcPos& start, const NcPos& count, const T* values) const;

    // A number read or written in whatever numeric type the variable has
    // (byte, short, int, float or double); integers are truncated toward
    // zero on the way in.  False for char variables and failed calls.
    bool get1Number(int var, const NcPos& index, double& value) const;
    bool put1Number(int var, const NcPos& index, double value) const;

    // ncsync: commits what was written (or rereads what others wrote);
    // false too when a write of the file failed since it was opened
    // (writeFailure).
    bool sync() const;
    // The file's fill mode: "no fill" (NC_NOFILL) or "fill" (NC_FILL); the
    // netCDF status (a system failure noted, see writeFailure).
    int setFillMode(bool noFill) const;
    // Writes every record variable's fill value (its _FillValue, else
    // netCDF's default for its type) over one record, so that a record taken
    // again holds nothing of what was written into it before.
    bool fillRecord(long record) const;
    // The same over one record of one record variable.
    bool fillVariable(int var, long record) const;
    // Every value of one record, the record variables' in their order, as
    // netCDF gives them (what netCDF holds unwritten too): two records hold
    // the same values when these are the same.  False when a call fails.
    bool recordValues(long record, std::string& values) const;
    // The fill value of a numeric variable (its _FillValue, else netCDF's
    // default for its type); false for a char variable or a failed call.
    bool fillValue(int var, double& value) const;
    // The reason of the last failed version-2 call, read at once after it.
    static const char* lastErrorText();
    // The errno of the last failed version-2 call when it failed for a
    // reason of the system (a read or write of the file that failed), 0
    // when it failed for another reason or none failed since clearError.
    static int systemError();
    static void clearError();

    // Why a write of the file failed for a reason of the system since it
    // was opened (or since forgetFailure), empty when none did.  netCDF
    // reports such a failure to whichever call met it, a read or a write of
    // another variable too, when it writes a region it held; the value of
    // that call, or of a write before it, may then be missing from the
    // file although later calls succeed.  So every failed call of this
    // layer that failed for a system reason is noted for its file, and the
    // store counts no record written since while one is.
    static std::string writeFailure(int ncid);
    static void forgetFailure(int ncid);
    // Why the last call on the file failed: its noted write failure, else
    // the reason of the last failed version-2 call.
    static std::string failureText(int ncid);
    // The calls that failed for want of memory since the process began (a
    // netCDF status or a system error of ENOMEM, the legacy interface's
    // allocation at an opening): a count a caller compares across a step.
    static unsigned memoryFailures();

private:
    // One record of a record variable: its start and count, its values and
    // their width in bytes (1 to 8).
    struct RecordSlab {
        size_t start[NC_MAX_VAR_DIMS];
        size_t count[NC_MAX_VAR_DIMS];
        size_t values;
        size_t width;
    };
    // Calls use(var) for each record variable, in order; false when an
    // inquiry or a use fails.
    template <class Use>
    bool eachRecordVariable(Use use) const;
    // The slab of a record of a record variable; false for another
    // variable or a failed inquiry.
    bool recordSlab(int var, long record, RecordSlab& slab) const;
    // The variable has the type and rank a call needs.
    bool fits(int var, nc_type type, int rank) const;
    // ok, after noting a failure of the call for a system reason.
    bool noted(bool ok) const;
    // The same for the status of a netCDF-4 API call.
    int notedStatus(int status) const;

    int _ncid;
};

#endif
