#include "NetcdfIo.h"

#include "ClassicHeader.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <netcdfcpp.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

template <class T>
struct NcTypeOf;
template <>
struct NcTypeOf<char> {
    static constexpr nc_type value = NC_CHAR;
};
template <>
struct NcTypeOf<signed char> {
    static constexpr nc_type value = NC_BYTE;
};
template <>
struct NcTypeOf<short> {
    static constexpr nc_type value = NC_SHORT;
};
template <>
struct NcTypeOf<int> {
    static constexpr nc_type value = NC_INT;
};
template <>
struct NcTypeOf<float> {
    static constexpr nc_type value = NC_FLOAT;
};
template <>
struct NcTypeOf<double> {
    static constexpr nc_type value = NC_DOUBLE;
};

// A double converted into an integer type, truncated toward zero and clamped
// to the type's range; NaN gives 0.
template <class T>
T truncated(double value, double lo, double hi)
{
    if (std::isnan(value))
        return 0;
    if (value < lo)
        return static_cast<T>(lo);
    if (value > hi)
        return static_cast<T>(hi);
    return static_cast<T>(value);
}

// Calls that failed for want of memory (memoryFailures).
unsigned memoryFailed = 0;

// Files whose write failed for a reason of the system, by ncid.
std::unordered_map<int, std::string>& writeFailures()
{
    static std::unordered_map<int, std::string> failures;
    return failures;
}

// The descriptor netCDF writes a file open for writing through, and the
// file it was opened on, by ncid.
struct WriteDescriptor {
    int fd;
    dev_t device;
    ino_t inode;
};

std::unordered_map<int, WriteDescriptor>& writeDescriptors()
{
    static std::unordered_map<int, WriteDescriptor> descriptors;
    return descriptors;
}

// Whether fd is open for reading and writing on the file of st.
bool writesTo(int fd, const struct stat& st)
{
    struct stat at;
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && fstat(fd, &at) == 0 &&
           at.st_dev == st.st_dev && at.st_ino == st.st_ino;
}

// The record count a classic-format file's header gives ("CDF", the
// version byte, then the count, big-endian: 4 bytes in versions 1 and 2, 8
// in version 5), and its width; false, with why, when it is none.
bool readRecordCount(int fd, int& width, unsigned long long& count, std::string& why)
{
    unsigned char head[12];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        why = std::string("its header could not be read: ") + std::strerror(errno);
        return false;
    }
    width = head[3] == 5 ? 8 : head[3] == 1 || head[3] == 2 ? 4 : 0;
    if (std::memcmp(head, "CDF", 3) != 0 || width == 0) {
        why = "it is not a classic netCDF file";
        return false;
    }
    count = 0;
    for (int i = 0; i < width; ++i)
        count = count << 8 | head[4 + i];
    return true;
}

bool writeRecordCount(int fd, int width, unsigned long long records, std::string& why)
{
    unsigned char count[8];
    for (int i = 0; i < width; ++i)
        count[i] = static_cast<unsigned char>(records >> (8 * (width - 1 - i)));
    if (pwrite(fd, count, static_cast<size_t>(width), 4) == width)
        return true;
    why = std::string("its header could not be written: ") + std::strerror(errno);
    return false;
}

} // namespace

NcPos::NcPos(std::initializer_list<long> values) : rank(0), v{0, 0, 0, 0}
{
    for (long x : values) {
        if (rank == MAX_RANK) {
            // More positions than any call here takes: unusable.
            rank = MAX_RANK + 1;
            return;
        }
        v[rank++] = x;
    }
}

void NetcdfIo::quietErrors() { ncopts = 0; }

