// Handles: opening a record's file and giving it a handle, taking handles
// back, syncing and closing writable files, and the process-wide list of
// read-only records without clients.
//
// A handle is an int the store owns; its address keys the store's handle
// table and its value is the ncid of the open file.  A handle is never freed
// while a client holds it: a record whose file goes away under its clients is
// detached (the value -1, which no netCDF call accepts, since netCDF reuses
// ncids) and freed at its last release.
#include "NetcdfPointData.h"
#include "isShortage.h"

#include "ClassicHeader.h"
#include "DescriptorReserve.h"
#include "DiskCommit.h"
#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <string>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

namespace {

const int MAX_CLIENTLESS = 36;
const int MAX_CLIENTLESS_OPEN = 9;

unsigned long addressOf(const int* handle) { return reinterpret_cast<unsigned long>(handle); }

// Notes the data file as it is on disk now, and keeps a descriptor of it
// to read its header through.  What lies at its name is no data file when
// it is not a regular file (a link there is not followed): the file noted
// before stays noted, so that diskChange finds it replaced.  Whether the
// file noted before has other names now (hard links).
bool rememberDisk(PointNetcdfFileInfo* info)
{
    struct stat st;
    if (lstat(info->path.c_str(), &st) != 0) {
        info->diskSize = -1;
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    const bool same = st.st_dev == info->diskDevice && st.st_ino == info->diskInode;
    if (!same) {
        if (info->diskFd >= 0)
            close(info->diskFd);
        info->diskFd = -1;
        // Another file at the name: noted for the next commit anew.
        info->commitGeneration = 0;
    }
    info->diskDevice = st.st_dev;
    info->diskInode = st.st_ino;
    info->diskSize = st.st_size;
    if (info->diskFd < 0) {
        std::string why;
        info->diskFd = SafeDirectory::openFile(info->path.c_str(), O_RDONLY | O_NONBLOCK, 0,
                                               SafeDirectory::REGULAR_FILE, why);
        // What tells the file from a later one given its inode number: a
        // file at the name since the store closed it that differs there is
        // another one too.
        const PassJournal::FileId id =
            info->diskFd >= 0 ? PassJournal::fileId(info->diskFd) : PassJournal::FileId();
        const bool told = id.inode == info->diskInode && id.device == info->diskDevice;
        if (told && !PassJournal::sameFile(id, info->diskFile()))
            info->commitGeneration = 0;
        info->diskBirth = told ? id.birth : 0;
        info->diskGeneration = told ? id.generation : 0;
    }
    return same && st.st_nlink > 1;
}

// What another process did to the data file since the store last left it,
// or null when the file is as it was (or was never noted); linked, when
// given, tells whether such a file has other names now (hard links).
std::string diskChange(const PointNetcdfFileInfo* info, bool* linked = nullptr)
{
    if (linked)
        *linked = false;
    if (info->diskSize < 0) {
        // Never noted: only its other names are told.
        struct stat at;
        if (linked && lstat(info->path.c_str(), &at) == 0 && S_ISREG(at.st_mode))
            *linked = at.st_nlink > 1;
        return std::string();
    }
    // A file made at the name since the store closed its own may have its
    // inode number: its birth time tells it.
    struct statx st;
    if (statx(AT_FDCWD, info->path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &st) != 0)
        return "was removed";
    const PassJournal::FileId now = PassJournal::fileId(st);
    if (now.device != info->diskDevice || !PassJournal::sameFile(now, info->diskFile()))
        return "was replaced by another file";
    if (static_cast<long long>(st.stx_size) < info->diskSize)
        return "was cut from " + std::to_string(info->diskSize) + " to " +
               std::to_string(static_cast<long long>(st.stx_size)) + " bytes";
    // Cut and written again since past its old end (netCDF writes the
    // regions it holds as it goes on): its header is gone.  netCDF itself
    // writes the header's first bytes only when it syncs.
    char magic[3] = {0, 0, 0};
    if (info->diskFd >= 0 && pread(info->diskFd, magic, sizeof magic, 0) == sizeof magic &&
        memcmp(magic, "CDF", sizeof magic) != 0)
        return "was cut from " + std::to_string(info->diskSize) +
               " bytes and written again since (its header is gone)";
    if (linked)
        *linked = st.stx_nlink > 1;
    return std::string();
}

// Whether netCDF's close of a file open for writing writes it: what it
// holds of the writes since the last sync, or the length a file shorter
// than its header's records needs.
bool closeWrites(const PointNetcdfFileInfo* info)
{
    if (info->writtenFrom >= 0)
        return true;
    std::string why;
    const int fd = info->diskFd >= 0 ? info->diskFd
                                     : SafeDirectory::openFile(info->path.c_str(),
                                                               O_RDONLY | O_NONBLOCK, 0,
                                                               SafeDirectory::READ_FILE, why);
    ClassicHeader header;
    struct stat st;
    const bool whole = fd >= 0 && header.read(fd) == ClassicHeader::GOOD && fstat(fd, &st) == 0 &&
                       static_cast<uint64_t>(st.st_size) >= header.dataEnd();
    if (fd >= 0 && fd != info->diskFd)
        close(fd);
    return !whole;
}

} // namespace

void NetcdfPointData::closeNcFile(PointNetcdfFileInfo* info)
{
    if (!info->file)
        return;
    // What netCDF writes as it closes a file given another name goes to
    // the file's copy at its name; one its close does not write is not
    // copied.
    bool linked = false;
    if (!_writable || (!info->discardWrites && diskChange(info, &linked).empty() &&
                       (!linked || (closeWrites(info) && takeOwnCopy(info))))) {
        deleteNcFile(info->file);
        info->written();
        return;
    }
    // What netCDF holds would go into a file that is no longer the one it
    // wrote, or whose other names must keep what they hold, or is what a
    // failed storing step wrote; it writes nothing into a file given
    // another name that it holds nothing of.  A file whose descriptor
    // netCDF keeps unknown stays open, never written again.
    NetcdfIo::discardFile(info->file);
    --fileOpenCount;
    info->file = nullptr;
    info->discardWrites = false;
    info->written();
}

void NetcdfPointData::noteWritten(PointNetcdfFileInfo* info)
{
    // The file at its path, which must be the one the store wrote (noted by
    // rememberDisk).
    if (info->commitGeneration == DiskCommit::generation())
        return;
    const std::string path = info->path.c_str();
    std::string why;
    // Opened in the place of the process's descriptor reserve, as the
    // commit opens it again: a process that holds every other descriptor
    // its limit allows still notes what its store wrote.
    const DescriptorReserve::Use reserve;
    const int fd = SafeDirectory::openFile(path, O_RDONLY | O_NONBLOCK, 0,
                                           SafeDirectory::REGULAR_FILE, why);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        DiskCommit::noteFailure(path, errno);
        markUnsynced(info);
    } else if (info->diskSize >= 0 &&
               (st.st_dev != info->diskDevice || st.st_ino != info->diskInode)) {
        // Replaced since the sync: what was written is not in that file.
        DiskCommit::noteFailure(path, ESTALE);
        markUnsynced(info);
    } else {
        DiskCommit::note(DiskCommit::DATA_FILE, fd, path, this);
        info->commitGeneration = DiskCommit::generation();
    }
    if (fd >= 0)
        close(fd);
}

