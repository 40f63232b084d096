#include "renameNoReplace.h"

#include "WholeFile.h"
#include "copyFileBytes.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Scratch names: the prefix, then in hex digits the source's inode, size,
// change time and birth time (nanoseconds; 0 where the file system does not
// tell it) and owner, the process id and a count, joined by ".".  A name of
// an earlier release holds the inode, the process id and the count only.
const char SCRATCH_PREFIX[] = ".qev-move.";
const size_t SCRATCH_PREFIX_LENGTH = sizeof SCRATCH_PREFIX - 1;
const int SCRATCH_FIELDS = 7;
const int EARLIER_SCRATCH_FIELDS = 3;
const size_t SCRATCH_NAME_SIZE = SCRATCH_PREFIX_LENGTH + SCRATCH_FIELDS * 17 + 1;
// Counts tried before a move gives up (EEXIST): names others laid there.
const unsigned SCRATCH_TRIES = 16;
const char HEX_DIGITS[] = "0123456789abcdef";

// Who the source of a move is, as its scratch name tells: enough to know
// it from a file made later at its inode.  fields: how many the name gave.
struct SourceId {
    unsigned long long inode = 0, size = 0, changed = 0, born = 0, owner = 0;
    int fields = SCRATCH_FIELDS;
};

unsigned long long nanoseconds(long long seconds, long long nanos)
{
    return static_cast<unsigned long long>(seconds) * 1000000000ULL +
           static_cast<unsigned long long>(nanos);
}

// The identity of the open file fd whose status is info.
SourceId sourceIdOf(int fd, const struct stat& info)
{
    SourceId id;
    id.inode = info.st_ino;
    id.size = static_cast<unsigned long long>(info.st_size);
    id.changed = nanoseconds(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    id.owner = info.st_uid;
    struct statx born;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &born) == 0 && (born.stx_mask & STATX_BTIME))
        id.born = nanoseconds(born.stx_btime.tv_sec, born.stx_btime.tv_nsec);
    return id;
}

char* putHex(char* text, unsigned long long value)
{
    char digits[16];
    int count = 0;
    do {
        digits[count++] = HEX_DIGITS[value & 15];
        value >>= 4;
    } while (value != 0);
    while (count > 0)
        *text++ = digits[--count];
    return text;
}

// name: room for SCRATCH_NAME_SIZE bytes.
void scratchName(char* name, const SourceId& source, unsigned count)
{
    std::memcpy(name, SCRATCH_PREFIX, SCRATCH_PREFIX_LENGTH);
    const unsigned long long fields[SCRATCH_FIELDS] = {
        source.inode, source.size, source.changed, source.born, source.owner,
        static_cast<unsigned long long>(getpid()), count};
    char* end = name + SCRATCH_PREFIX_LENGTH;
    for (int field = 0; field < SCRATCH_FIELDS; ++field) {
        end = putHex(end, fields[field]);
        *end++ = field + 1 < SCRATCH_FIELDS ? '.' : '\0';
    }
}

// Whether name is a scratch name, of this release or an earlier one; the
// source it names.
bool readScratchName(const char* name, SourceId& source)
{
    if (std::strncmp(name, SCRATCH_PREFIX, SCRATCH_PREFIX_LENGTH) != 0)
        return false;
    unsigned long long fields[SCRATCH_FIELDS];
    int count = 0;
    for (const char* at = name + SCRATCH_PREFIX_LENGTH;; ++at) {
        unsigned long long value = 0;
        int digits = 0;
        for (const char* d; *at && (d = std::strchr(HEX_DIGITS, *at)) != nullptr; ++at, ++digits)
            value = value * 16 + static_cast<unsigned long long>(d - HEX_DIGITS);
        if (digits == 0 || digits > 16 || count == SCRATCH_FIELDS || (*at && *at != '.'))
            return false;
        fields[count++] = value;
        if (!*at)
            break;
    }
    if (count != SCRATCH_FIELDS && count != EARLIER_SCRATCH_FIELDS)
        return false;
    source = SourceId();
    source.fields = count;
    source.inode = fields[0];
    if (count == EARLIER_SCRATCH_FIELDS)
        return true;
    source.size = fields[1];
    source.changed = fields[2];
    source.born = fields[3];
    source.owner = fields[4];
    return true;
}