NcFile* NetcdfIo::openFile(const TextString& path, bool write, int* status, ClassicHeader* checked,
                           bool throughLink)
{
    quietErrors();
    NcError silent(NcError::silent_nonfatal);
    NcFile* file = nullptr;
    if (status)
        *status = NC_NOERR;
    // The file is opened here first, its directory a part at a time: never
    // through a link or another user's directory laid in place of a part of
    // its path, never blocking on a FIFO laid at its name, and for writing
    // only a regular file of the store's own.  netCDF then opens what was
    // opened, through its descriptor's name in /proc (the path itself where
    // /proc is missing).
    std::string why;
    const int fd = SafeDirectory::openFile(path.c_str(), O_RDONLY | O_NONBLOCK, 0,
                                           write         ? SafeDirectory::REGULAR_FILE
                                           : throughLink ? SafeDirectory::READ_FILE
                                                         : SafeDirectory::READ_AT_NAME,
                                           why);
    if (fd < 0) {
        if (status)
            *status = errno;   // a system error, as netCDF gives one
        return nullptr;
    }
    char opened[64];
    std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", fd);
    const char* name = access(opened, F_OK) == 0 ? opened : path.c_str();
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // No header that breaks the format's rules reaches netCDF, which
    // trusts it (its record count, its names' lengths).
    ClassicHeader own;
    ClassicHeader& header = checked ? *checked : own;
    const int result = header.read(fd);
    if (result != ClassicHeader::GOOD) {
        if (status)
            *status = result > 0 ? result : NC_ENOTNC;
        errno = result > 0 ? result : 0;
        return nullptr;
    }
    // netCDF opens its own descriptor of the file, the lowest free one:
    // known, it can be taken from netCDF when the file must get nothing
    // more (discardFile).
    int lowest = -1;
    struct stat target;
    if (write && fstat(fd, &target) == 0) {
        lowest = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lowest >= 0)
            close(lowest);
    }
    try {
        // A file opened for writing gets netCDF's smallest buffer: see
        // WRITE_BUFFER_BYTES.
        size_t buffer = WRITE_BUFFER_BYTES;
        file = write ? new NcFile(name, NcFile::Write, &buffer)
                     : new NcFile(name, NcFile::ReadOnly);
    } catch (...) {
        ++memoryFailed;
        if (status)
            *status = NC_ENOMEM;
        return nullptr;
    }
    if (!file->is_valid()) {
        const int failed = errno;
        delete file;
        if (status) {
            // The C++ file object keeps no reason for a failed open: the C
            // open, tried again, gives it (the system's error for a system
            // failure).  A file the second open reads whole holds a netCDF
            // file: the first failed for a reason of the system (a read
            // error), which errno kept.
            int ncid = -1;
            *status = nc_open(name, write ? NC_WRITE : NC_NOWRITE, &ncid);
            if (*status == NC_NOERR) {
                nc_close(ncid);
                *status = failed > 0 && failed != ENOENT ? failed : EIO;
            }
        }
        return nullptr;
    }
    // netCDF gives a closed file's id to the next file it opens.
    forgetFailure(file->id());
    if (lowest >= 0 && writesTo(lowest, target))
        writeDescriptors()[file->id()] = WriteDescriptor{lowest, target.st_dev, target.st_ino};
    else
        writeDescriptors().erase(file->id());
    return file;
}

void NetcdfIo::deleteFile(NcFile* file)
{
    if (!file)
        return;
    quietErrors();
    NcError silent(NcError::silent_nonfatal);
    if (file->is_valid()) {
        forgetFailure(file->id());
        writeDescriptors().erase(file->id());
    }
    delete file;
}

