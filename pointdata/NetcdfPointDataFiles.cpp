// File records: their life, the opening and closing of their netCDF files,
// the look-ups of a station among the static ids and the overflow records,
// and the taking of a record off the clientless list.
#include "NetcdfPointData.h"

#include "ClassicHeader.h"
#include "LogStream.h"
#include "LogText.h"
#include "environmentNotes.h"
#include "NetcdfIo.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "SafeDirectory.h"
#include "dmFileTimes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

// Builds a record for the hour file whose name comes from the store's directory and fileTime. Both
// its lookup and coverage windows start empty at that time (start equals end). It is not entered
// into _fileInfos here.
PointNetcdfFileInfo* NetcdfPointData::newFileInfo(AbsTime fileTime)
{
    PointNetcdfFileInfo* info = new PointNetcdfFileInfo();
    info->store = this;
    info->path = dmMakeTimeFileName(_directory, fileTime, "", "");
    info->fileTime = fileTime;
    info->lookupStart = info->lookupEnd = fileTime.seconds();
    info->coverageStart = info->coverageEnd = fileTime.seconds();
    return info;
}

// Drops one use and returns while others remain: a useCount of 2 becomes 1, and nothing more
// happens. At the last use, the _structures entry for cdlDate is removed only if it is this very
// object, so another structure listed under the same date stays. The template pointer is cleared
// before the delete. Null is ignored.
void NetcdfPointData::releaseStructure(PointFileStructure* s)
{
    if (!s || --s->useCount > 0)
        return;
    PointFileStructure* listed = nullptr;
    if (_structures.find(s->cdlDate, nullptr, &listed) && listed == s)
        _structures.remove(s->cdlDate);
    if (_templateStructure == s)
        _templateStructure = nullptr;
    delete s;
}

// Unlinks the record from the clientless list and clears the last-written and current pointers
// before closing, so no store field still names a record that deleteFileInfo frees or
// detachFileInfo detaches.
void NetcdfPointData::closeForGood(PointNetcdfFileInfo* info)
{
    listRemove(info);
    if (_lastWrittenFileInfo == info)
        _lastWrittenFileInfo = nullptr;
    if (_currentFileInfo == info)
        _currentFileInfo = nullptr;
    closeNcFile(info);
}

void NetcdfPointData::deleteFileInfo(PointNetcdfFileInfo* info)
{
    if (!info)
        return;
    // A record still held by clients keeps its handle's memory: it is detached rather than freed,
    // and freed at its last release.
    if (info->clientCount > 0 && info->handle) {
        detachFileInfo(info);
        return;
    }
    forgetHeld(info, true);
    closeForGood(info);
    if (info->handle) {
        // The handle's address is its key in _handles, so the entry goes before the int is freed.
        _handles.remove(reinterpret_cast<unsigned long>(info->handle));
        delete info->handle;
        info->handle = nullptr;
    }
    PointFileStructure* structure = info->structure;
    // fileTime and the structure are read out before the delete, since the record cannot be
    // touched afterwards; the structure is released last.
    AbsTime fileTime = info->fileTime;
    delete info;
    _fileInfos.remove(fileTime);
    if (structure)
        releaseStructure(structure);
    else
        PD_LOG(PROBLEM) << "This file info structure does not have file"
                        << " structure data." << std::endl;
}

NcFile* NetcdfPointData::openNetCdfFile(const TextString& path, bool write, bool logFailure,
                                        int* status)
{
    NcFile* file = NetcdfIo::openFile(path, write, status, nullptr, _staticFile);
    if (file) {
        // Every successful open is counted here and undone by deleteNcFile, so fileOpenCount
        // tracks files open through the store.
        ++fileOpenCount;
        return file;
    }
    if (logFailure)
        PD_LOG(PROBLEM) << "Could not open " << LogText(path) << " in openNetCdfFile"
                        << unsetNote("QEV_DATA") << std::endl;
    return nullptr;
}

