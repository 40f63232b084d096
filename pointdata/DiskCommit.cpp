#include "DiskCommit.h"

#include "DescriptorReserve.h"
#include "LogStream.h"
#include "LogText.h"
#include "SafeDirectory.h"
#include "dmNotify.h"
#include "isShortage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#define COMMIT_LOG(category) QEV_LOG(LogStream::category, "DiskCommit")

namespace {

struct Noted {
    DiskCommit::Kind kind;
    dev_t device;
    ino_t inode;
    int fd;             // a data file's -1: opened again by its path
    std::string path;
    const void* owner;
    void* pin;          // the mapping that keeps a data file's inode
};

std::vector<Noted>& noted()
{
    static std::vector<Noted> files;
    return files;
}

struct NotedStep {
    const void* owner;
    DiskCommit::Step step;
};

std::vector<NotedStep>& steps()
{
    static std::vector<NotedStep> all;
    return all;
}

std::vector<NotedStep>& reports()
{
    static std::vector<NotedStep> all;
    return all;
}

// Notes an owner's step in a list, replacing its earlier one.
void noteOwned(std::vector<NotedStep>& list, const void* owner, DiskCommit::Step step)
{
    for (NotedStep& s : list) {
        if (s.owner == owner) {
            s.step = std::move(step);
            return;
        }
    }
    list.push_back(NotedStep{owner, std::move(step)});
}

struct Announcement {
    DataAccessKey key;
    DataTime time;
    const char* source;
    std::string detail;
};

std::vector<Announcement>& announcements()
{
    static std::vector<Announcement> all;
    return all;
}

// The noted file of that kind and identity, or null.
Noted* findNoted(DiskCommit::Kind kind, dev_t device, ino_t inode)
{
    for (Noted& file : noted())
        if (file.kind == kind && file.device == device && file.inode == inode)
            return &file;
    return nullptr;
}

struct OwnerHandler {
    const void* owner;
    DiskCommit::FailureHandler handler;
};

std::vector<OwnerHandler>& handlers()
{
    static std::vector<OwnerHandler> all;
    return all;
}

// Tells the owner of a file whose sync failed.
void tellOwner(const void* owner, dev_t device, ino_t inode)
{
    if (!owner)
        return;
    // A copy: the handler may set handlers of its own.
    DiskCommit::FailureHandler handler;
    for (const OwnerHandler& h : handlers())
        if (h.owner == owner)
            handler = h.handler;
    if (handler)
        handler(device, inode);
}

// The first failure since the last commit, for the commit to give, and
// whether every failure since then was a want of descriptors or memory.
std::string& failure()
{
    static std::string why;
    return why;
}

bool shortOnly = false;

unsigned theGeneration = 1;

// Notifications handed to announce since the process began, less those
// withdrawn: the last of them are those not sent yet.
unsigned long theAnnounced = 0;

// Runs a step of the commit; a want of memory in it is noted in short.
template <class F>
bool guarded(F f, bool& memoryShort)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        memoryShort = true;
        return false;
    }
}

