/*
 * Creates a scratch file at a base name in a directory descriptor, never opening what already lies
 * there. makeScratchFile tries base, then numbered names, each by an exclusive create; on EEXIST,
 * judge reads what lies at the name without following it and decides whether it may be unlinked.
 * whatLies gives that thing in words, and saidBefore keeps the same thing from being logged twice.
 * mayRemoveScratch gives callers the same judgement.
 */
#include "makeScratchFile.h"

#include "LogStream.h"
#include "LogText.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>

namespace {

// What lies at a name, in words.
const char* whatLies(const struct stat& at)
{
    if (S_ISFIFO(at.st_mode))
        return "a FIFO";
    if (S_ISLNK(at.st_mode))
        return "a symbolic link";
    if (S_ISDIR(at.st_mode))
        return "a directory";
    if (S_ISCHR(at.st_mode) || S_ISBLK(at.st_mode))
        return "a device";
    if (S_ISSOCK(at.st_mode))
        return "a socket";
    return at.st_uid == geteuid() ? "a file" : "a file of another user";
}

// The things left at scratch names and said: said once while they lie there.
bool saidBefore(const std::string& path, const struct stat& at)
{
    static std::set<std::tuple<std::string, dev_t, ino_t>> said;
    // Keyed by path, device and inode, so one object at one name is logged once per process, while
    // a new object laid at that name is logged again.
    return !said.insert(std::make_tuple(path, at.st_dev, at.st_ino)).second;
}

// mayRemoveScratch, with the status of what lies there.
bool judge(int dirFd, const char* name, struct stat& at, std::string& what)
{
    struct stat dir;
    what.clear();
    if (fstatat(dirFd, name, &at, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    what = whatLies(at);
    // Directories are never removed; anything else may go when this account owns it, or when fstat
    // of the directory succeeds and others cannot write there.
    return !S_ISDIR(at.st_mode) &&
           (at.st_uid == geteuid() ||
            (fstat(dirFd, &dir) == 0 && !SafeDirectory::othersCanWrite(dir)));
}

} // namespace

bool mayRemoveScratch(int dirFd, const char* name, std::string& what)
{
    struct stat at;
    return judge(dirFd, name, at, what);
}

int makeScratchFile(int dirFd, const std::string& directory, const std::string& base,
                    std::string& name, std::string& why)
{
    for (int n = 0; n < MAX_SCRATCH_NAMES; ++n) {
        // For base "x" the names run x, x.1, x.2 and so on up to x.15.
        name = n == 0 ? base : base + "." + std::to_string(n);
        const std::string path = directory + "/" + name;
        // A name freed and taken again meanwhile is judged again, a few
        // times, before it is passed over.
        for (int round = 0; round < 3; ++round) {
            const int fd = openat(dirFd, name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
                return fd;
            if (errno != EEXIST) {
                // Kept, so that building the message below cannot change the errno the caller
                // sees.
                const int error = errno;
                why = path + ": " + std::strerror(error);
                errno = error;
                return -1;
            }
            std::string what;
            struct stat at;
            const bool removable = judge(dirFd, name.c_str(), at, what);
            if (what.empty())
                continue;   // gone meanwhile
            if (removable && unlinkat(dirFd, name.c_str(), 0) == 0) {
                if (!S_ISREG(at.st_mode) || at.st_uid != geteuid())
                    QEV_LOG(LogStream::PROBLEM, "makeScratchFile")
                        << "The scratch name " << LogText(path) << " held " << what
                        << ", which was removed" << std::endl;
                continue;
            }
            if (!saidBefore(path, at))
                QEV_LOG(LogStream::PROBLEM, "makeScratchFile")
                    << "The scratch name " << LogText(path) << " holds " << what
                    << ", which is left where it is; another name is used" << std::endl;
            // Leaving the rounds moves on to the next numbered name.
            break;
        }
    }
    // name is set back to base for the caller when every name is taken.
    name = base;
    why = directory + "/" + base + ": it and the next " + std::to_string(MAX_SCRATCH_NAMES - 1) +
          " scratch names are taken";
    errno = EEXIST;
    return -1;
}