void NetcdfPointData::syncFailed(unsigned long long device, unsigned long long inode)
{
    // A file closed since it was written (an old hour) keeps the device and
    // inode it was written as, though its size is no longer known.
    for (int i = 0; i < _fileInfos.count(); ++i) {
        PointNetcdfFileInfo* info = _fileInfos.value(i);
        if (info && info->diskInode != 0 && info->diskDevice == device &&
            info->diskInode == inode)
            markUnsynced(info);
    }
}

void NetcdfPointData::markUnsynced(PointNetcdfFileInfo* info)
{
    info->unsynced = true;
    if (_journal)
        _journal->syncFailed(info->fileTime.seconds());
    DiskCommit::noteReport(this, [this] { afterCommit(); });
}

bool NetcdfPointData::openFileInfo(PointNetcdfFileInfo* info)
{
    if (info->handle)
        return true;
    if (_writable && !info->file && changedWhileClosed(info))
        return false;
    if (!info->file) {
        int status = 0;
        info->file = openDataFile(info->path, &status, nullptr);
        if (!info->file && isShortage(status)) {
            waitForDescriptors(info->fileTime, info->path, status, false);
            return false;
        }
        if (info->file) {
            ++fileOpenCount;
            rememberDisk(info);
            info->publishedRecords =
                static_cast<int>(NetcdfIo(NetcdfIo::fileId(info->file)).recordCount());
        }
        info->nextRecheckTime = 0;
    }
    if (NetcdfIo::isValid(info->file)) {
        // Held by the record only once the table knows it.
        std::unique_ptr<int> handle(new int(NetcdfIo::fileId(info->file)));
        _handles.insert(addressOf(handle.get()), info);
        info->handle = handle.release();
        // The file as the store takes it up, for the first sync to compare.
        if (_writable && info->diskSize < 0)
            rememberDisk(info);
        if (_writable && info->publishedRecords < 0)
            info->publishedRecords = static_cast<int>(NetcdfIo(*info->handle).recordCount());
        return true;
    }
    if (passLineWanted())
        PD_LOG(PROBLEM) << "Could not open " << info->path << " in openFileInfo" << std::endl;
    deleteNcFile(info->file);
    return false;
}

