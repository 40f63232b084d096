#include "copyFileBytes.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies up to length bytes (to the end of the source for a negative
// length) from where in stands to where out stands: 0, or the errno.
int copyRange(int in, int out, off_t length)
{
    char buffer[8192];
    while (length != 0) {
        const size_t want =
            length > 0 && length < static_cast<off_t>(sizeof buffer) ? static_cast<size_t>(length)
                                                                      : sizeof buffer;
        const ssize_t n = read(in, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            done += w;
        }
        if (length > 0)
            length -= n;
    }
    return 0;
}

} // namespace

int copyFileBytes(int in, int out)
{
    const off_t start = lseek(in, 0, SEEK_CUR);
    const off_t outStart = lseek(out, 0, SEEK_CUR);
    struct stat source;
    // Not a file that can seek (a pipe), or no size to go by: byte by byte.
    if (start < 0 || outStart < 0 || fstat(in, &source) != 0 || !S_ISREG(source.st_mode))
        return copyRange(in, out, -1);
    // The length the source has now is the one copied: what a writer adds
    // meanwhile is the caller's to see.
    const off_t end = source.st_size;
    for (off_t at = start; at < end;) {
        const off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;   // a hole to the end
        if (data < 0) {
            // The file system cannot tell its holes: the rest byte by byte.
            if (lseek(in, at, SEEK_SET) < 0 || lseek(out, outStart + (at - start), SEEK_SET) < 0)
                return errno;
            const int error = copyRange(in, out, end - at);
            if (error != 0)
                return error;
            break;
        }
        if (data >= end)
            break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end)
            hole = end;
        if (lseek(in, data, SEEK_SET) < 0 || lseek(out, outStart + (data - start), SEEK_SET) < 0)
            return errno;
        const int error = copyRange(in, out, hole - data);
        if (error != 0)
            return error;
        at = hole;
    }
    // A hole at the end is made by the length alone.
    if (end > start && ftruncate(out, outStart + (end - start)) != 0)
        return errno;
    return 0;
}