// fdatasync for a file, fsync for a directory (its entries are its data).
bool syncNow(DiskCommit::Kind kind, int fd)
{
    int result;
    do {
        result = kind == DiskCommit::DIRECTORY ? fsync(fd) : fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Syncs a noted file through fd (-1: errno says why there is none),
// logging and keeping a failure and telling its owner.
bool syncThrough(const Noted& file, int fd)
{
    const bool ok = fd >= 0 && syncNow(file.kind, fd);
    if (!ok) {
        DiskCommit::noteFailure(file.path, errno);
        tellOwner(file.owner, file.device, file.inode);
    }
    return ok;
}

// A noted data file opened again by its path: the descriptor, or -1 with
// errno set (ESTALE when another file lies at the path now, whose sync
// would not bring the noted one to the disk).
int reopen(const Noted& file)
{
    std::string why;
    const int fd = SafeDirectory::openFile(file.path, O_RDONLY | O_NONBLOCK, 0,
                                           SafeDirectory::READ_AT_NAME, why);
    if (fd < 0)
        return -1;
    struct stat st;
    int error = ESTALE;
    if (fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_dev == file.device && st.st_ino == file.inode)
        return fd;
    close(fd);
    errno = error;
    return -1;
}

// Syncs one noted file: through its descriptor, which stays open, or a
// data file through its path.
bool syncNoted(const Noted& file)
{
    if (file.fd >= 0)
        return syncThrough(file, file.fd);
    // Opened in the place of the process's descriptor reserve, so that a
    // process that holds every other descriptor its limit allows still
    // brings its records to the disk.
    const DescriptorReserve::Use reserve;
    const int fd = reopen(file);
    // One no longer at its path whose owner went holds nothing anyone
    // counts.
    bool ok = fd < 0 && !file.owner && (errno == ENOENT || errno == ESTALE);
    if (!ok)
        ok = syncThrough(file, fd);
    if (fd >= 0)
        close(fd);
    return ok;
}

// What a noted file holds, given back.
void release(const Noted& file)
{
    if (file.fd >= 0)
        close(file.fd);
    if (file.pin)
        munmap(file.pin, 1);
}

} // namespace

void DiskCommit::noteFailure(const std::string& path, int error)
{
    COMMIT_LOG(PROBLEM) << "Could not sync " << LogText(path) << ": " << std::strerror(error)
                        << std::endl;
    shortOnly = (failure().empty() || shortOnly) && isShortage(error);
    if (failure().empty())
        failure() = "Could not sync " + path + ": " + std::strerror(error);
}

void DiskCommit::note(Kind kind, int fd, const std::string& path, const void* owner)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        noteFailure(path, errno);
        tellOwner(owner, 0, 0);
        return;
    }
    if (Noted* known = findNoted(kind, st.st_dev, st.st_ino)) {
        // Noted by an owner that went: the new owner is told of its sync.
        if (!known->owner)
            known->owner = owner;
        return;
    }
    Noted file{kind, st.st_dev, st.st_ino, -1, path, owner, nullptr};
    if (kind == DATA_FILE) {
        DescriptorReserve::fill();
        void* pin = mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
        file.pin = pin != MAP_FAILED ? pin : nullptr;
    } else {
        file.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    // Nothing to keep the file by (no mapping, no descriptor): it is synced
    // now, and again by the commit (a data file noted once a commit may be
    // written again).
    if (!file.pin && file.fd < 0 && (!syncThrough(file, fd) || kind != DATA_FILE))
        return;
    noted().push_back(file);
}

void DiskCommit::superseded(const void* owner, Kind kind)
{
    if (!owner)
        return;
    std::vector<Noted>& files = noted();
    const auto gone = std::stable_partition(files.begin(), files.end(), [=](const Noted& f) {
        return f.owner != owner || f.kind != kind;
    });
    std::for_each(gone, files.end(), release);
    files.erase(gone, files.end());
}

bool DiskCommit::moved(unsigned long long device, unsigned long long inode, int from, int to)
{
    Noted* file = findNoted(DATA_FILE, device, inode);
    if (!file)
        return false;
    struct stat st;
    const bool copied = syncThrough(*file, from) && fstat(to, &st) == 0;
    if (!copied && failure().empty()) {
        noteFailure(file->path, errno);
        tellOwner(file->owner, file->device, file->inode);
    }
    release(*file);
    if (!copied) {
        // The commit fails with what was said.
        noted().erase(noted().begin() + (file - noted().data()));
        return true;
    }
    file->device = st.st_dev;
    file->inode = st.st_ino;
    void* pin = mmap(nullptr, 1, PROT_READ, MAP_SHARED, to, 0);
    file->pin = pin != MAP_FAILED ? pin : nullptr;
    // Without a mapping the copy is synced now, and again by the commit.
    if (!file->pin)
        syncThrough(*file, to);
    return true;
}

void DiskCommit::onFailure(const void* owner, FailureHandler handler)
{
    for (OwnerHandler& h : handlers()) {
        if (h.owner == owner) {
            h.handler = std::move(handler);
            return;
        }
    }
    handlers().push_back(OwnerHandler{owner, std::move(handler)});
}