bool NetcdfPointData::changedWhileClosed(PointNetcdfFileInfo* info)
{
    // A file gone is forgotten by the next listing.
    struct stat st;
    const std::string change = diskChange(info);
    if (change.empty() || lstat(info->path.c_str(), &st) != 0)
        return false;
    PD_LOG(PROBLEM) << "The data file " << info->path << " " << change
                    << " by another process while the store had it closed" << std::endl;
    passFailed("the data file " + std::string(info->path.c_str()) +
               " was changed by another process");
    _forceListing = true;
    _nextCheckTime = 0;
    // The store's counts and bookkeeping of it go with what netCDF held.
    reopenAfterFailure(info);
    closeIfOld(info, _fileTimes.find(info->fileTime));
    return true;
}

void NetcdfPointData::giveNcFileToFileInfo(PointNetcdfFileInfo* info, NcFile* file)
{
    if (!NetcdfIo::isValid(file)) {
        PD_LOG(BUG) << "Bad NcFile* passed into giveNcFileToFileInfo()" << std::endl;
        return;
    }
    if (info->handle) {
        if (info->file != file) {
            if (NetcdfIo::isValid(info->file)) {
                deleteNcFile(file);
            } else {
                if (info->file) {
                    deleteNcFile(info->file);
                    PD_LOG(PROBLEM) << "Handle with invalid NcFile object for " << info->path
                                    << " " << fileOpenCount << std::endl;
                } else {
                    PD_LOG(PROBLEM) << "Handle with no NcFile object for " << info->path
                                    << std::endl;
                }
                info->file = file;
                *info->handle = NetcdfIo::fileId(file);
            }
        }
        _handles.insert(addressOf(info->handle), info);
    } else {
        if (info->file && info->file != file)
            deleteNcFile(file);
        else
            info->file = file;
        std::unique_ptr<int> handle(new int(NetcdfIo::fileId(info->file)));
        _handles.insert(addressOf(handle.get()), info);
        info->handle = handle.release();
    }
}

bool NetcdfPointData::releaseHandle(int* handle)
{
    return releaseOne(handle, "In releaseHandle, NC_SYNC_WORKS_FOR_WRITING = ");
}

bool NetcdfPointData::releaseHandles(const SeqOfPtr<int*>& handles)
{
    // A file is synced (or closed) only when its last client goes, so a run
    // of handles of one file is synced once.
    bool ok = true;
    for (int i = 0; i < handles.length(); ++i) {
        if (!releaseOne(handles[i], "In releaseHandles, NC_SYNC_WORKS_FOR_WRITING = ")) {
            PD_LOG(BUG) << "Error releasing handle" << std::endl;
            ok = false;
        }
    }
    return ok;
}

bool NetcdfPointData::releaseOne(int* handle, const char* message)
{
    PointNetcdfFileInfo* info = nullptr;
    if (!handle || !_handles.find(addressOf(handle), nullptr, &info) || !info ||
        info->handle != handle)
        return false;
    if (info->detached) {
        releasedByStep(info);
        if (--info->clientCount <= 0)
            freeDetached(info);
        return false;
    }
    if (*handle < 0)
        return false;
    releasedByStep(info);
    // A record given out before the file was opened again after a failed
    // write was dropped with what did not reach the disk.
    if (info->clientCount <= 0) {
        PD_LOG(BUG) << "releasing handle with no clients " << info->path << std::endl;
        info->clientCount = 0;
    } else if (--info->clientCount > 0) {
        return !info->recordsDropped;
    }
    // A record placed last whose values may be held already is judged
    // before the sync counts it; taken back, the file is opened anew.
    if (_heldRecord.record >= 0 && _heldRecord.fileTime == info->fileTime.seconds()) {
        judgeHeld();
        if (info->handle != handle || *handle < 0)
            return false;
    }
    if (!_writable) {
        registerClientless(info);
        return true;
    }
    const bool dropped = info->recordsDropped;
    info->recordsDropped = false;
    PD_LOG(DEBUG) << message << NC_SYNC_WORKS_FOR_WRITING << std::endl;
    // Every record given out is written now: the sync counts them.
    if (dropped)
        return false;
    const PointFileStructure* s = _templateStructure ? _templateStructure : info->structure;
    const int maxOpen = s ? s->maxOpen : 2;
    // The records given out are whole once synced: none is put back.
    const bool synced = syncWritten(info);
    if (synced)
        info->forgetKeptRecords();
    // The close writes what is left too, but its failure is not seen: the
    // sync first tells whether the values reached the disk.
    if (_fileTimes.length() > maxOpen && info->fileTime <= _fileTimes[maxOpen])
        closeFile(info);
    return synced;
}

