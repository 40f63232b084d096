// The calls defined here replace the system's own: no inline wrapper of
// theirs may be in the way.
#undef _FORTIFY_SOURCE

#include "IoFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Replaces this process's openat, open64, read, write, pwrite, fsync and fdatasync with versions
// that may fail a call by a rule before passing it on to the next definition, found through dlsym.
// The rules, the watched suffix, the noted pages, the failure count and the write hook live in one
// State. The armed flag lets calls go straight through until fail, watch or afterWrite sets it;
// clear unsets it. The kill counter is separate: killAt starts it, and clear leaves it alone.
// Writes to a watched file record the pages they cover, and crashState uses those pages.
struct Rule {
    IoFaults::Call call;
    std::string suffix;
    int error;
    int count;
    int skip;
};

struct State {
    std::vector<Rule> rules;
    std::string watched;
    std::set<long long> pages;
    int failed = 0;
    std::function<void(const std::string&)> afterWrite;
    bool hooked = false;   // the hook runs
};

State& state()
{
    // Never deleted, so it outlives static destructors and still serves calls made while the
    // process exits.
    static State* s = new State();
    return *s;
}

// Whether anything is to be checked: the calls pass at once otherwise.
bool armed = false;

// The calls counted since killAt, and the one to be killed at.
int counted = -1;
int killedAt = 0;