bool DiskCommit::commit(std::string& why, bool* shortage)
{
    // What the commit holds is had before anything noted is taken, and a
    // want of memory met afterwards fails the commit, as a failed sync
    // does, and loses nothing noted.
    std::vector<Noted> files, again;
    again.reserve(noted().size());
    files.swap(noted());
    std::stable_sort(files.begin(), files.end(),
                     [](const Noted& a, const Noted& b) { return a.kind < b.kind; });
    bool memoryShort = false;
    for (const Noted& file : files) {
        // A directory whose sync failed is synced again by the next commit.
        if (!guarded([&] { return syncNoted(file); }, memoryShort) && file.kind == DIRECTORY)
            again.push_back(file);
        else
            release(file);
    }
    // What follows the data files only when they are all on the disk.
    std::vector<NotedStep> after;
    after.swap(steps());
    for (size_t i = 0; i < after.size() && failure().empty() && !memoryShort; ++i)
        guarded([&] { after[i].step(); return true; }, memoryShort);
    ++theGeneration;
    why.swap(failure());
    failure().clear();
    const bool failed = !why.empty() || memoryShort;
    if (shortage)
        *shortage = failed && (why.empty() || shortOnly);
    if (why.empty() && memoryShort)
        guarded([&] { why = "Could not commit: " + std::string(std::strerror(ENOMEM)); return true; },
                memoryShort);
    // A failed commit keeps its steps for the next one, run or not: the
    // records it brought to the disk are still to be counted, and their
    // bulletins, which wait, may find them held when stored again and
    // place nothing that would note a step anew.
    if (failed && steps().empty())
        steps().swap(after);
    else if (failed)
        for (NotedStep& s : after)
            noteOwned(steps(), s.owner, std::move(s.step));
    if (noted().empty()) {
        noted().swap(again);
    } else {
        for (const Noted& directory : again) {
            if (findNoted(DIRECTORY, directory.device, directory.inode))
                release(directory);
            else
                noted().push_back(directory);
        }
    }
    std::vector<NotedStep> reported;
    reported.swap(reports());
    for (const NotedStep& r : reported)
        guarded([&] { r.step(); return true; }, memoryShort);
    // The records are durable and counted: now they are announced.
    std::vector<Announcement> announced;
    announced.swap(announcements());
    if (!failed) {
        for (const Announcement& a : announced) {
            bool sent = false;
            if (guarded([&] { return sent = dmNotify(a.key, a.time); }, memoryShort))
                QEV_LOG(LogStream::VERBOSE, a.source)
                    << "Sent notification for key " << a.key << a.detail << std::endl;
            else if (!sent && !dmNotifyFailureLogged())
                QEV_LOG(LogStream::PROBLEM, a.source)
                    << "dmNotify FAILED for key = " << a.key << a.detail << std::endl;
        }
    } else if (!announced.empty()) {
        COMMIT_LOG(PROBLEM) << announced.size()
                            << (announced.size() == 1 ? " notification was" : " notifications were")
                            << " not sent: the records announced were not committed (" << LogText(why)
                            << ")" << std::endl;
    }
    return !failed;
}

void DiskCommit::announce(DataAccessKey key, const DataTime& time, const char* source,
                          const std::string& detail)
{
    announcements().push_back(Announcement{key, time, source, detail});
    ++theAnnounced;
}

unsigned long DiskCommit::announced()
{
    return theAnnounced;
}

void DiskCommit::withdraw(unsigned long count)
{
    // The last ones handed are those not sent yet.
    std::vector<Announcement>& pending = announcements();
    const size_t n = std::min<unsigned long>(theAnnounced > count ? theAnnounced - count : 0,
                                             pending.size());
    pending.erase(pending.end() - static_cast<long>(n), pending.end());
    theAnnounced -= n;
}

void DiskCommit::noteStep(const void* owner, Step step)
{
    noteOwned(steps(), owner, std::move(step));
}

void DiskCommit::noteReport(const void* owner, Step report)
{
    noteOwned(reports(), owner, std::move(report));
}

void DiskCommit::forget(const void* owner)
{
    for (std::vector<NotedStep>* all : {&steps(), &reports()})
        all->erase(std::remove_if(all->begin(), all->end(),
                                  [owner](const NotedStep& s) { return s.owner == owner; }),
                   all->end());
    std::vector<OwnerHandler>& told = handlers();
    told.erase(std::remove_if(told.begin(), told.end(),
                              [owner](const OwnerHandler& h) { return h.owner == owner; }),
               told.end());
    // Its files are still synced, its failures no longer told.
    for (Noted& file : noted())
        if (file.owner == owner)
            file.owner = nullptr;
}

bool DiskCommit::pending()
{
    return !noted().empty() || !steps().empty() || !failure().empty() ||
           !announcements().empty();
}

unsigned DiskCommit::generation()
{
    return theGeneration;
}