bool NetcdfPointData::syncWritten(PointNetcdfFileInfo* info)
{
    if (NC_SYNC_WORKS_FOR_WRITING && !info->handle) {
        PD_LOG(PROBLEM) << "Could not sync " << info->path << ": it is not open" << std::endl;
        return false;
    }
    return mysync(info) >= 0;
}

void NetcdfPointData::closeFile(PointNetcdfFileInfo* info)
{
    if (info->clientCount > 0) {
        // Only a record without clients may lose its handle.
        PD_LOG(BUG) << "closing " << info->path << " with clients" << std::endl;
        return;
    }
    closeNcFile(info);
    info->leaveDisk();
    if (info->handle) {
        _handles.remove(addressOf(info->handle));
        delete info->handle;
        info->handle = nullptr;
    }
}

int NetcdfPointData::mysync(PointNetcdfFileInfo* info)
{
    int ncid = info->handle ? *info->handle : NetcdfIo::fileId(info->file);
    if (!info->handle && !info->file)
        return -1;
    PD_LOG(DEBUG) << "In mysync, NC_SYNC_WORKS_FOR_WRITING = " << NC_SYNC_WORKS_FOR_WRITING
                  << std::endl;
    if (_writable && !NetcdfIo::writeFailure(ncid).empty()) {
        // A write that failed since the last sync may have left a value of
        // the records placed since out of the file, whatever later calls
        // said: none of them is counted.
        PD_LOG(PROBLEM) << "Could not sync " << info->path << ": "
                        << NetcdfIo::writeFailure(ncid) << std::endl;
        reopenAfterFailure(info);
        return -1;
    }
    if (_writable && NC_SYNC_WORKS_FOR_WRITING) {
        if (!diskUnchanged(info))
            return -1;
        if (NetcdfIo(ncid).sync()) {
            // Every record given out has its values by now.
            info->publishedRecords = info->recordCount;
            // A name linked to the file while the sync wrote it keeps the
            // file as it was before the writes it did not see.
            if (rememberDisk(info))
                takeOwnCopy(info);
            info->written();
            noteWritten(info);
            return ncid;
        }
        PD_LOG(PROBLEM) << "Could not sync " << info->path << ": " << NetcdfIo::failureText(ncid)
                        << std::endl;
        reopenAfterFailure(info);
        return -1;
    }
    closeNcFile(info);
    if (reopenFile(info)) {
        // Closed and opened again instead of synced: the close handed the
        // data to the kernel.
        if (_writable)
            noteWritten(info);
        return *info->handle;
    }
    PD_LOG(PROBLEM) << "Could not sync " << info->path << ": it does not open again" << std::endl;
    return -1;
}

bool NetcdfPointData::takeOwnCopy(PointNetcdfFileInfo* info)
{
    bool copied = false;
    OwnCopy made;
    if (ownName(info->path, copied, &made) != 0 || !copied)
        return false;
    int before = -1;
    const bool moved = NetcdfIo::moveWrites(NetcdfIo::fileId(info->file), made.copy, &before);
    // The other name came after the check before the store's first write
    // since its last sync: what was written since goes into the copy
    // alone, and the file every other name keeps is as it was then.
    std::string why;
    const bool putBack = before >= 0 && info->writtenFrom >= 0;
    if (putBack &&
        !NetcdfIo::putBack(before, info->overwritten, info->overwrittenBytes, info->countedThen,
                           info->writtenFrom, why))
        PD_LOG(PROBLEM) << "The other names of " << info->path << " keep what the store wrote "
                        << "into it since its last sync, which could not be taken out of them ("
                        << LogText(why) << ")" << std::endl;
    // What the commit noted of the file follows the copy; the file every
    // other name keeps is synced as it is left.
    if (!DiskCommit::moved(made.device, made.inode, before >= 0 ? before : made.original,
                           made.copy) &&
        putBack)
        fdatasync(before);
    if (before >= 0)
        close(before);
    // The copy at the name is the store's file.
    rememberDisk(info);
    return moved;
}

