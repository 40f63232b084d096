/*
 * Keeps the reserve in a file-local array on /dev/null, with -1 marking an empty slot; fill
 * retakes only empty slots, and Use's destructor refills them while keeping errno.
 */
#include "DescriptorReserve.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int reserved[DescriptorReserve::SIZE] = {-1, -1};

} // namespace

void DescriptorReserve::fill()
{
    for (int& fd : reserved)
        if (fd < 0)
            fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void DescriptorReserve::release()
{
    for (int& fd : reserved) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

DescriptorReserve::Use::~Use()
{
    const int error = errno;
    fill();
    errno = error;
}