// The directory that holds the name path, relative to dir: dir itself when
// path has no "/" and dir is a descriptor, else that directory opened
// (-1 and errno on failure); name: path's last component.
int openDirectoryOf(int dir, const char* path, const char*& name)
{
    const char* slash = std::strrchr(path, '/');
    name = slash ? slash + 1 : path;
    if (!slash && dir != AT_FDCWD)
        return dir;
    char part[PATH_MAX];
    const size_t length = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (length >= sizeof part) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(part, path, length);
    part[length] = '\0';
    return openat(dir, length > 0 ? part : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Syncs the directory that holds the name path, relative to dir.
int syncDirectoryOf(int dir, const char* path)
{
    const char* name = nullptr;
    const int opened = openDirectoryOf(dir, path, name);
    if (opened < 0)
        return errno;
    const int error = fsync(opened) == 0 ? 0 : errno;
    if (opened != dir)
        close(opened);
    return error;
}

// to with the suffix "." + suffix (none for 0) into used; the last
// component (nameLength bytes from nameStart) gives up characters at its
// start where it would pass NAME_MAX.
void nameWithSuffix(const char* to, size_t nameStart, size_t nameLength, int suffix, char* used)
{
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
    // loses characters from its start: its end, which tells one bulletin
    // from another of the same kind, stays.
    const size_t wanted = nameLength + textLength;
    const size_t over = wanted > NAME_MAX ? wanted - NAME_MAX : 0;
    const size_t dropped = over < nameLength ? over : nameLength;
    char* end = used + nameStart;
    std::memcpy(used, to, nameStart);
    std::memcpy(end, to + nameStart + dropped, nameLength - dropped);
    end += nameLength - dropped;
    std::memcpy(end, text, textLength);
    end[textLength] = '\0';
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether b is the file a, unchanged: a write in place changes its size or
// modification time, and its change time, which no writer can set back.
bool unchanged(const struct stat& a, const struct stat& b)
{
    return WholeFile::stampOf(a) == WholeFile::stampOf(b);
}

// Gives the copy (out, or the name at in dir when out is -1: a symbolic
// link) the source's owner and group where the process may (as root; else
// the group, when it is one of the process's), then the source's mode, since
// a change of owner drops the set-id bits.  A set-id bit goes only with the
// owner or group the source has: one the copy could not take drops it.
// Failures leave the copy the process's own, without set-id bits.
void giveOwnerAndMode(int out, int dir, const char* name, const struct stat& source)
{
    const auto chown = [&](uid_t owner, gid_t group) {
        return out >= 0 ? fchown(out, owner, group)
                        : fchownat(dir, name, owner, group, AT_SYMLINK_NOFOLLOW);
    };
    if (chown(source.st_uid, source.st_gid) != 0)
        chown(static_cast<uid_t>(-1), source.st_gid);
    struct stat copy;
    if (out < 0 || fstat(out, &copy) != 0)
        return;
    mode_t mode = source.st_mode & 07777;
    if (copy.st_uid != source.st_uid)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (copy.st_gid != source.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID);
    fchmod(out, mode);
}

// Where the move puts the file: the directory of the target (dir), the
// target as given, and the names tried in used, suffixes 0 to maxSuffix.
struct Target {
    int dir;
    const char* to;
    size_t nameStart;
    size_t nameLength;
    char* used;
    int maxSuffix;
};

// Makes (make) the file at the first free name of the target: 0, or the
// errno of the last attempt; the name made in placed.
template <class Make>
int placeAtFreeName(const Target& target, Make make, const char*& placed)
{
    int error = EEXIST;
    for (int suffix = 0; error == EEXIST && suffix <= target.maxSuffix; ++suffix) {
        nameWithSuffix(target.to, target.nameStart, target.nameLength, suffix, target.used);
        error = make(target.used + target.nameStart);
    }
    placed = error == 0 ? target.used + target.nameStart : nullptr;
    return error;
}

// The name placed goes, then the scratch name it was linked from (either
// may be null), the directory synced between: no crash leaves the placed
// name without the scratch name that tells settleMovesAcrossDevices it was
// a copy.
void withdrawCopy(int dir, const char* placed, const char* scratch)
{
    if (placed) {
        unlinkat(dir, placed, 0);
        if (scratch)
            fsync(dir);
    }
    if (scratch)
        unlinkat(dir, scratch, 0);
}

// A regular file (source, open as in) copied under a scratch name and
// linked at the target's first free name, both synced; the scratch name
// stays (scratch, or empty when the file system took a rename instead).
// The copy is the process's alone (0600) until it is whole, then takes the
// source's owner, mode and times.
int placeCopy(int in, const struct stat& source, const Target& target, char* scratch,
              const char*& placed)
{
    placed = nullptr;
    const SourceId id = sourceIdOf(in, source);
    int out = -1;
    for (unsigned count = 0; out < 0 && count < SCRATCH_TRIES; ++count) {
        scratchName(scratch, id, count);
        out = openat(target.dir, scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        scratch[0] = '\0';
        return errno;
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    int error = copyFileBytes(in, out);
    struct stat after;
    if (error == 0 && (fstat(in, &after) != 0 || !unchanged(after, source)))
        error = EAGAIN;   // written while it was copied
    if (error == 0)
        giveOwnerAndMode(out, target.dir, nullptr, source);
    if (error == 0 && futimens(out, times) != 0)
        error = errno;
    if (error == 0 && fsync(out) != 0)
        error = errno;
    if (close(out) != 0 && error == 0)
        error = errno;
    // The scratch name is on the disk before another name holds the copy.
    if (error == 0 && fsync(target.dir) != 0)
        error = errno;
    if (error != 0) {
        withdrawCopy(target.dir, nullptr, scratch);
        scratch[0] = '\0';
        return error;
    }
    const int dir = target.dir;
    const auto link = [&](const char* name) {
        return linkat(dir, scratch, dir, name, 0) == 0 ? 0 : errno;
    };
    error = placeAtFreeName(target, link, placed);
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
        // No hard links here: the copy takes its name by a rename.
        error = placeAtFreeName(
            target, [&](const char* name) { return renameNoReplaceAt(dir, scratch, dir, name); },
            placed);
        if (error == 0)
            scratch[0] = '\0';
    }
    if (error == 0 && fsync(target.dir) != 0)
        error = errno;
    if (error != 0) {
        withdrawCopy(target.dir, placed, scratch[0] ? scratch : nullptr);
        placed = nullptr;
        scratch[0] = '\0';
    }
    return error;
}

// A rename across file systems, as the header tells.
int moveAcrossDevices(int fromDir, const char* from, int toDir, const char* to, char* used,
                      int maxSuffix)
{
    struct stat source;
    if (fstatat(fromDir, from, &source, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISLNK(source.st_mode) && !S_ISREG(source.st_mode))
        return EXDEV;
    const char* name = nullptr;
    Target target{openDirectoryOf(toDir, to, name), to, 0, 0, used, maxSuffix};
    if (target.dir < 0)
        return errno;
    target.nameStart = static_cast<size_t>(name - to);
    target.nameLength = std::strlen(name);
    const char* placed = nullptr;
    char scratch[SCRATCH_NAME_SIZE] = "";
    int error = 0;
    if (S_ISLNK(source.st_mode)) {
        char link[PATH_MAX];
        const ssize_t n = readlinkat(fromDir, from, link, sizeof link - 1);
        if (n < 0) {
            error = errno;
        } else {
            link[n] = '\0';
            error = placeAtFreeName(
                target,
                [&](const char* at) { return symlinkat(link, target.dir, at) == 0 ? 0 : errno; },
                placed);
            if (error == 0)
                giveOwnerAndMode(-1, target.dir, placed, source);
            if (error == 0 && fsync(target.dir) != 0)
                error = errno;
            if (error != 0)
                withdrawCopy(target.dir, placed, nullptr);
        }
    } else {
        const int in = openat(fromDir, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (in < 0)
            error = errno;
        else if (fstat(in, &opened) != 0 || !sameFile(opened, source))
            error = EAGAIN;   // the name took another file meanwhile
        else
            error = placeCopy(in, source = opened, target, scratch, placed);
        if (in >= 0)
            close(in);
    }
    // The name goes only while it holds the file copied, unchanged since the
    // copy began; its going is on the disk before the scratch name goes.
    // Where that sync fails, the scratch name stays for
    // settleMovesAcrossDevices.  A name that holds another file by now, or
    // none, keeps it: the copy is all that is left of the file copied.
    struct stat now;
    if (error == 0 && fstatat(fromDir, from, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(now, source)) {
        if (!S_ISLNK(source.st_mode) && !unchanged(now, source)) {
            // Written while it was set aside: it waits for the next pass.
            error = EAGAIN;
            withdrawCopy(target.dir, placed, scratch[0] ? scratch : nullptr);
        } else if (unlinkat(fromDir, from, 0) != 0 && errno != ENOENT) {
            error = errno;
            withdrawCopy(target.dir, placed, scratch[0] ? scratch : nullptr);
        } else if (syncDirectoryOf(fromDir, from) != 0) {
            scratch[0] = '\0';
        }
    }
    if (error == 0 && scratch[0])
        unlinkat(target.dir, scratch, 0);
    if (target.dir != toDir)
        close(target.dir);
    return error;
}

// Same-file-system rename without replacing: EXDEV across file systems.
int renameHere(int fromDir, const char* from, int toDir, const char* to)
{
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing: a hard link fails on
    // a taken name, and the old name goes only once the new one holds the
    // file.  When the old name cannot go, the new one goes again, so that
    // a move that failed leaves no second name behind (nor one more on
    // each later try).
    if (linkat(fromDir, from, toDir, to, 0) != 0)
        return errno;
    if (unlinkat(fromDir, from, 0) != 0) {
        const int error = errno;
        unlinkat(toDir, to, 0);
        return error;
    }
    return 0;
}

// The entries of the directory dir, each given to take (name, inode).
template <class Take>
int listEntries(int dir, Take take)
{
    struct Listing {
        DIR* dir;
        ~Listing()
        {
            if (dir)
                closedir(dir);
        }
    } listing{nullptr};
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    listing.dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing.dir) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        return error;
    }
    errno = 0;
    while (const struct dirent* entry = readdir(listing.dir)) {
        take(entry->d_name, entry->d_ino);
        errno = 0;
    }
    return errno;
}

// Whether the regular files a and b (descriptors) hold the same bytes.
bool sameBytes(int a, int b)
{
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) ||
        !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    std::vector<char> bufferA(65536), bufferB(65536);
    for (off_t at = 0; at < sa.st_size;) {
        const ssize_t n = pread(a, bufferA.data(), bufferA.size(), at);
        if (n <= 0 || pread(b, bufferB.data(), static_cast<size_t>(n), at) != n ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

int openToRead(int dir, const char* name)
{
    return openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Whether fromDir still holds the file the scratch copy copied: the file
// its name gives (its inode, size, and birth time, or change time where the
// file system does not tell the birth; an earlier release's name gives the
// inode alone), with the copy's bytes.  A file made later at the same inode
// is another.
bool sourceStays(int fromDir, const SourceId& id, int toDir, const char* scratch)
{
    std::string source;
    if (listEntries(fromDir, [&](const char* name, ino_t entry) {
            if (entry == id.inode && source.empty())
                source = name;
        }) != 0 ||
        source.empty())
        return false;
    const int a = openToRead(fromDir, source.c_str());
    const int b = a >= 0 ? openToRead(toDir, scratch) : -1;
    struct stat opened;
    bool same = b >= 0 && fstat(a, &opened) == 0 && opened.st_ino == id.inode;
    if (same && id.fields == SCRATCH_FIELDS) {
        const SourceId now = sourceIdOf(a, opened);
        same = now.size == id.size &&
               (now.born != 0 && id.born != 0 ? now.born == id.born : now.changed == id.changed);
    }
    same = same && sameBytes(a, b);
    if (a >= 0)
        close(a);
    if (b >= 0)
        close(b);
    return same;
}

} // namespace

int renameNoReplace(const char* from, const char* to)
{
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to)
{
    const int error = renameHere(fromDir, from, toDir, to);
    if (error != EXDEV)
        return error;
    char used[PATH_MAX];
    if (std::strlen(to) >= sizeof used)
        return ENAMETOOLONG;
    return moveAcrossDevices(fromDir, from, toDir, to, used, 0);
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
        nameWithSuffix(to, nameStart, nameLength, suffix, used);
        error = renameHere(fromDir, from, toDir, used);
    }
    // Across file systems the file is copied once and takes the first free
    // name there.
    if (error == EXDEV)
        error = moveAcrossDevices(fromDir, from, toDir, to, used, RENAME_MAX_SUFFIX);
    return error;
}

int settleMovesAcrossDevices(int fromDir, int toDir, int& removed)
{
    removed = 0;
    try {
        std::vector<std::pair<std::string, SourceId>> scratches;
        int error = listEntries(toDir, [&](const char* name, ino_t) {
            SourceId source;
            if (readScratchName(name, source))
                scratches.emplace_back(name, source);
        });
        for (const auto& scratch : scratches) {
            const char* name = scratch.first.c_str();
            // Only the copies of this account, or of the owner the name
            // gives (a copy takes its source's): another's file of such a
            // name stays.
            struct stat copy;
            const bool owned = fstatat(toDir, name, &copy, AT_SYMLINK_NOFOLLOW) == 0 &&
                               (copy.st_uid == geteuid() ||
                                (scratch.second.fields == SCRATCH_FIELDS &&
                                 copy.st_uid == scratch.second.owner));
            if (!owned || !S_ISREG(copy.st_mode))
                continue;
            if (copy.st_nlink > 1 && sourceStays(fromDir, scratch.second, toDir, name)) {
                // Linked at its target while its source stays: the target
                // name goes, and is gone on the disk before the scratch name
                // goes.
                int failed = listEntries(toDir, [&](const char* other, ino_t inode) {
                    struct stat entry;
                    if (inode == copy.st_ino && std::strcmp(other, name) != 0 &&
                        fstatat(toDir, other, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                        sameFile(entry, copy))
                        unlinkat(toDir, other, 0);
                });
                if (failed == 0 && fsync(toDir) != 0)
                    failed = errno;
                if (failed != 0) {
                    error = error != 0 ? error : failed;
                    continue;
                }
            }
            if (unlinkat(toDir, name, 0) == 0)
                ++removed;
        }
        return error;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
