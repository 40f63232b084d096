#include "WholeFile.h"

#include "DescriptorReserve.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

WholeFile::WholeFile(const TextString& path)
    : _error(0), _device(0), _inode(0), _stream(nullptr)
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
    if (fstat(fd, &info) == 0) {
        _device = info.st_dev;
        _inode = info.st_ino;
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
            const ssize_t n = read(fd, &_bytes[got], _bytes.size() - got);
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
    close(fd);
    if (_error != 0)
        std::string().swap(_bytes);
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

FILE* WholeFile::stream(int* unreadable)
{
    FILE* file = stream();
    if (unreadable)
        *unreadable = this->unreadable() ? _error : 0;
    return file;
}