void count()
{
    // counted stays -1 until killAt, so nothing is counted before then; killAt(3) kills the
    // process during the third counted call, before that call reaches the system.
    if (counted >= 0 && ++counted == killedAt)
        kill(getpid(), SIGKILL);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The path of an open descriptor; errno as it was.
std::string pathOf(int fd)
{
    // readlink may set errno, and callers of the wrapped calls must see only the errno of their
    // own call.
    const int saved = errno;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating NUL, so n bounds the string; on failure the path is empty and
    // only an empty suffix matches it.
    const ssize_t n = readlink(link, target, sizeof target);
    errno = saved;
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The error a rule gives this call, 0 when it passes.
int ruling(IoFaults::Call call, const std::string& path)
{
    // Rules are tried in the order they were added. A matching rule that is still skipping uses up
    // one skip and lets later rules judge the same call. With fail(WRITE, "x", EIO, 2, 1), the
    // first write passes and the next two fail. After that the count is 0 and writes pass again. A
    // count of -1 is never decremented, so that rule fails every call.
    for (Rule& r : state().rules) {
        if (r.call != call || !endsWith(path, r.suffix))
            continue;
        if (r.skip > 0) {
            --r.skip;
            continue;
        }
        if (r.count == 0)
            continue;
        if (r.count > 0)
            --r.count;
        ++state().failed;
        return r.error;
    }
    return 0;
}

int rulingFd(IoFaults::Call call, int fd)
{
    return armed ? ruling(call, pathOf(fd)) : 0;
}

// Runs the hook after a write of n bytes to fd.
void wrote(int fd, ssize_t n)
{
    State& s = state();
    // hooked stops the hook's own writes from running the hook again.
    if (!armed || n <= 0 || !s.afterWrite || s.hooked)
        return;
    const int saved = errno;
    s.hooked = true;
    s.afterWrite(pathOf(fd));
    s.hooked = false;
    errno = saved;
}

void noteWrite(int fd, long long offset, size_t n)
{
    if (!armed || state().watched.empty() || n == 0 || !endsWith(pathOf(fd), state().watched))
        return;
    // This covers every page from the first byte to the last: offset 4000 with 200 bytes spans
    // bytes 4000..4199, so pages 0 and 1.
    for (long long p = offset / IoFaults::PAGE; p <= (offset + static_cast<long long>(n) - 1) /
                                                         IoFaults::PAGE;
         ++p)
        state().pages.insert(p);
}

template <class F>
F real(const char* name)
{
    // RTLD_NEXT skips this executable's definitions, so the system's call is found rather than
    // these wrappers.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace IoFaults {

void fail(Call call, const std::string& suffix, int error, int count, int skip)
{
    state().rules.push_back(Rule{call, suffix, error, count, skip});
    armed = true;
}

void clear()
{
    state().rules.clear();
    state().watched.clear();
    state().pages.clear();
    state().failed = 0;
    state().afterWrite = nullptr;
    armed = false;
}

int failed() { return state().failed; }

void watch(const std::string& suffix)
{
    state().watched = suffix;
    state().pages.clear();
    armed = true;
}

std::set<long long> pagesWritten() { return state().pages; }

void killAt(int call)
{
    counted = 0;
    killedAt = call;
}

int calls() { return counted < 0 ? 0 : counted; }

void afterWrite(const std::function<void(const std::string& path)>& hook)
{
    state().afterWrite = hook;
    armed = true;
}

std::string crashState(const std::string& synced, const std::string& atFailure,
                       const std::string& now, const std::set<long long>& writtenSince)
{
    std::string disk = now;
    // Pads to a full page with zeros, so bytes past the end of a shorter string compare as zeros.
    const auto page = [](const std::string& bytes, size_t at) {
        std::string p = at < bytes.size() ? bytes.substr(at, PAGE) : std::string();
        return p + std::string(PAGE - p.size(), '\0');
    };
    for (size_t at = 0; at < now.size(); at += PAGE) {
        const long long p = static_cast<long long>(at) / PAGE;
        // A page keeps its current bytes if the failure lost nothing there or if it was rewritten
        // since. Otherwise it takes the synced bytes, cut to now's length: with now at 5000 bytes,
        // page 1 replaces only 904 bytes.
        if (page(synced, at) == page(atFailure, at) || writtenSince.count(p))
            continue;
        disk.replace(at, std::min<size_t>(PAGE, now.size() - at), page(synced, at), 0,
                     std::min<size_t>(PAGE, now.size() - at));
    }
    return disk;
}

} // namespace IoFaults

// The calls themselves.
extern "C" {

int openat(int dirFd, const char* path, int flags, ...)
{
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    // The mode argument is present only with these flags, so reading it otherwise would read an
    // argument never passed.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    count();
    if (armed) {
        // A name opened in a directory is judged by its whole path.
        const bool inDirectory = dirFd != AT_FDCWD && path[0] != '/';
        if (const int error = ruling(IoFaults::OPEN, inDirectory ? pathOf(dirFd) + "/" + path
                                                                 : std::string(path))) {
            errno = error;
            return -1;
        }
    }
    return next(dirFd, path, flags, mode);
}

// netCDF's opens (the C library's own pass it by).
int open64(const char* path, int flags, ...)
{
    static auto next = real<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
    va_end(args);
    // Unlike the other calls, open64 is not counted toward killAt.
    const int error = armed ? ruling(IoFaults::OPEN, path) : 0;
    return error != 0 ? (errno = error, -1) : next(path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t n)
{
    static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    count();
    if (const int error = rulingFd(IoFaults::READ, fd)) {
        errno = error;
        return -1;
    }
    return next(fd, buffer, n);
}

ssize_t write(int fd, const void* buffer, size_t n)
{
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    count();
    if (const int error = rulingFd(IoFaults::WRITE, fd)) {
        errno = error;
        return -1;
    }
    if (!armed || state().watched.empty()) {
        const ssize_t written = next(fd, buffer, n);
        wrote(fd, written);
        return written;
    }
    const int saved = errno;
    // The offset is read before the write advances it. On a descriptor that cannot seek it is -1,
    // and no pages are noted.
    const long long offset = lseek(fd, 0, SEEK_CUR);
    errno = saved;
    const ssize_t written = next(fd, buffer, n);
    if (written > 0 && offset >= 0) {
        const int kept = errno;
        // With O_APPEND the data goes to the end whatever the earlier offset, so its start is the
        // new position minus the bytes written.
        noteWrite(fd, (fcntl(fd, F_GETFL) & O_APPEND) ? lseek(fd, 0, SEEK_CUR) - written : offset,
                  static_cast<size_t>(written));
        errno = kept;
    }
    wrote(fd, written);
    return written;
}

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset)
{
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    count();
    if (const int error = rulingFd(IoFaults::WRITE, fd)) {
        errno = error;
        return -1;
    }
    const ssize_t written = next(fd, buffer, n, offset);
    // pwrite leaves the file offset unchanged, so the given offset is where the bytes went.
    if (written > 0)
        noteWrite(fd, offset, static_cast<size_t>(written));
    wrote(fd, written);
    return written;
}

int fsync(int fd)
{
    static auto next = real<int (*)(int)>("fsync");
    count();
    if (const int error = rulingFd(IoFaults::SYNC, fd)) {
        errno = error;
        return -1;
    }
    return next(fd);
}

int fdatasync(int fd)
{
    static auto next = real<int (*)(int)>("fdatasync");
    count();
    if (const int error = rulingFd(IoFaults::SYNC, fd)) {
        errno = error;
        return -1;
    }
    return next(fd);
}

} // extern "C"
