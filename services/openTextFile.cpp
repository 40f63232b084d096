/*
 * Opens a path without blocking, refuses FIFOs and sockets after fstat, and wraps the descriptor
 * in a stdio stream, closing it and keeping the first errno on any failure.
 */
#include "openTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* openTextFile(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        error = EINVAL;
    FILE* file = error == 0 ? fdopen(fd, "r") : nullptr;
    if (!file) {
        if (error == 0)
            error = errno;
        close(fd);
        errno = error;
    }
    return file;
}
