#include "WholeFile.h"

#include "DescriptorReserve.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>

namespace {

// The files of lines read, by path: who each was at its last reading.
std::map<std::string, WholeFile::Stamp>& lastReads()
{
    static std::map<std::string, WholeFile::Stamp> reads;
    return reads;
}

} // namespace

WholeFile::Stamp WholeFile::stampOf(const struct stat& info)
{
    Stamp s;
    s.present = true;
    s.device = info.st_dev;
    s.inode = info.st_ino;
    s.size = info.st_size;
    s.modified = info.st_mtim.tv_sec;
    s.modifiedNs = info.st_mtim.tv_nsec;
    s.changed = info.st_ctim.tv_sec;
    s.changedNs = info.st_ctim.tv_nsec;
    return s;
}

bool WholeFile::Stamp::operator==(const Stamp& o) const
{
    return present == o.present && device == o.device && inode == o.inode && size == o.size &&
           modified == o.modified && modifiedNs == o.modifiedNs && changed == o.changed &&
           changedNs == o.changedNs;
}

WholeFile::WholeFile(const TextString& path, Kind kind)
    : _error(0), _device(0), _inode(0), _stream(nullptr)
{
    read(path, kind);
    if (kind == LINES && path.length() > 0)
        lastReads()[path.c_str()] = _stamp;
    if (_error != 0)
        std::string().swap(_bytes);
}

void WholeFile::read(const TextString& path, Kind kind)
{
    // Its directories a part at a time, and a link on the way followed
    // only where root or this account laid it, as every file the process
    // reads.  A walk holds two or three descriptors at once: opened in the
    // place of the process's reserve, a table, pattern or station list is
    // read even where the passes hold every other descriptor the limit
    // allows, so that no data type waits for good for its run-time files.
    std::string why;
    const DescriptorReserve::Use reserve;
    const int fd = path.length() > 0 ? SafeDirectory::openFile(path.c_str(), O_RDONLY | O_NONBLOCK,
                                                               0, SafeDirectory::READ_FILE, why)
                                     : -1;
    if (fd < 0) {
        _error = path.length() > 0 ? errno : ENOENT;
        return;
    }
    struct stat info;
    size_t expected = 0;
    const bool known = fstat(fd, &info) == 0;
    if (known) {
        _device = info.st_dev;
        _inode = info.st_ino;
        _stamp = stampOf(info);
        if (S_ISREG(info.st_mode) && info.st_size > 0)
            expected = static_cast<size_t>(info.st_size);
    }
    try {
        // One octet more than the file holds, so that the read after the
        // last finds its end without growing the buffer.
        _bytes.resize(expected + 1);
        size_t got = 0;
        for (;;) {
            if (got == _bytes.size())
                _bytes.resize(_bytes.size() * 2);
            const ssize_t n = ::read(fd, &_bytes[got], _bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                _error = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        _bytes.resize(got);
    } catch (const std::bad_alloc&) {
        _error = ENOMEM;
    }
    // A file of lines is taken as its writer left it: not one changed while
    // it was read, nor one cut inside its last line, nor one emptied to be
    // written again.
    if (kind == LINES && _error == 0 && known && S_ISREG(info.st_mode)) {
        struct stat after;
        if (fstat(fd, &after) != 0 || stampOf(after) != _stamp)
            _error = CHANGED;
        else if (_bytes.empty())
            _error = EMPTY;
        else if (_bytes.back() != '\n')
            _error = NO_LINE_END;
    }
    close(fd);
}

WholeFile::~WholeFile()
{
    if (_stream)
        std::fclose(_stream);
}

bool WholeFile::unreadable(int error)
{
    return error != 0 && error != ENOENT && error != ENOTDIR;
}

std::string WholeFile::reason(int error)
{
    switch (error) {
    case NO_LINE_END:
        return "its last line has no end";
    case CHANGED:
        return "it changed while it was read";
    case NOT_PARSED:
        return "a line of it cannot be parsed";
    case EMPTY:
        return "it is empty";
    default:
        return std::strerror(error);
    }
}

WholeFile::Stamp WholeFile::stampOf(const TextString& path)
{
    struct stat info;
    return path.length() > 0 && stat(path.c_str(), &info) == 0 ? stampOf(info) : Stamp();
}

bool WholeFile::stillUnparsed(int error, const TextString& path, const Stamp& stamp)
{
    return error == NOT_PARSED && stampOf(path) == stamp;
}

WholeFile::Stamp WholeFile::lastStamp(const TextString& path)
{
    const auto found = lastReads().find(path.c_str());
    return found != lastReads().end() ? found->second : Stamp();
}

FILE* WholeFile::stream()
{
    if (!_stream && _error == 0) {
        _stream = fmemopen(const_cast<char*>(_bytes.data()), _bytes.size(), "r");
        if (!_stream) {
            _error = errno != 0 ? errno : ENOMEM;
            std::string().swap(_bytes);
        }
    }
    return _stream;
}

FILE* WholeFile::stream(int* error)
{
    FILE* file = stream();
    if (error)
        *error = _error;
    return file;
}