NcFile* NetcdfPointData::openDataFile(const TextString& path, int* status, ClassicHeader* header)
{
    int statusHere = 0;
    ClassicHeader headerHere;
    // Null arguments are pointed at locals, so the steps below write status and header without
    // checks.
    status = status ? status : &statusHere;
    header = header ? header : &headerHere;
    // A device, a FIFO or a directory at the name is not opened at all (an
    // open may act on a device), nor a link, whoever laid it: only a store
    // of one file is named, as a directory is, by a path a link may take.
    struct stat at;
    // lstat does not follow a link, so a link at the name is seen as one. When nothing is at the
    // name, the checks are skipped and the open reports its own failure.
    const bool named = lstat(path.c_str(), &at) == 0;
    // The same code goes to status and errno: ELOOP for a link, EISDIR for a directory, EINVAL for
    // a device or FIFO.
    if (named && !S_ISREG(at.st_mode) && (!_staticFile || !S_ISLNK(at.st_mode))) {
        *status = errno = S_ISLNK(at.st_mode) ? ELOOP : S_ISDIR(at.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // A file of other names is opened as it is, and copied before the
    // store writes it; where others can write the directory no such file
    // is opened for writing (another account may have laid the other
    // name), so the store's own is copied first.
    struct stat folder;
    bool copied = false;
    // Taken only for a writable store, a file with more than one name, and a directory that stats
    // and that others can write. Any other case opens the file in place.
    if (_writable && named && at.st_nlink > 1 && stat(_directory.c_str(), &folder) == 0 &&
        SafeDirectory::othersCanWrite(folder)) {
        const int error = ownName(path, copied);
        if (error != 0) {
            *status = errno = error;
            return nullptr;
        }
    }
    NcFile* file = NetcdfIo::openFile(path, _writable, status, header, _staticFile);
    // When the first open fails and its header reports countPastEnd, keepWholeRecords trims the
    // file, and the open is tried once more.
    if (!file && _writable && header->countPastEnd() && keepWholeRecords(path, *header))
        file = NetcdfIo::openFile(path, _writable, status, header, _staticFile);
    return file;
}

void NetcdfPointData::deleteNcFile(NcFile*& file)
{
    // Null-safe. The caller's pointer is reset through the reference, so a second call does
    // nothing and the count is not decremented twice.
    if (!file)
        return;
    NetcdfIo::deleteFile(file);
    --fileOpenCount;
    file = nullptr;
}

NcFile* NetcdfPointData::getFileInfoNcFile(PointNetcdfFileInfo* info)
{
    if (info->file)
        return info->file;
    // openDataFile does not count opens, so the count is raised here. A zero nextRecheckTime makes
    // the next check of the record due at once.
    NcFile* file = openDataFile(info->path, nullptr, nullptr);
    if (!file) {
        PD_LOG(PROBLEM) << "Could not open " << info->path << " in getFileInfoNcFile"
                        << unsetNote("QEV_DATA") << std::endl;
        return nullptr;
    }
    ++fileOpenCount;
    info->nextRecheckTime = 0;
    info->file = file;
    return file;
}

void NetcdfPointData::closeCachedFile(PointNetcdfFileInfo* info)
{
    // A record with a handle keeps its file, since the handle's value is that file's ncid.
    if (info && !info->handle && info->file)
        deleteNcFile(info->file);
}

int NetcdfPointData::findStaticIdIndex(const TextString& id, PointNetcdfFileInfo* info) const
{
    const PointFileStructure* s = info->structure;
    const int n = info->nStaticIds;
    // Rows are totalIdLen bytes each, sorted ascending and compared with strncmp at that width.
    // The first and last rows are tried first, so keys outside their range fail at once.
    if (!info->staticIds || !s || n <= 0 || s->totalIdLen <= 0)
        return -1;
    const size_t length = static_cast<size_t>(s->totalIdLen);
    const char* rows = info->staticIds.get();
    auto row = [&](int i) { return rows + static_cast<size_t>(i) * length; };
    const char* key = id.c_str();
    int c = strncmp(key, row(0), length);
    if (c < 0)
        return -1;
    if (c == 0)
        return 0;
    c = strncmp(key, row(n - 1), length);
    if (c > 0)
        return -1;
    if (c == 0)
        return n - 1;
    int lo = 0;
    int hi = n - 1;
    // row(lo) < key < row(hi) holds throughout. With n=5 and a key between rows 2 and 3, mid 2
    // gives lo=2 and mid 3 gives hi=3; the loop then ends and returns -1.
    while (hi - lo >= 2) {
        int mid = (lo + hi) / 2;
        c = strncmp(key, row(mid), length);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid;
    }
    return -1;
}

int NetcdfPointData::findNewestOverflowRecord(const TextString& id,
                                              PointNetcdfFileInfo* info) const
{
    const PointFileStructure* s = info->structure;
    // No overflow lookup is made when firstOverflow lies below maxStaticIds, or when static ids
    // exist without per-record isOverflow flags.
    if (!s || !info->recordIds || info->firstOverflow < s->maxStaticIds ||
        (s->maxStaticIds > 0 && !info->isOverflow) || s->totalIdLen <= 0)
        return -1;
    if (!info->newestByIdValid) {
        const size_t length = static_cast<size_t>(s->totalIdLen);
        const int last = info->recordCount < info->recordCapacity ? info->recordCount
                                                                   : info->recordCapacity;
        // The map is built once per validity flag. Later rows overwrite earlier ones, so each id
        // maps to its highest whole overflow record, scanned no further than recordCount or
        // recordCapacity, whichever is smaller.
        for (int r = info->firstOverflow < 0 ? 0 : info->firstOverflow; r < last; ++r) {
            if ((info->isOverflow && info->isOverflow[r] == 0) || !info->isWhole(r))
                continue;
            const char* row = info->recordIds.get() + static_cast<size_t>(r) * length;
            // Ids are cut at their first NUL, so padded rows match the bare id text.
            info->newestById[std::string(row, strnlen(row, length))] = r;
        }
        info->newestByIdValid = true;
    }
    auto found = info->newestById.find(std::string(id.c_str(), static_cast<size_t>(id.length())));
    return found == info->newestById.end() ? -1 : found->second;
}

int NetcdfPointData::findOverflowRecord(const TextString& id, int t1, int t2, int /*unused*/,
                                        PointNetcdfFileInfo* info) const
{
    const PointFileStructure* s = info->structure;
    // The full int range means no time filter, and only then may recordTimes be absent.
    const bool timed = t1 != INT32_MIN || t2 != INT32_MAX;
    if (!s || !info->recordIds || (timed && !info->recordTimes) ||
        info->firstOverflow < s->maxStaticIds || (s->maxStaticIds > 0 && !info->isOverflow) ||
        s->totalIdLen <= 0)
        return -1;
    const size_t length = static_cast<size_t>(s->totalIdLen);
    const int last = info->recordCount < info->recordCapacity ? info->recordCount
                                                               : info->recordCapacity;
    const int first = info->firstOverflow < 0 ? 0 : info->firstOverflow;
    // The scan runs backwards, so the newest match wins. The window is inclusive: with t1=100 and
    // t2=200, a record at 250 is skipped and one at 150 is returned.
    for (int r = last - 1; r >= first; --r) {
        if ((info->isOverflow && info->isOverflow[r] == 0) || !info->isWhole(r))
            continue;
        if (strncmp(id.c_str(), info->recordIds.get() + static_cast<size_t>(r) * length,
                    length) != 0)
            continue;
        if (timed && (info->recordTimes[r] < t1 || info->recordTimes[r] > t2))
            continue;
        return r;
    }
    return -1;
}

void NetcdfPointData::unlinkOpenFile(PointNetcdfFileInfo* info)
{
    // A clientless record that still holds its file, or has readLevel above 1, stays on the list.
    // A null record is ignored.
    if (!info || ((info->file || info->readLevel > 1) && info->clientCount == 0))
        return;
    listRemove(info);
}