bool NetcdfIo::moveWrites(int ncid, int fd, int* before)
{
    const auto found = writeDescriptors().find(ncid);
    struct stat st, to;
    if (found == writeDescriptors().end() || fstat(fd, &to) != 0)
        return false;
    WriteDescriptor& held = found->second;
    st.st_dev = held.device;
    st.st_ino = held.inode;
    // netCDF's own descriptor becomes one on the new file (dup2 replaces it
    // at once), at the offset netCDF left it at: netCDF keeps the offset
    // and moves it only where it differs from the one it needs.
    if (!writesTo(held.fd, st))
        return false;
    const off_t at = lseek(held.fd, 0, SEEK_CUR);
    const int kept = before ? fcntl(held.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (at < 0 || (before && kept < 0) ||
        (lseek(fd, at, SEEK_SET) != at && S_ISREG(to.st_mode)) || dup2(fd, held.fd) != held.fd) {
        if (kept >= 0)
            close(kept);
        return false;
    }
    if (before)
        *before = kept;
    held.device = to.st_dev;
    held.inode = to.st_ino;
    return true;
}

bool NetcdfIo::discardFile(NcFile* file)
{
    if (!isValid(file)) {
        deleteFile(file);
        return true;
    }
    // The descriptor netCDF writes through is made one on /dev/null: what
    // it writes as it closes goes nowhere.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool taken = null >= 0 && moveWrites(fileId(file), null);
    if (null >= 0)
        close(null);
    // One whose descriptor is not known is never closed: closing it would
    // write.
    if (!taken)
        return false;
    deleteFile(file);
    return true;
}

int NetcdfIo::fileId(const NcFile* file)
{
    if (!isValid(file))
        return -1;
    NcError silent(NcError::silent_nonfatal);
    return file->id();
}

bool NetcdfIo::isValid(const NcFile* file)
{
    if (!file)
        return false;
    NcError silent(NcError::silent_nonfatal);
    return file->is_valid();
}

NetcdfIo::NetcdfIo(int ncid) : _ncid(ncid) { quietErrors(); }

bool NetcdfIo::inquire(int& nDims, int& nVars, int& nAtts, int& recordDim) const
{
    return ncinquire(_ncid, &nDims, &nVars, &nAtts, &recordDim) != -1;
}

int NetcdfIo::varId(const char* name) const
{
    int id = ncvarid(_ncid, name);
    return id < 0 ? -1 : id;
}

int NetcdfIo::dimId(const char* name) const
{
    int id = ncdimid(_ncid, name);
    return id < 0 ? -1 : id;
}

long NetcdfIo::dimLength(int dimId) const
{
    if (dimId < 0)
        return -1;
    long length = 0;
    if (ncdiminq(_ncid, dimId, nullptr, &length) == -1 || length < 0)
        return -1;
    return length;
}

bool NetcdfIo::varInfo(int var, VarInfo& info) const
{
    if (var < 0)
        return false;
    char name[NC_MAX_NAME + 1];
    name[0] = '\0';
    if (ncvarinq(_ncid, var, name, &info.type, &info.nDims, info.dims, &info.nAtts) == -1)
        return false;
    info.name = name;
    return true;
}

nc_type NetcdfIo::varType(int var) const
{
    nc_type type = NC_NAT;
    if (var < 0 || nc_inq_vartype(_ncid, var, &type) != NC_NOERR)
        return NC_NAT;
    return type;
}

bool NetcdfIo::cutRecordCount(const TextString& path, long records, std::string& why)
{
    const int fd = SafeDirectory::openFile(path.c_str(), O_RDWR | O_NONBLOCK, 0,
                                           SafeDirectory::REGULAR_FILE, why);
    if (fd < 0)
        return false;
    int width = 0;
    unsigned long long held = 0;
    bool ok = readRecordCount(fd, width, held, why);
    // All ones: a file being streamed, with no count of its own.
    if (ok && (records < 0 || held < static_cast<unsigned long long>(records) ||
               (width == 4 && held == 0xFFFFFFFFull))) {
        why = "its header counts " + std::to_string(held) + " records";
        ok = false;
    }
    ok = ok && writeRecordCount(fd, width, static_cast<unsigned long long>(records), why);
    if (close(fd) != 0 && ok) {
        why = std::string("its header could not be written: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool NetcdfIo::putBack(int fd, const std::vector<Overwritten>& values, const std::string& bytes,
                       long records, long long size, std::string& why)
{
    ClassicHeader header;
    const bool placed = header.read(fd) == ClassicHeader::GOOD;
    bool ok = true;
    const auto failed = [&](const std::string& what) {
        if (ok)
            why = what;
        ok = false;
    };
    for (auto v = values.rbegin(); v != values.rend(); ++v) {
        if (!placed || v->var < 0 || static_cast<size_t>(v->var) >= header.variables().size()) {
            failed("its header could not be read");
            continue;
        }
        const uint64_t at = header.variables()[static_cast<size_t>(v->var)].begin +
                            static_cast<uint64_t>(v->index) * static_cast<uint64_t>(v->width);
        if (v->at + v->length > bytes.size() ||
            pwrite(fd, bytes.data() + v->at, v->length, static_cast<off_t>(at)) !=
                static_cast<ssize_t>(v->length))
            failed(std::string("it could not be written: ") + std::strerror(errno));
    }
    int width = 0;
    unsigned long long held = 0;
    std::string counted;
    if (!readRecordCount(fd, width, held, counted) ||
        (held != static_cast<unsigned long long>(records) &&
         !writeRecordCount(fd, width, static_cast<unsigned long long>(records), counted)))
        failed(counted);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        failed(std::string("it could not be shortened: ") + std::strerror(errno));
    return ok;
}

bool NetcdfIo::shortenToCount(const TextString& path, std::string& why)
{
    const int fd = SafeDirectory::openFile(path.c_str(), O_RDWR | O_NONBLOCK, 0,
                                           SafeDirectory::REGULAR_FILE, why);
    if (fd < 0)
        return false;
    // Only ever shortened, and only when the header holds to the format.
    ClassicHeader header;
    struct stat st;
    bool ok = true;
    if (header.read(fd) == ClassicHeader::GOOD && fstat(fd, &st) == 0 &&
        header.dataEnd() < static_cast<uint64_t>(st.st_size) &&
        ftruncate(fd, static_cast<off_t>(header.dataEnd())) != 0) {
        why = std::string("it could not be shortened: ") + std::strerror(errno);
        ok = false;
    }
    close(fd);
    return ok;
}

int NetcdfIo::checkHeader(const TextString& path, std::string& why, bool throughLink)
{
    const int fd = SafeDirectory::openFile(
        path.c_str(), O_RDONLY | O_NONBLOCK, 0,
        throughLink ? SafeDirectory::READ_FILE : SafeDirectory::READ_AT_NAME, why);
    if (fd < 0)
        return errno > 0 ? errno : EIO;
    ClassicHeader header;
    const int checked = header.read(fd);
    close(fd);
    if (checked < 0)
        why = header.hasMagic() ? header.reason() : nc_strerror(NC_ENOTNC);
    return checked;
}

long NetcdfIo::recordCount() const
{
    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    if (!inquire(nDims, nVars, nAtts, recordDim) || recordDim < 0)
        return -1;
    return dimLength(recordDim);
}

bool NetcdfIo::hasGlobalAttribute(const char* name) const
{
    nc_type type;
    int length = 0;
    return ncattinq(_ncid, NC_GLOBAL, name, &type, &length) != -1;
}

bool NetcdfIo::intAttribute(const char* name, int& value) const
{
    nc_type type;
    int length = 0;
    if (ncattinq(_ncid, NC_GLOBAL, name, &type, &length) == -1 || type != NC_INT || length != 1)
        return false;
    int read = 0;
    if (ncattget(_ncid, NC_GLOBAL, name, &read) == -1)
        return false;
    value = read;
    return true;
}

int NetcdfIo::textAttribute(const char* name, int maxLength, TextString& value) const
{
    nc_type type;
    int length = 0;
    if (ncattinq(_ncid, NC_GLOBAL, name, &type, &length) == -1 || type != NC_CHAR || length < 1 ||
        length > maxLength)
        return 1;
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    if (ncattget(_ncid, NC_GLOBAL, name, text.data()) == -1)
        return 2;
    text[static_cast<size_t>(length)] = '\0';
    value = text.data();
    return 0;
}

bool NetcdfIo::varTextAttribute(int var, const char* name, TextString& value) const
{
    nc_type type = NC_NAT;
    size_t length = 0;
    if (var < 0 || nc_inq_att(_ncid, var, name, &type, &length) != NC_NOERR || type != NC_CHAR)
        return false;
    std::vector<char> text(length + 1, '\0');
    if (length > 0 && nc_get_att_text(_ncid, var, name, text.data()) != NC_NOERR)
        return false;
    value = text.data();
    return true;
}

bool NetcdfIo::fits(int var, nc_type type, int rank) const
{
    if (var < 0 || rank < 0 || rank > NcPos::MAX_RANK)
        return false;
    nc_type actual = NC_NAT;
    int nDims = -1;
    if (nc_inq_vartype(_ncid, var, &actual) != NC_NOERR ||
        nc_inq_varndims(_ncid, var, &nDims) != NC_NOERR)
        return false;
    return actual == type && nDims == rank;
}

template <class T>
bool NetcdfIo::get1(int var, const NcPos& index, T& value) const
{
    if (!fits(var, NcTypeOf<T>::value, index.rank))
        return false;
    return noted(ncvarget1(_ncid, var, index.v, &value) != -1);
}

template <class T>
bool NetcdfIo::put1(int var, const NcPos& index, const T& value) const
{
    if (!fits(var, NcTypeOf<T>::value, index.rank))
        return false;
    return noted(ncvarput1(_ncid, var, index.v, &value) != -1);
}

template <class T>
bool NetcdfIo::get(int var, const NcPos& start, const NcPos& count, T* values) const
{
    if (start.rank != count.rank || !fits(var, NcTypeOf<T>::value, start.rank))
        return false;
    return noted(ncvarget(_ncid, var, start.v, count.v, values) != -1);
}

template <class T>
bool NetcdfIo::put(int var, const NcPos& start, const NcPos& count, const T* values) const
{
    if (start.rank != count.rank || !fits(var, NcTypeOf<T>::value, start.rank))
        return false;
    return noted(ncvarput(_ncid, var, start.v, count.v, values) != -1);
}

namespace {

// One element of a numeric variable read in its own type T, as a double.
template <class T>
bool getAsDouble(const NetcdfIo& io, int var, const NcPos& index, double& value)
{
    T x;
    if (!io.get1(var, index, x))
        return false;
    value = static_cast<double>(x);
    return true;
}

} // namespace

bool NetcdfIo::get1Number(int var, const NcPos& index, double& value) const
{
    switch (varType(var)) {
    case NC_BYTE:
        return getAsDouble<signed char>(*this, var, index, value);
    case NC_SHORT:
        return getAsDouble<short>(*this, var, index, value);
    case NC_INT:
        return getAsDouble<int>(*this, var, index, value);
    case NC_FLOAT:
        return getAsDouble<float>(*this, var, index, value);
    case NC_DOUBLE:
        return get1(var, index, value);
    default:
        return false;
    }
}

bool NetcdfIo::put1Number(int var, const NcPos& index, double value) const
{
    switch (varType(var)) {
    case NC_BYTE:
        return put1(var, index, truncated<signed char>(value, -128.0, 127.0));
    case NC_SHORT:
        return put1(var, index, truncated<short>(value, -32768.0, 32767.0));
    case NC_INT:
        return put1(var, index, truncated<int>(value, -2147483648.0, 2147483647.0));
    case NC_FLOAT:
        return put1(var, index, static_cast<float>(value));
    case NC_DOUBLE:
        return put1(var, index, value);
    default:
        return false;
    }
}

bool NetcdfIo::sync() const
{
    // A sync after a failed write would count what may not be in the file.
    return noted(ncsync(_ncid) != -1) && writeFailure(_ncid).empty();
}

int NetcdfIo::setFillMode(bool noFill) const
{
    int previous = 0;
    // Back to fill mode netCDF writes out what it held first: a failure
    // there keeps the file in "no fill" too.
    return notedStatus(nc_set_fill(_ncid, noFill ? NC_NOFILL : NC_FILL, &previous));
}

void NetcdfIo::clearError() { ncerr = NC_NOERR; }

std::string NetcdfIo::writeFailure(int ncid)
{
    const auto found = writeFailures().find(ncid);
    return found == writeFailures().end() ? std::string() : found->second;
}

void NetcdfIo::forgetFailure(int ncid) { writeFailures().erase(ncid); }

std::string NetcdfIo::failureText(int ncid)
{
    const std::string failure = writeFailure(ncid);
    return failure.empty() ? lastErrorText() : failure;
}

int NetcdfIo::notedStatus(int status) const
{
    if (status == NC_ENOMEM || status == ENOMEM)
        ++memoryFailed;
    // A netCDF-4 API call gives the errno of a system failure as its status.
    if (status > 0)
        writeFailures().emplace(_ncid, std::strerror(status));
    return status;
}

bool NetcdfIo::noted(bool ok) const
{
    if (!ok && (ncerr == NC_ENOMEM || systemError() == ENOMEM))
        ++memoryFailed;
    // A version-2 call that failed for a reason of the system leaves
    // NC_SYSERR (its cause in errno, which later calls may change).
    if (!ok && (ncerr > 0 || ncerr == NC_SYSERR))
        writeFailures().emplace(_ncid, lastErrorText());
    return ok;
}

unsigned NetcdfIo::memoryFailures() { return memoryFailed; }

int NetcdfIo::writeDescriptor(int ncid)
{
    const auto found = writeDescriptors().find(ncid);
    return found == writeDescriptors().end() ? -1 : found->second.fd;
}

int NetcdfIo::systemError()
{
    return ncerr > 0 ? ncerr : ncerr == NC_SYSERR ? errno : 0;
}

const char* NetcdfIo::lastErrorText()
{
    // A failed system call is NC_SYSERR there, its cause in errno.
    return ncerr == NC_SYSERR ? std::strerror(errno) : nc_strerror(ncerr);
}

template <class Use>
bool NetcdfIo::eachRecordVariable(Use use) const
{
    int nVars = 0, recordDim = -1;
    if (nc_inq_nvars(_ncid, &nVars) != NC_NOERR ||
        nc_inq_unlimdim(_ncid, &recordDim) != NC_NOERR || recordDim < 0)
        return false;
    for (int var = 0; var < nVars; ++var) {
        int nDims = 0;
        int dims[NC_MAX_VAR_DIMS];
        if (nc_inq_var(_ncid, var, nullptr, nullptr, &nDims, dims, nullptr) != NC_NOERR)
            return false;
        if (nDims > 0 && dims[0] == recordDim && !use(var))
            return false;
    }
    return true;
}

bool NetcdfIo::recordSlab(int var, long record, RecordSlab& slab) const
{
    int recordDim = -1;
    nc_type type = NC_NAT;
    int nDims = 0;
    int dims[NC_MAX_VAR_DIMS];
    if (record < 0 || nc_inq_unlimdim(_ncid, &recordDim) != NC_NOERR || recordDim < 0 ||
        nc_inq_var(_ncid, var, nullptr, &type, &nDims, dims, nullptr) != NC_NOERR ||
        nDims == 0 || dims[0] != recordDim)
        return false;
    slab.start[0] = static_cast<size_t>(record);
    slab.count[0] = 1;
    slab.values = 1;
    for (int d = 1; d < nDims; ++d) {
        slab.start[d] = 0;
        if (nc_inq_dimlen(_ncid, dims[d], &slab.count[d]) != NC_NOERR)
            return false;
        slab.values *= slab.count[d];
    }
    // Classic types are 1 to 8 bytes wide.
    slab.width = 0;
    return nc_inq_type(_ncid, type, nullptr, &slab.width) == NC_NOERR && slab.width >= 1 &&
           slab.width <= 8;
}

bool NetcdfIo::fillRecord(long record) const
{
    return record >= 0 && eachRecordVariable([&](int var) { return fillVariable(var, record); });
}

bool NetcdfIo::fillVariable(int var, long record) const
{
    RecordSlab slab;
    unsigned char fill[8];
    int noFill = 0;
    if (!recordSlab(var, record, slab) || nc_inq_var_fill(_ncid, var, &noFill, fill) != NC_NOERR)
        return false;
    if (slab.values == 0)
        return true;
    std::vector<unsigned char> row(slab.values * slab.width);
    for (size_t i = 0; i < slab.values; ++i)
        std::memcpy(&row[i * slab.width], fill, slab.width);
    return notedStatus(nc_put_vara(_ncid, var, slab.start, slab.count, row.data())) == NC_NOERR;
}

bool NetcdfIo::recordValues(long record, std::string& values) const
{
    values.clear();
    return record >= 0 && eachRecordVariable([&](int var) {
               RecordSlab slab;
               if (!recordSlab(var, record, slab))
                   return false;
               const size_t at = values.size();
               values.resize(at + slab.values * slab.width);
               return slab.values == 0 ||
                      nc_get_vara(_ncid, var, slab.start, slab.count, &values[at]) == NC_NOERR;
           });
}

bool NetcdfIo::fillValue(int var, double& value) const
{
    union {
        signed char b;
        short s;
        int i;
        float f;
        double d;
    } fill;
    int noFill = 0;
    if (nc_inq_var_fill(_ncid, var, &noFill, &fill) != NC_NOERR)
        return false;
    switch (varType(var)) {
    case NC_BYTE:
        value = fill.b;
        return true;
    case NC_SHORT:
        value = fill.s;
        return true;
    case NC_INT:
        value = fill.i;
        return true;
    case NC_FLOAT:
        value = fill.f;
        return true;
    case NC_DOUBLE:
        value = fill.d;
        return true;
    default:
        return false;
    }
}

template bool NetcdfIo::get1<char>(int, const NcPos&, char&) const;
template bool NetcdfIo::get1<signed char>(int, const NcPos&, signed char&) const;
template bool NetcdfIo::get1<short>(int, const NcPos&, short&) const;
template bool NetcdfIo::get1<int>(int, const NcPos&, int&) const;
template bool NetcdfIo::get1<float>(int, const NcPos&, float&) const;
template bool NetcdfIo::get1<double>(int, const NcPos&, double&) const;
template bool NetcdfIo::put1<char>(int, const NcPos&, const char&) const;
template bool NetcdfIo::put1<signed char>(int, const NcPos&, const signed char&) const;
template bool NetcdfIo::put1<short>(int, const NcPos&, const short&) const;
template bool NetcdfIo::put1<int>(int, const NcPos&, const int&) const;
template bool NetcdfIo::put1<float>(int, const NcPos&, const float&) const;
template bool NetcdfIo::put1<double>(int, const NcPos&, const double&) const;
template bool NetcdfIo::get<char>(int, const NcPos&, const NcPos&, char*) const;
template bool NetcdfIo::get<signed char>(int, const NcPos&, const NcPos&, signed char*) const;
template bool NetcdfIo::get<short>(int, const NcPos&, const NcPos&, short*) const;
template bool NetcdfIo::get<int>(int, const NcPos&, const NcPos&, int*) const;
template bool NetcdfIo::get<float>(int, const NcPos&, const NcPos&, float*) const;
template bool NetcdfIo::get<double>(int, const NcPos&, const NcPos&, double*) const;
template bool NetcdfIo::put<char>(int, const NcPos&, const NcPos&, const char*) const;
template bool NetcdfIo::put<signed char>(int, const NcPos&, const NcPos&, const signed char*) const;
template bool NetcdfIo::put<short>(int, const NcPos&, const NcPos&, const short*) const;
template bool NetcdfIo::put<int>(int, const NcPos&, const NcPos&, const int*) const;
template bool NetcdfIo::put<float>(int, const NcPos&, const NcPos&, const float*) const;
template bool NetcdfIo::put<double>(int, const NcPos&, const NcPos&, const double*) const;