bool NetcdfPointData::ownBeforeWriting(PointNetcdfFileInfo* info)
{
    if (!_writable || !info->file)
        return true;
    if (info->diskSize < 0)
        rememberDisk(info);
    bool linked = false;
    return !diskChange(info, &linked).empty() || !linked || takeOwnCopy(info);
}

bool NetcdfPointData::diskUnchanged(PointNetcdfFileInfo* info)
{
    // Written into a file another process removed, replaced or cut short,
    // the data would be lost (or the file broken) unnoticed; written into
    // one given another name, that name would change too: netCDF goes on
    // in a copy put at its name.
    bool linked = false;
    std::string reason = diskChange(info, &linked);
    if (reason.empty() && linked && !takeOwnCopy(info))
        reason = "was given another name (a hard link), and could not be copied,";
    if (reason.empty())
        return true;
    PD_LOG(PROBLEM) << "Could not sync " << info->path << ": it " << reason
                    << " by another process" << std::endl;
    // The next request lists the directory again.
    _forceListing = true;
    _nextCheckTime = 0;
    reopenAfterFailure(info);
    return false;
}

bool NetcdfPointData::reopenFile(PointNetcdfFileInfo* info)
{
    info->file = openDataFile(info->path, nullptr, nullptr);
    if (info->file) {
        ++fileOpenCount;
        rememberDisk(info);
        const int ncid = NetcdfIo::fileId(info->file);
        info->publishedRecords = static_cast<int>(NetcdfIo(ncid).recordCount());
        if (info->handle)
            *info->handle = ncid;
        return true;
    }
    if (info->handle) {
        if (info->clientCount > 0) {
            detachFileInfo(info);
        } else {
            _handles.remove(addressOf(info->handle));
            delete info->handle;
            info->handle = nullptr;
        }
    }
    return false;
}

void NetcdfPointData::reopenAfterFailure(PointNetcdfFileInfo* info)
{
    // netCDF keeps a file whose write failed unusable (every later call
    // fails): it is opened again as the disk holds it, what did not reach
    // the disk dropped and the bookkeeping read again.
    passFailed("a write or sync of " + std::string(info->path.c_str()) + " failed");
    info->freeStructure();
    info->readLevel = 0;
    info->recordsDropped = info->clientCount > 0;
    const int published = info->publishedRecords;
    const bool known = info->diskSize >= 0;
    // A file another process changed keeps what it holds: netCDF writes
    // nothing more into it (closeNcFile).  One given another name is the
    // store's own again once copied to its name, before the close writes.
    bool linked = false;
    const bool changed = known && !diskChange(info, &linked).empty();
    closeNcFile(info);
    const PassJournal::FileId was = info->diskFile();
    if (!reopenFile(info)) {
        // What another process left of it that is no data file (cut into
        // its fixed data) is kept aside, its hour made anew; a file that
        // does not open for another reason is left out, and judged anew by
        // a later listing.
        std::string why;
        if ((changed || linked) &&
            !(NetcdfIo::checkHeader(info->path, why) < 0 && keepAside(info->path, why)))
            noteBadFile(info);
        return;
    }
    const bool replaced = known && (info->diskDevice != was.device ||
                                    !PassJournal::sameFile(info->diskFile(), was));
    if (changed || replaced) {
        // Another process put another file at its name (restored, copied
        // in): nothing of it is the store's, and its journal takes it in as
        // it stands.  One it cut in place keeps the records that lie whole
        // in it as the store placed them, with their notes.
        info->recordCount = info->publishedRecords;
        if (_journal && replaced)
            forgetGoneFile(info->fileTime);
        if (_journal)
            takeInListedFile(info, replaced, !replaced);
        return;
    }
    // Closing the file may have written the count of records placed since
    // the last sync, whose values may not be whole: no longer counted.
    if (published >= 0 && info->publishedRecords > published) {
        std::string why;
        const int counted = info->publishedRecords;
        deleteNcFile(info->file);
        const bool cut = ownClosedFile(info->path, info) &&
                         NetcdfIo::cutRecordCount(info->path, published, why);
        if (!reopenFile(info))
            return;
        if (!cut)
            PD_LOG(PROBLEM) << "The records of " << info->path << " placed since its last sync "
                            << "could not be taken back: " << LogText(why) << std::endl;
        else
            PD_LOG(EVENT) << counted - published << " records of " << info->path
                          << " placed since its last sync were taken back (a write or sync of "
                             "the file failed: their values may not be whole); their bulletins "
                             "are set aside with the failure"
                          << std::endl;
    }
    info->recordCount = info->publishedRecords;
    if (_journal && info->publishedRecords >= 0)
        _journal->reopened(info->fileTime.seconds(), info->publishedRecords);
}

