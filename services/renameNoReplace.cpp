#include "renameNoReplace.h"

#include "copyFileBytes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Syncs the directory that holds the name to, relative to toDir.
int syncDirectoryOf(int toDir, const char* to)
{
    const char* slash = std::strrchr(to, '/');
    int dir = toDir;
    if (slash || toDir == AT_FDCWD) {
        char path[PATH_MAX];
        const size_t length = slash ? static_cast<size_t>(slash - to) + 1 : 0;
        if (length >= sizeof path)
            return ENAMETOOLONG;
        std::memcpy(path, to, length);
        path[length] = '\0';
        dir = openat(toDir, length > 0 ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return errno;
    }
    const int error = fsync(dir) == 0 ? 0 : errno;
    if (dir != toDir)
        close(dir);
    return error;
}

// The copy of a symbolic link, or of a regular file and its mode and times,
// made at to (never over a file there) and synced with its directory entry;
// then the name from removed while it holds what was copied.
int moveAcrossDevices(int fromDir, const char* from, int toDir, const char* to)
{
    struct stat source;
    if (fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    int error = 0;
    if (S_ISLNK(source.st_mode)) {
        char target[PATH_MAX];
        const ssize_t n = readlinkat(fromDir, from, target, sizeof target - 1);
        if (n < 0)
            return errno;
        target[n] = '\0';
        if (symlinkat(target, toDir, to) != 0)
            return errno;
    } else if (S_ISREG(source.st_mode)) {
        const int in = openat(fromDir, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return errno;
        struct stat opened;
        if (fstat(in, &opened) != 0 || opened.st_dev != source.st_dev ||
            opened.st_ino != source.st_ino) {
            close(in);
            return EAGAIN;   // the name took another file meanwhile
        }
        const int out = openat(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               source.st_mode & 07777);
        if (out < 0) {
            error = errno;
            close(in);
            return error;
        }
        const struct timespec times[2] = {source.st_atim, source.st_mtim};
        error = copyFileBytes(in, out);
        struct stat after;
        if (error == 0 && (fstat(in, &after) != 0 || after.st_size != source.st_size))
            error = EAGAIN;   // written while it was copied
        if (error == 0 && futimens(out, times) != 0)
            error = errno;
        if (error == 0 && fsync(out) != 0)
            error = errno;
        if (close(out) != 0 && error == 0)
            error = errno;
        close(in);
    } else {
        return EXDEV;
    }
    if (error == 0)
        error = syncDirectoryOf(toDir, to);
    // The name goes only while it holds the file copied.
    struct stat now;
    if (error == 0 && fstatat(fromDir, from, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == source.st_dev && now.st_ino == source.st_ino &&
        unlinkat(fromDir, from, 0) != 0 && errno != ENOENT)
        error = errno;
    if (error != 0)
        unlinkat(toDir, to, 0);
    return error;
}

} // namespace

int renameNoReplace(const char* from, const char* to)
{
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to)
{
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EXDEV)
        return moveAcrossDevices(fromDir, from, toDir, to);
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing: a hard link fails on
    // a taken name, and the old name goes only once the new one holds the
    // file.  When the old name cannot go, the new one goes again, so that
    // a move that failed leaves no second name behind (nor one more on
    // each later try).
    if (linkat(fromDir, from, toDir, to, 0) != 0)
        return errno == EXDEV ? moveAcrossDevices(fromDir, from, toDir, to) : errno;
    if (unlinkat(fromDir, from, 0) != 0) {
        const int error = errno;
        unlinkat(toDir, to, 0);
        return error;
    }
    return 0;
}

int renameToFreeNameAt(int fromDir, const char* from, int toDir, const char* to, char* used,
                       size_t usedSize)
{
    if (usedSize == 0)
        return ENAMETOOLONG;
    // Room for the longest suffix, so that every name tried fits.
    const size_t length = std::strlen(to);
    const size_t longestSuffix = 1 + std::strlen("9999");
    static_assert(RENAME_MAX_SUFFIX == 9999, "longestSuffix counts its digits");
    if (length + longestSuffix >= usedSize) {
        const size_t kept = length < usedSize ? length : usedSize - 1;
        std::memcpy(used, to, kept);
        used[kept] = '\0';
        return ENAMETOOLONG;
    }
    size_t nameStart = length;
    while (nameStart > 0 && to[nameStart - 1] != '/')
        --nameStart;
    const size_t nameLength = length - nameStart;

    int error = EEXIST;
    for (int suffix = 0; error == EEXIST && suffix <= RENAME_MAX_SUFFIX; ++suffix) {
        // "." + suffix, built by hand: no stdio on a signal's path.
        char text[8];
        size_t textLength = 0;
        if (suffix > 0) {
            char digits[8];
            int count = 0;
            for (int rest = suffix; rest > 0; rest /= 10)
                digits[count++] = static_cast<char>('0' + rest % 10);
            text[textLength++] = '.';
            while (count > 0)
                text[textLength++] = digits[--count];
        }
        // A name that cannot take its suffix within the longest file name
        // loses characters from its start: its end, which tells one
        // bulletin from another of the same kind, stays.
        const size_t wanted = nameLength + textLength;
        const size_t over = wanted > NAME_MAX ? wanted - NAME_MAX : 0;
        const size_t dropped = over < nameLength ? over : nameLength;
        char* end = used + nameStart;
        std::memcpy(used, to, nameStart);
        std::memcpy(end, to + nameStart + dropped, nameLength - dropped);
        end += nameLength - dropped;
        std::memcpy(end, text, textLength);
        end[textLength] = '\0';
        error = renameNoReplaceAt(fromDir, from, toDir, used);
    }
    return error;
}
