/*
 * Low-level file helpers. They loop write, pread and pwrite until every byte is moved, copy a file
 * into a new scratch file flushed to disk, and rename a file the store cannot use aside to a free
 * ".damaged" name in the same directory.
 */
#include "dataFileCalls.h"

#include "SafeDirectory.h"
#include "copyFileBytes.h"
#include "makeScratchFile.h"
#include "renameNoReplace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        // Interrupted calls are retried; a write returning 0 is reported as ENOSPC, so the caller
        // always has an errno.
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = ENOSPC;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool allBytesAt(int fd, char* data, size_t n, long long offset, bool write)
{
    for (size_t done = 0; done < n;) {
        // Each round resumes at the offset plus the bytes already moved.
        const off_t at = static_cast<off_t>(offset + static_cast<long long>(done));
        const ssize_t got = write ? pwrite(fd, data + done, n - done, at)
                                  : pread(fd, data + done, n - done, at);
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 means end of file on a read, and it gives false with errno left as it was.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

int copyToScratch(int dirFd, const std::string& directory, const char* from,
                  const std::string& base, std::string& scratch, std::string& why)
{
    SafeDirectory::Failure failure;
    // scratch holds base until makeScratchFile sets the real name.
    scratch = base;
    const int in = SafeDirectory::openFileAt(dirFd, from, O_RDONLY | O_NONBLOCK, 0,
                                             SafeDirectory::READ_AT_NAME, &failure);
    if (in < 0) {
        why = directory + "/" + from + ": " + SafeDirectory::reasonText(failure);
        errno = failure.error;
        return -1;
    }
    const int out = makeScratchFile(dirFd, directory, base, scratch, why);
    if (out < 0) {
        // errno is saved around close, so the caller sees makeScratchFile's error.
        const int error = errno;
        close(in);
        errno = error;
        return -1;
    }
    int error = copyFileBytes(in, out);
    close(in);
    // fsync runs only after a successful copy; any failure closes the copy and unlinks it.
    if (error == 0 && fsync(out) != 0)
        error = errno;
    if (error != 0) {
        close(out);
        unlinkat(dirFd, scratch.c_str(), 0);
        why = directory + "/" + scratch + ": " + strerror(error);
        errno = error;
        return -1;
    }
    // The descriptor stays open and belongs to the caller.
    return out;
}

int keepDamaged(const std::string& path, std::string& aside)
{
    size_t nameAt = 0;
    SafeDirectory::Failure failure;
    const int dir = SafeDirectory::openParent(path.c_str(), &nameAt, 0, &failure);
    if (dir < 0)
        return failure.error;
    const std::string name = path.substr(nameAt);
    char used[PATH_MAX];
    // The rename stays within one directory; used receives the name chosen, and aside joins it to
    // the directory part of path.
    const int error = renameToFreeNameAt(dir, name.c_str(), dir, (name + ".damaged").c_str(),
                                         used, sizeof used);
    close(dir);
    if (error == 0)
        aside = path.substr(0, nameAt) + used;
    return error;
}