void NetcdfPointData::freeDetached(PointNetcdfFileInfo* info)
{
    forgetHeld(info, true);
    _handles.remove(addressOf(info->handle));
    delete info->handle;
    delete info;
}

void NetcdfPointData::detachFileInfo(PointNetcdfFileInfo* info)
{
    forgetHeld(info, false);
    info->freeStructure();
    closeForGood(info);
    *info->handle = -1;
    info->detached = true;
    PointNetcdfFileInfo* listed = nullptr;
    if (_fileInfos.find(info->fileTime, nullptr, &listed) && listed == info)
        _fileInfos.remove(info->fileTime);
    PointFileStructure* s = info->structure;
    info->structure = nullptr;
    releaseStructure(s);
}

void NetcdfPointData::registerClientless(PointNetcdfFileInfo* info)
{
    if (info->clientCount > 0 || (!info->file && info->readLevel < 2) || info->newer ||
        info == newestClientlessObject)
        return;
    ++clientlessCount;
    if (info->handle)
        ++nClientlessHandles;
    if (!newestClientlessObject) {
        newestClientlessObject = oldestClientlessObject = info;
    } else if (!info->handle && clientlessCursor) {
        // Records without a file go on the older side of those with one.
        info->newer = clientlessCursor;
        info->older = clientlessCursor->older;
        if (info->older)
            info->older->newer = info;
        else
            oldestClientlessObject = info;
        clientlessCursor->older = info;
    } else {
        info->older = newestClientlessObject;
        newestClientlessObject->newer = info;
        newestClientlessObject = info;
    }
    if (info->handle && !clientlessCursor)
        clientlessCursor = info;

    if (clientlessCount < MAX_CLIENTLESS && nClientlessHandles < MAX_CLIENTLESS_OPEN)
        return;
    if (nClientlessHandles < MAX_CLIENTLESS_OPEN && clientlessCursor != oldestClientlessObject) {
        stripClientless(oldestClientlessObject);
        return;
    }
    PointNetcdfFileInfo* victim = clientlessCursor;
    if (!victim) {
        stripClientless(oldestClientlessObject);
        return;
    }
    PointNetcdfFileInfo* next = victim->newer;
    while (next && !next->handle)
        next = next->newer;
    clientlessCursor = next;
    victim->store->closeFile(victim);
    --nClientlessHandles;
    if (victim->readLevel <= 1)
        stripClientless(victim);
    else if (clientlessCount >= MAX_CLIENTLESS)
        stripClientless(oldestClientlessObject);
}

void NetcdfPointData::listRemove(PointNetcdfFileInfo* info)
{
    if (!info->newer && info != newestClientlessObject)
        return;
    if (info == newestClientlessObject)
        newestClientlessObject = info->older;
    else
        info->newer->older = info->older;
    if (info->older)
        info->older->newer = info->newer;
    else
        oldestClientlessObject = info->newer;
    --clientlessCount;
    if (clientlessCount <= 0 || !newestClientlessObject) {
        clientlessCount = 0;
        clientlessCursor = nullptr;
        nClientlessHandles = 0;
        newestClientlessObject = oldestClientlessObject = nullptr;
    } else if (info->handle) {
        if (--nClientlessHandles <= 0) {
            nClientlessHandles = 0;
            clientlessCursor = nullptr;
        } else if (clientlessCursor == info) {
            PointNetcdfFileInfo* next = info->newer;
            while (next && !next->handle)
                next = next->newer;
            clientlessCursor = next;
        }
    }
    info->newer = nullptr;
    info->older = nullptr;
}

void NetcdfPointData::stripClientless(PointNetcdfFileInfo* info)
{
    if (!info)
        return;
    listRemove(info);
    if (info->file || info->handle)
        info->store->closeFile(info);
    info->freeStructure();
    if ((oldestClientlessObject && oldestClientlessObject->older) ||
        (newestClientlessObject && newestClientlessObject->newer))
        PD_LOG(BUG) << "The list of clientless files is broken" << std::endl;
}
