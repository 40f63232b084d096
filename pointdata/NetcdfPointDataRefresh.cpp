// The store's view of its directory: the file list refresh, reading a file's
// bookkeeping up to a level, and the rebuild of an inconsistent view.
#include "NetcdfPointData.h"
#include "isShortage.h"

#include "ClassicHeader.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "RecordBookkeeping.h"
#include "SafeDirectory.h"
#include "StoreClock.h"
#include "dmFileTimes.h"
#include "dataFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

namespace {

// 0 outside a resynchronisation.
int resyncMark = 0;

const char* const TIME_FORMAT = "%h %d %y %T GMT";

// The modification time of a directory, or of what lies at a data file's
// name (atName: a link there is not followed).
bool modificationTime(const TextString& path, long& seconds, long& nanoseconds,
                      bool atName = false)
{
    struct stat st;
    if ((atName ? lstat(path.c_str(), &st) : stat(path.c_str(), &st)) != 0)
        return false;
    seconds = static_cast<long>(st.st_mtim.tv_sec);
    nanoseconds = st.st_mtim.tv_nsec;
    return true;
}

// Whether a file netCDF refused can be judged by what it holds: 0 when the
// process can open it for reading and writing as a data file of its own and
// read it whole, the errno of a read that failed (a disk error), -1 when it
// cannot be opened (its permissions, no descriptor left).  Never through a
// link, nor held by a FIFO.
int readError(const TextString& path)
{
    std::string why;
    const int fd = SafeDirectory::openFile(path.c_str(), O_RDWR | O_NONBLOCK, 0,
                                           SafeDirectory::REGULAR_FILE, why);
    if (fd < 0)
        return -1;
    std::vector<char> buffer(65536);
    ssize_t n = 0;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
    }
    const int error = n < 0 ? errno : 0;
    close(fd);
    return error;
}

// What lies at a data file's name when it is no regular file (a link is not
// followed), in words; empty for a regular file or none.
std::string nameKind(const TextString& path)
{
    struct stat at;
    if (lstat(path.c_str(), &at) != 0 || S_ISREG(at.st_mode))
        return std::string();
    return S_ISLNK(at.st_mode)   ? "a symbolic link, which the store never follows"
           : S_ISDIR(at.st_mode) ? "a directory"
           : S_ISFIFO(at.st_mode) ? "a FIFO"
           : S_ISSOCK(at.st_mode) ? "a socket"
                                  : "a device";
}

// A time in seconds read from a double, clamped to the 32-bit range; NaN 0.
int secondsOf(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

bool NetcdfPointData::updateFileInfo()
{
    const int32_t now = StoreClock::now();
    _nextCheckTime = AbsTime::clamp(int64_t(now) + _checkInterval);

    if (_staticFile) {
        if (_fileInfos.count() > 0)
            return false;
        PointNetcdfFileInfo* info = newFileInfo(AbsTime(1));
        info->path = _directory;
        NcFile* file = openNetCdfFile(info->path, _writable, true);
        PointFileStructure* s = file ? analyzeStructure(NetcdfIo::fileId(file), info) : nullptr;
        if (!s) {
            deleteNcFile(file);
            delete info;
            return false;
        }
        info->structure = s;
        ++s->useCount;
        info->lookupStart = info->coverageStart = 0;
        info->lookupEnd = info->coverageEnd = INT32_MAX - 1;
        _fileTimes = SeqOf<AbsTime>(AbsTime(1));
        _fileInfos.insert(info->fileTime, info);
        giveNcFileToFileInfo(info, file);
        if (!_writable) {
            registerClientless(info);
            _currentFileInfo = info;
        }
        _oldestLookupStart = _newestLookupStart = info->lookupStart;
        _oldestLookupEnd = _newestLookupEnd = _latestCoverageEnd = info->lookupEnd;
        return true;
    }

    long seconds = 0, nanoseconds = 0;
    if (!modificationTime(_directory, seconds, nanoseconds)) {
        PD_LOG(PROBLEM) << "Could not stat directory :" << LogText(_directory) << std::endl;
        return false;
    }
    // While a file is left out, every check lists the directory: the file
    // comes back without waiting for the directory to change.
    if (!_forceListing && _badFileTimes.count() == 0 && seconds == _dirModTime &&
        nanoseconds == _dirModTimeNs)
        return false;
    _forceListing = false;
    _dirModTime = static_cast<int>(seconds);
    _dirModTimeNs = nanoseconds;
    // A listing a want of memory stopped is made again at the next request.
    struct Unfinished {
        bool& force;
        bool done;
        ~Unfinished()
        {
            if (!done)
                force = true;
        }
    } unfinished{_forceListing, false};

    std::unique_ptr<SeqOf<AbsTime>> listed(dmFileTimes(_directory, "", ""));
    SeqOf<AbsTime>& listing = *listed;
    // Times whose files are in the directory but left out of the listing.
    std::set<int> refused;
    if (_badFileTimes.count() > 0) {
        // A file left out for no further listing is tried again now.
        Dict<AbsTime, int> still;
        for (int i = listing.length() - 1; i >= 0; --i) {
            int left = 0;
            if (!_badFileTimes.find(listing[i], nullptr, &left))
                continue;
            if (left <= 0) {
                // A writer's file that waits for descriptors waits until
                // retryShortFiles finds it opens: said once.
                if (!_writable)
                    _shortFileTimes.remove(listing[i]);
                continue;
            }
            still.insert(listing[i], left - 1);
            refused.insert(listing[i].seconds());
            listing.remove(i, i);
        }
        _badFileTimes = still;
    }

    // The record made last by this update is about to be used: it stays open.
    PointNetcdfFileInfo* madeLast = nullptr;
    const bool changed = !(listing == _fileTimes);
    if (changed) {
        // Files gone from the directory.
        for (int i = _fileTimes.length() - 1; i >= 0; --i) {
            AbsTime t = _fileTimes[i];
            if (listing.find(t) >= 0)
                continue;
            PointNetcdfFileInfo* info = nullptr;
            if (!_fileInfos.find(t, nullptr, &info) || !info) {
                resyncAndReport(t, "removing old info");
                return true;
            }
            if (info->clientCount > 0)
                leaveOut(t, 3);
            deleteFileInfo(info);
            // Its "D" line lost for want of memory leaves the older lines
            // naming the time, as a line a crash loses does.
            try {
                if (!refused.count(t.seconds()))
                    forgetGoneFile(t);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    try {
        // New files, oldest first.
        for (int i = changed ? listing.length() - 1 : -1; i >= 0; --i) {
            AbsTime t = listing[i];
            if (_fileTimes.find(t) >= 0) {
                if (!_fileInfos.find(t))
                    PD_LOG(PROBLEM) << "Could not look up fileInfo for " << t.toString(TIME_FORMAT)
                                    << std::endl;
                continue;
            }
            PointNetcdfFileInfo* made = addListedFile(t, i);
            if (made)
                madeLast = made;
            else
                listing.remove(i, i);
        }
        _fileTimes = listing;
    } catch (const std::bad_alloc&) {
        // The files this listing took in leave with it, for the next
        // listing to take in again.
        const SeqOf<AbsTime>& listed = listing;
        for (int i = 0; i < listed.length(); ++i) {
            PointNetcdfFileInfo* made = nullptr;
            if (_fileTimes.find(listed[i]) < 0 && _fileInfos.find(listed[i], nullptr, &made) &&
                made)
                deleteFileInfo(made);
        }
        throw;
    }
    unfinished.done = true;

    const int n = _fileTimes.length();
    if (n > 0) {
        PointNetcdfFileInfo* oldest = nullptr;
        if (!_fileInfos.find(_fileTimes[n - 1], nullptr, &oldest) || !oldest) {
            resyncAndReport(_fileTimes[n - 1], "checking earliest  time");
            return true;
        }
        _oldestLookupStart = oldest->lookupStart;
        _oldestLookupEnd = oldest->lookupEnd;
        PointNetcdfFileInfo* newest = nullptr;
        if (!_fileInfos.find(_fileTimes[0], nullptr, &newest) || !newest) {
            resyncAndReport(_fileTimes[0], "checking latest time");
            return true;
        }
        long d = (static_cast<long>(newest->lookupEnd) - _newestLookupEnd) / _filePeriod;
        if (d < -31 || d >= 32)
            _reReadMask = 0;
        else if (d >= 1)
            _reReadMask <<= d;
        else if (d < 0)
            _reReadMask >>= -d;
        _newestLookupStart = newest->lookupStart;
        _newestLookupEnd = newest->lookupEnd;
    } else {
        _oldestLookupStart = _oldestLookupEnd = _newestLookupStart = _newestLookupEnd = 0;
        _reReadMask = 0;
    }

    if (nClientlessHandles >= 9 || fileOpenCount > expectedOpenFiles)
        PD_LOG(DEBUG) << "nClientlessHandles " << nClientlessHandles << "  fileOpenCount "
                      << fileOpenCount << std::endl;

    if (_writable && _templateStructure) {
        for (int i = _templateStructure->maxOpen; i < n; ++i) {
            PointNetcdfFileInfo* info = nullptr;
            if (!_fileInfos.find(_fileTimes[i], nullptr, &info) || !info) {
                resyncAndReport(_fileTimes[i], "checking latest time");
                return true;
            }
            if (info != madeLast)
                closeIfOld(info, i);
        }
    }
    return true;
}

void NetcdfPointData::closeIfOld(PointNetcdfFileInfo* info, int place)
{
    const PointFileStructure* s = _templateStructure ? _templateStructure : info->structure;
    if (!_writable || !s || place < s->maxOpen || info->clientCount > 0)
        return;
    if (info->file || info->handle)
        closeFile(info);
    info->freeStructure();
}

PointNetcdfFileInfo* NetcdfPointData::addListedFile(AbsTime fileTime, int place)
{
    const int32_t now = StoreClock::now();
    PointNetcdfFileInfo* info = newFileInfo(fileTime);
    // A reader does not read again a file it refused for what it holds
    // while it is the same file.
    if (!_writable && refusedAsBefore(fileTime, info->path)) {
        leaveOut(fileTime, 3);
        delete info;
        return nullptr;
    }
    int status = NC_NOERR;
    ClassicHeader header;
    const unsigned memory = NetcdfIo::memoryFailures();
    NcFile* file = openDataFile(info->path, &status, &header);
    std::string refusal = header.hasMagic() ? header.reason() : std::string();
    if (file)
        ++fileOpenCount;
    NetcdfIo::clearError();
    PointFileStructure* s = nullptr;
    bool wantedMemory = false;
    try {
        s = file ? analyzeStructure(NetcdfIo::fileId(file), info) : nullptr;
    } catch (const std::bad_alloc&) {
        wantedMemory = true;
    }
    if (!s && file && refusal.empty())
        refusal = _layoutRefusal;
    if (!s) {
        // A file netCDF does not take (empty, a damaged header) or whose
        // layout the store cannot use would be refused again at every
        // listing, and no file could be made for its time: a writable store
        // keeps it aside and makes a new one.  One the process cannot open
        // or read (a disk error, its permissions, no descriptor left) is no
        // fault of the file: it stays where it is, its time refused until
        // it can be read.
        const bool opened = file != nullptr;
        // netCDF short of memory to open or read it: no fault of the file.
        int failure = wantedMemory || NetcdfIo::memoryFailures() != memory ? ENOMEM
                      : opened                            ? NetcdfIo::systemError()
                      : status > 0                        ? status
                                                          : 0;
        deleteNcFile(file);
        // What netCDF refused is judged by the file's bytes once they are
        // all read.
        const bool judged =
            _writable && failure == 0 && (opened || (status < 0 && status != NC_ENOMEM));
        if (judged)
            failure = readError(info->path);
        const bool refused = judged && failure == 0;
        if (refused && keepAside(info->path, !refusal.empty() ? refusal
                                             : status < 0     ? nc_strerror(status)
                                                              : "a layout the store cannot use")) {
            // A new file is made for its time.
        } else if (isShortage(failure)) {
            // Short of descriptors or memory: tried again at the next
            // request, and by retryShortFiles.
            noteBadFile(info, failure);
        } else {
            const std::string what = failure > 0 ? nameKind(info->path) : "";
            const std::string said = what.empty() ? std::string(strerror(failure)) : what;
            const std::string cause =
                failure <= 0 ? (refusal.empty() ? std::string() : " (" + refusal + ")")
                : _writable  ? " (" + said +
                                  "): it stays where it is, and records of its time are refused "
                                  "until it can be read"
                             : " (" + said + "): it is tried again at the next check";
            // Said once while the same thing lies at the name: a writer
            // what it cannot open there, a reader a file whose content it
            // refuses, or what is no file (a reader tries a file it could
            // not read again at every check, and says so each time).
            const bool onceAtName = _writable ? failure > 0 : failure <= 0 || !what.empty();
            if (!onceAtName || noteRefusedName(fileTime, info->path, cause))
                PD_LOG(PROBLEM) << "Format or ownership problems with the file " << info->path
                                << cause << std::endl;
            // This listing leaves it out already.
            leaveOut(fileTime, failure > 0 ? 0 : 3);
        }
        delete info;
        return nullptr;
    }
    _refusedNames.erase(fileTime.seconds());
    info->structure = s;
    ++s->useCount;
    info->file = file;
    // The spans of a file of the last hours a time holds end at its last
    // second, never at a wrapped time.
    const int64_t f = fileTime.seconds();
    if (s->recordForecasts) {
        info->lookupStart = info->lookupEnd = static_cast<int>(f);
        info->coverageStart = AbsTime::clamp(f + s->startOffset);
        info->coverageEnd = AbsTime::clamp(f + s->fileEndOffset);
    } else {
        info->lookupStart = info->coverageStart = AbsTime::clamp(f + s->startOffset);
        info->lookupEnd = info->coverageEnd = AbsTime::clamp(f + s->fileEndOffset);
        if (s->forecastDim >= 0 && s->forecastList.length() > 0) {
            info->coverageStart =
                AbsTime::clamp(int64_t(info->coverageStart) + s->forecastList[0]);
            info->coverageEnd = AbsTime::clamp(
                int64_t(info->coverageEnd) + s->forecastList[s->forecastList.length() - 1]);
        }
    }
    if (info->coverageEnd > _latestCoverageEnd)
        _latestCoverageEnd = info->coverageEnd;
    info->nextRecheckTime =
        AbsTime::clamp(now + int64_t(_checkInterval) * (place == 0 ? 1 : place == 1 ? 5 : 25));
    // A read-only store opens files again when it reads them.
    if (!_writable)
        closeCachedFile(info);
    // A file listed again holds only the records the store's commits and
    // placements count, and bookkeeping that agrees with them (a store
    // being made does this once its journal is open).  A file the journal
    // could not read when it was opened gets its counts now; one it names by
    // no line (restored, copied in) is taken in with the records it holds.
    // A want of memory on the way leaves it out, for the next listing.
    try {
        _fileInfos.insert(fileTime, info);
        if (_journal) {
            _journal->settle(fileTime.seconds(), info->recordCount,
                             PassJournal::fileId(info->path.c_str()));
            tellRecounts();
            if (!takeInListedFile(info) || !mendOnOpen(info)) {
                deleteFileInfo(info);
                return nullptr;
            }
        }
        // Only the newest files stay open: a listing of many files opens
        // one at a time, whatever the number of files held.
        closeIfOld(info, place);
    } catch (const std::bad_alloc&) {
        deleteFileInfo(info);
        throw;
    }
    return info;
}

bool NetcdfPointData::readFileStructure(int ncid, PointNetcdfFileInfo* info, int level)
{
    const PointFileStructure* s = info->structure;
    if (!s)
        return false;
    const int32_t now = StoreClock::now();
    const long age = (static_cast<long>(_newestLookupEnd) - info->lookupEnd) / _filePeriod;
    const uint32_t ageBit = age >= 0 && age <= 31 ? 1u << age : 0u;
    bool stale = now > info->nextRecheckTime || (_reReadMask & ageBit) != 0;

    if (level == 4 && info->firstOverflow >= s->maxStaticIds)
        level = 5;
    int held = info->readLevel;
    if (held == 1 && s->nInventoryBins <= 1)
        held = 2;
    if (held == 2 && s->maxStaticIds <= 0)
        held = 3;
    if (held == 3 && s->timeVariables.length() == 0)
        held = s->totalIdLen == 0 ? 5 : 4;
    if (held == 4 && s->totalIdLen == 0)
        held = 5;
    const bool forced = level > 2 && !_writable && !s->cacheMetadata;
    if (!stale && level <= held && !forced)
        return true;

    long seconds = 0, nanoseconds = 0;
    if (!modificationTime(info->path, seconds, nanoseconds, !_staticFile)) {
        PD_LOG(PROBLEM) << "Could not stat netcdf file:" << info->path << std::endl;
        // Gone: the next request lists the directory again.
        _forceListing = true;
        _nextCheckTime = 0;
        if (_lastWrittenFileInfo == info)
            _lastWrittenFileInfo = nullptr;
        return false;
    }
    // A file written again within the same second is changed too.
    if (seconds == info->modificationTime && nanoseconds == info->modificationTimeNs)
        stale = false;
    if (!stale && level <= held && !forced)
        return true;
    info->modificationTime = static_cast<int>(seconds);
    info->modificationTimeNs = nanoseconds;
    _reReadMask &= ~ageBit;

    bool openedHere = false;
    if (ncid < 0) {
        openedHere = !info->file;
        if (info->file)
            ncid = NetcdfIo::fileId(info->file);
        else if (getFileInfoNcFile(info))
            ncid = NetcdfIo::fileId(info->file);
        else
            return false;
    }
    NetcdfIo io(ncid);
    // A sync of a file open read-only has netCDF read its header anew: the
    // header is checked first, as when the file was opened.
    if ((stale || forced) && !_writable && !openedHere && !headerHolds(info))
        return false;
    if (stale || forced) {
        if (!io.sync()) {
            PD_LOG(BUG) << "PANIC!!! Error calling ncsync!!!" << std::endl;
            return false;
        }
    }
    if (stale) {
        int factor = info->lookupEnd >= _newestLookupEnd                ? 1
                     : _newestLookupStart > int64_t(info->lookupEnd) + 1 ? 25
                                                                  : 5;
        info->nextRecheckTime = AbsTime::clamp(now + int64_t(factor) * _checkInterval);
    }

    // A reader keeps the bookkeeping it makes from the records, every level
    // at once (see RecordBookkeeping).
    if (derivesBookkeeping()) {
        if (!deriveBookkeeping(io, info)) {
            info->freeStructure();
            noteBadFile(info);
            return false;
        }
        if (openedHere) {
            giveNcFileToFileInfo(info, info->file);
            registerClientless(info);
        }
        return true;
    }
    // Stale caches are read again from the first level up to the highest
    // held; otherwise only the missing levels are read.
    const int first = stale || forced ? 1 : info->readLevel + 1;
    const int last = stale || forced ? std::max(level, info->readLevel) : level;
    bool ok = true;
    for (int l = first; l <= last && ok; ++l) {
        ok = readBookkeepingLevel(io, info, l);
        if (ok && info->readLevel < l)
            info->readLevel = l;
    }
    if (!ok) {
        info->freeStructure();
        return false;
    }
    if (openedHere && !_writable) {
        giveNcFileToFileInfo(info, info->file);
        registerClientless(info);
    }
    return true;
}

bool NetcdfPointData::setAside(const TextString& path, TextString& aside)
{
    std::string used;
    const int error = keepDamaged(path.c_str(), used);
    if (error != 0) {
        PD_LOG(PROBLEM) << "Could not keep " << LogText(path) << " aside: " << strerror(error)
                        << std::endl;
        return false;
    }
    aside = used.c_str();
    return true;
}

bool NetcdfPointData::keepAside(const TextString& path, const std::string& reason)
{
    TextString aside;
    if (!setAside(path, aside))
        return false;
    PD_LOG(PROBLEM) << "Format or ownership problems with the file " << path << " ("
                    << LogText(reason) << "): kept as " << aside
                    << "; a new file is made for its time" << std::endl;
    return true;
}

bool NetcdfPointData::keepWholeRecords(const TextString& path, const ClassicHeader& header)
{
    std::string why;
    const uint64_t whole = header.wholeRecords();
    // No reader counted the records past the end (the header was refused):
    // the file is shortened at once.
    if (!ownClosedFile(path))
        return false;
    if (!NetcdfIo::cutRecordCount(path, static_cast<long>(whole), why) ||
        !NetcdfIo::shortenToCount(path, why)) {
        PD_LOG(PROBLEM) << "Could not take back the records of " << path
                        << " past its end: " << why << std::endl;
        return false;
    }
    PD_LOG(PROBLEM) << header.recordCount() - whole << " records of " << path
                    << " past its end were taken back (" << header.reason() << "); the "
                    << whole << " that lie whole in it are kept" << std::endl;
    return true;
}

bool NetcdfPointData::headerHolds(PointNetcdfFileInfo* info)
{
    std::string why;
    const int checked = NetcdfIo::checkHeader(info->path, why, _staticFile);
    if (checked == 0)
        return true;
    PD_LOG(PROBLEM) << "Format or ownership problems with the file " << info->path << " ("
                    << (checked > 0 ? strerror(checked) : why.c_str()) << ")" << std::endl;
    if (checked < 0)
        noteRefusedName(info->fileTime, info->path, why);
    leaveOut(info->fileTime, checked > 0 ? 1 : 3);
    _nextCheckTime = 0;
    _forceListing = true;
    return false;
}

bool NetcdfPointData::refusedAsBefore(AbsTime fileTime, const TextString& path) const
{
    struct stat at;
    return nameState(path, at) && stillRefused(fileTime, at);
}

void NetcdfPointData::leaveOut(AbsTime fileTime, int listings)
{
    int left = -1;
    _badFileTimes.find(fileTime, nullptr, &left);
    _badFileTimes.insert(fileTime, std::max(left, listings));
    if (!_writable || _staticFile)
        return;
    // Nothing at the name is noted as no file (mode 0).
    struct stat at;
    if (!nameState(dmMakeTimeFileName(_directory, fileTime, "", ""), at))
        memset(&at, 0, sizeof at);
    _leftOutNames[fileTime.seconds()] =
        RefusedName{at.st_dev, at.st_ino, at.st_mode, 0, 0, std::string()};
}

bool NetcdfPointData::leftOutAsBefore(AbsTime fileTime, const struct stat& at) const
{
    // Its change time is not compared: the store's own close of a file it
    // left out may write it.
    const auto left = _leftOutNames.find(fileTime.seconds());
    return left == _leftOutNames.end() ||
           (left->second.device == at.st_dev && left->second.inode == at.st_ino &&
            left->second.mode == at.st_mode);
}

int NetcdfPointData::listingsLeftOut()
{
    return NetcdfIo::systemError() != 0 ? 1 : 3;
}

void NetcdfPointData::noteBadFile(PointNetcdfFileInfo* info, int shortage)
{
    if (shortage != 0)
        noteShortage(info->fileTime, info->path, shortage);
    leaveOut(info->fileTime, shortage != 0 ? 0 : listingsLeftOut());
    _nextCheckTime = 0;
    _forceListing = true;
    if (_lastWrittenFileInfo == info)
        _lastWrittenFileInfo = nullptr;
}

namespace {

// The two lines of a failed read: what, then the ncid and the variable.
void logReadFailure(const char* what, int ncid, const char* names, int var)
{
    PD_LOG(PROBLEM) << "unable to read " << what << std::endl;
    PD_LOG(PROBLEM) << "ncid " << ncid << names << var << std::endl;
}

} // namespace

bool NetcdfPointData::readBookkeepingLevel(const NetcdfIo& io, PointNetcdfFileInfo* info,
                                           int level)
{
    const PointFileStructure* s = info->structure;
    const int bins = s->nInventoryBins;
    const int maxIds = s->maxStaticIds;
    const int idLen = s->totalIdLen;
    const int ncid = io.ncid();
    auto badValue = [&](const char* what) {
        PD_LOG(PROBLEM) << "Format or ownership problems with the file " << info->path << ": "
                        << what << " out of range" << std::endl;
        noteBadFile(info);
        return false;
    };
    auto validRecord = [&](int r) { return r < info->recordCount; };
    // A per-record int variable into its cache, made with the record capacity.
    auto readPerRecord = [&](int var, std::unique_ptr<int[]>& cache, const char* what,
                             const char* names) {
        if (!cache)
            cache.reset(new int[static_cast<size_t>(info->recordCapacity)]());
        if (info->recordCount > 0 &&
            !io.get(var, NcPos{0}, NcPos{info->recordCount}, cache.get())) {
            logReadFailure(what, ncid, names, var);
            return false;
        }
        return true;
    };

    switch (level) {
    case 1:
        if (!readCounters(ncid, s, info)) {
            noteBadFile(info);
            return false;
        }
        info->ensureRecordCapacity(info->recordCount);
        if (info->bookkeepingStale && !_remaking)
            return remakeFromRecords(io, info, nullptr);
        return true;
    case 2:
        if (bins <= 1)
            return true;
        if (!info->firstInBin)
            info->firstInBin.reset(new int[static_cast<size_t>(bins)]());
        if (!info->lastInBin)
            info->lastInBin.reset(new int[static_cast<size_t>(bins)]());
        if (!io.get(s->firstInBin, NcPos{0}, NcPos{bins}, info->firstInBin.get())) {
            logReadFailure("firstInBin", ncid, " firstInBinVar  ", s->firstInBin);
            return false;
        }
        if (!io.get(s->lastInBin, NcPos{0}, NcPos{bins}, info->lastInBin.get())) {
            logReadFailure("lastInBin", ncid, " lastInBinVar  ", s->lastInBin);
            return false;
        }
        for (int b = 0; b < bins; ++b) {
            if (validRecord(info->firstInBin[b]) && validRecord(info->lastInBin[b]))
                continue;
            // Bins written after the header the disk holds (its pages reach
            // the disk in any order): a writable store makes them again,
            // with the rest of the bookkeeping, from the records.
            if (!_writable || _remaking || _staticFile)
                return badValue("firstInBin or lastInBin");
            logStaleBookkeeping(info, "bins of", "name", info->recordCount,
                                "firstInBin or lastInBin out of range: ");
            return remakeFromRecords(io, info, nullptr);
        }
        return true;
    case 3: {
        if (maxIds <= 0)
            return true;
        const size_t rows = static_cast<size_t>(maxIds);
        if (!info->staticIds)
            info->staticIds.reset(new char[rows * static_cast<size_t>(idLen)]());
        if (!info->lastRecord)
            info->lastRecord.reset(new int[rows]());
        if (!io.get(s->staticIds, NcPos{0, 0}, NcPos{maxIds, idLen}, info->staticIds.get())) {
            logReadFailure("staticIds", ncid, "  staticIdsVar ", s->staticIds);
            return false;
        }
        if (!io.get(s->lastRecord, NcPos{0}, NcPos{maxIds}, info->lastRecord.get())) {
            logReadFailure("lastRecord", ncid, "  lastRecordVar ", s->lastRecord);
            return false;
        }
        if (bins > 1) {
            bool read;
            if (s->charInventories) {
                if (!info->charInventory)
                    info->charInventory.reset(new char[rows * static_cast<size_t>(bins)]());
                read = io.get(s->inventory, NcPos{0, 0}, NcPos{maxIds, bins},
                              info->charInventory.get());
            } else {
                if (!info->inventory)
                    info->inventory.reset(new int[rows]());
                read = io.get(s->inventory, NcPos{0}, NcPos{maxIds}, info->inventory.get());
            }
            if (!read) {
                logReadFailure("inventory", ncid, "  inventoryVar ", s->inventory);
                return false;
            }
        }
        // Each row ends within itself; the rows in use are sorted and
        // distinct, and each names a record of the file.
        char* ids = info->staticIds.get();
        for (int i = 0; i < maxIds; ++i)
            ids[static_cast<size_t>(i + 1) * idLen - 1] = '\0';
        // A writable store mends a table a writer left half written
        // (stopped between its blocks, or by a power loss) from the records,
        // so that no record is taken for another station's and none is
        // placed twice.
        if (_writable && s->hasChaining() && !_remaking)
            return mendStationTable(io, info);
        for (int i = 0; i < info->nStaticIds; ++i) {
            if (!validRecord(info->lastRecord[i]) && _writable && !_remaking && !_staticFile) {
                logStaleBookkeeping(info, "station table of", "names", info->recordCount, "");
                return remakeFromRecords(io, info, nullptr);
            }
            if (!validRecord(info->lastRecord[i]))
                return badValue("lastRecord");
            if (i > 0 && strncmp(ids + static_cast<size_t>(i - 1) * idLen,
                                 ids + static_cast<size_t>(i) * idLen, static_cast<size_t>(idLen)) >= 0)
                return badValue("staticIds order");
        }
        return true;
    }
    case 4: {
        if (s->timeVariables.length() == 0)
            return true;
        const int n = info->recordCount;
        info->ensureRecordCapacity(n);
        const size_t capacity = static_cast<size_t>(info->recordCapacity);
        if (!info->recordTimes)
            info->recordTimes.reset(new int[capacity]());
        if (!readRecordTimes(io, info, info->recordTimes.get()))
            return false;
        if (s->prevRecord >= 0) {
            if (!readPerRecord(s->prevRecord, info->prevRecord, "prevRecord", "  prevRecordVar "))
                return false;
            // A chain only ever points back, so following it always ends.
            // Only a last record that no station or bin names may hold
            // anything: a writer stopped (or a disk filled) while committing
            // it, and the writer takes it again for its next record.
            auto named = [&](int r) {
                for (int i = 0; info->lastRecord && i < info->nStaticIds; ++i)
                    if (info->lastRecord[i] == r)
                        return true;
                for (int b = 0; info->lastInBin && b < s->nInventoryBins; ++b)
                    if (info->lastInBin[b] == r)
                        return true;
                return false;
            };
            for (int r = 0; r < n; ++r) {
                if (info->prevRecord[r] < r)
                    continue;
                if (r < n - 1 || named(r))
                    return badValue("prevRecord");
                info->prevRecord[r] = -1;
            }
        }
        return true;
    }
    case 5: {
        const int n = info->recordCount;
        info->ensureRecordCapacity(n);
        const size_t capacity = static_cast<size_t>(info->recordCapacity);
        if (!readPositions(io, info))
            return false;
        if (idLen > 0) {
            if (!info->recordIds)
                info->recordIds.reset(new char[capacity * static_cast<size_t>(idLen)]());
            if (!readRecordKeys(io, info, info->recordIds.get(), info->latitudes.get(),
                                info->longitudes.get()))
                return false;
        }
        info->forgetPartialKeys();
        if (s->isOverflow >= 0 &&
            !readPerRecord(s->isOverflow, info->isOverflow, "isOverflow", "  isOverflowVar "))
            return false;
        return true;
    }
    default:
        return true;
    }
}

bool NetcdfPointData::derivesBookkeeping() const
{
    return !_writable && !_staticFile;
}

bool NetcdfPointData::deriveBookkeeping(const NetcdfIo& io, PointNetcdfFileInfo* info)
{
    const PointFileStructure* s = info->structure;
    const long count = io.recordCount();
    if (count < 0 || count > INT_MAX) {
        logReadFailure("record dimension", io.ncid(), "  recordDim ", s->recordDim);
        return false;
    }
    // The records the header counts, read after it: each holds every value
    // the writer gave it before the count reached the file.
    info->freeStructure();
    info->readLevel = 0;
    const int n = static_cast<int>(count);
    info->recordCount = n;
    info->ensureRecordCapacity(n);
    const size_t capacity = static_cast<size_t>(info->recordCapacity);
    const size_t idLen = s->totalIdLen > 0 ? static_cast<size_t>(s->totalIdLen) : 0;
    info->recordTimes.reset(new int[capacity]());
    if (s->timeVariables.length() > 0 && !readRecordTimes(io, info, info->recordTimes.get()))
        return false;
    if (!readPositions(io, info))
        return false;
    if (idLen > 0) {
        info->recordIds.reset(new char[capacity * idLen]());
        if (!readRecordKeys(io, info, info->recordIds.get(), info->latitudes.get(),
                            info->longitudes.get()))
            return false;
    }
    if (!findPartialRecords(io, info, info->recordIds.get(),
                            s->timeVariables.length() > 0 ? info->recordTimes.get() : nullptr))
        return false;
    info->forgetPartialKeys();
    const char noKey = '\0';
    const RecordBookkeeping made(*s, info->coverageStart, n,
                                 idLen > 0 ? info->recordIds.get() : &noKey,
                                 info->recordTimes.get(),
                                 info->partial.empty() ? nullptr : info->partial.data());
    const size_t rows = static_cast<size_t>(s->maxStaticIds > 0 ? s->maxStaticIds : 0);
    const size_t bins = static_cast<size_t>(s->nInventoryBins);
    info->nStaticIds = made.stations;
    // Without a table every record is searched as an overflow record.
    info->firstOverflow = rows > 0 ? made.firstOverflow : 0;
    if (rows > 0) {
        info->staticIds.reset(new char[rows * idLen]);
        std::copy(made.staticIds.begin(), made.staticIds.end(), info->staticIds.get());
        info->lastRecord.reset(new int[rows]);
        std::copy(made.lastRecord.begin(), made.lastRecord.end(), info->lastRecord.get());
    }
    if (bins > 1) {
        if (s->charInventories) {
            info->charGlobalInventory.reset(new char[bins]);
            std::copy(made.charGlobalInventory.begin(), made.charGlobalInventory.end(),
                      info->charGlobalInventory.get());
            info->charInventory.reset(new char[rows * bins]());
            std::copy(made.charInventory.begin(), made.charInventory.end(),
                      info->charInventory.get());
        } else {
            info->globalInventory = static_cast<int>(made.globalInventory);
            info->inventory.reset(new int[rows]());
            std::copy(made.inventory.begin(), made.inventory.end(), info->inventory.get());
        }
        info->firstInBin.reset(new int[bins]);
        std::copy(made.firstInBin.begin(), made.firstInBin.end(), info->firstInBin.get());
        info->lastInBin.reset(new int[bins]);
        std::copy(made.lastInBin.begin(), made.lastInBin.end(), info->lastInBin.get());
    }
    if (s->hasChaining()) {
        info->prevRecord.reset(new int[capacity]());
        std::copy(made.prevRecord.begin(), made.prevRecord.end(), info->prevRecord.get());
    }
    if (rows > 0) {
        info->isOverflow.reset(new int[capacity]());
        std::copy(made.isOverflow.begin(), made.isOverflow.end(), info->isOverflow.get());
    }
    info->readLevel = 5;
    return true;
}

bool NetcdfPointData::readRecordTimes(const NetcdfIo& io, PointNetcdfFileInfo* info, int* times)
{
    const PointFileStructure* s = info->structure;
    const int n = info->recordCount;
    if (n <= 0 || s->timeVariables.length() == 0)
        return true;
    const int timeVar = s->invTime >= 0 ? s->invTime : s->timeVariables[0];
    bool read;
    if (io.varType(timeVar) == NC_INT) {
        read = io.get(timeVar, NcPos{0}, NcPos{n}, times);
    } else {
        std::vector<double> values(static_cast<size_t>(n));
        read = io.get(timeVar, NcPos{0}, NcPos{n}, values.data());
        for (int r = 0; read && r < n; ++r)
            times[r] = secondsOf(values[static_cast<size_t>(r)]);
    }
    if (!read)
        logReadFailure("basic time data", io.ncid(), "  count[0] ", n);
    return read;
}

bool NetcdfPointData::readPositions(const NetcdfIo& io, PointNetcdfFileInfo* info)
{
    const PointFileStructure* s = info->structure;
    if (s->latitude < 0 || s->longitude < 0)
        return true;
    const int n = info->recordCount;
    info->ensureRecordCapacity(n);
    const size_t capacity = static_cast<size_t>(info->recordCapacity);
    if (!info->latitudes)
        info->latitudes.reset(new float[capacity]());
    if (!info->longitudes)
        info->longitudes.reset(new float[capacity]());
    if (n > 0 && (!io.get(s->latitude, NcPos{0}, NcPos{n}, info->latitudes.get()) ||
                  !io.get(s->longitude, NcPos{0}, NcPos{n}, info->longitudes.get()))) {
        logReadFailure("lats and lons", io.ncid(), "  latitudeVar ", s->latitude);
        return false;
    }
    return true;
}

bool NetcdfPointData::readRecordKeys(const NetcdfIo& io, PointNetcdfFileInfo* info, char* rows,
                                     const float* latitudes, const float* longitudes)
{
    const PointFileStructure* s = info->structure;
    const int n = info->recordCount;
    const size_t idLen = static_cast<size_t>(s->totalIdLen);
    memset(rows, 0, static_cast<size_t>(n) * idLen);
    if (n == 0)
        return true;
    if (s->latLonIds) {
        std::vector<float> lats, lons;
        if (!latitudes || !longitudes) {
            lats.resize(static_cast<size_t>(n));
            lons.resize(static_cast<size_t>(n));
            if (!io.get(s->latitude, NcPos{0}, NcPos{n}, lats.data()) ||
                !io.get(s->longitude, NcPos{0}, NcPos{n}, lons.data())) {
                logReadFailure("info needed to create recordIds", io.ncid(), "  latitudeVar ",
                               s->latitude);
                return false;
            }
            latitudes = lats.data();
            longitudes = lons.data();
        }
        // A record whose position cannot be keyed keeps an empty id.
        for (int r = 0; r < n; ++r) {
            TextString key;
            LatLonCoord position(latitudes[r], longitudes[r]);
            if (makeKey(s, SeqOf<TextString>(), &position, key))
                strncpy(rows + static_cast<size_t>(r) * idLen, key.c_str(), idLen - 1);
        }
        return true;
    }
    for (int k = 0; k < s->idVariables.length(); ++k) {
        const size_t width = static_cast<size_t>(s->idLengths[k]);
        std::vector<char> text(static_cast<size_t>(n) * width + 1, '\0');
        if (!io.get(s->idVariables[k], NcPos{0, 0}, NcPos{n, static_cast<long>(width)},
                    text.data())) {
            logReadFailure("info needed to create recordIds", io.ncid(), "  idVar ",
                           s->idVariables[k]);
            return false;
        }
        for (int r = 0; r < n; ++r) {
            char* row = rows + static_cast<size_t>(r) * idLen;
            const char* piece = text.data() + static_cast<size_t>(r) * width;
            size_t used = strnlen(row, idLen - 1);
            size_t length = strnlen(piece, width);
            size_t room = idLen - 1 - used;
            memcpy(row + used, piece, length < room ? length : room);
        }
    }
    return true;
}

bool NetcdfPointData::findPartialRecords(const NetcdfIo& io, PointNetcdfFileInfo* info,
                                         const char* rows, const int* binTimes)
{
    const PointFileStructure* s = info->structure;
    const int n = info->recordCount;
    std::vector<char> partial(static_cast<size_t>(n > 0 ? n : 0), 0);
    // The first record that is not whole, and the first key it lacks.
    int first = n;
    std::string lacked;
    auto mark = [&](int r, const std::string& key) {
        partial[static_cast<size_t>(r)] = 1;
        if (r < first) {
            first = r;
            lacked = key;
        }
    };
    const size_t idLen = s->totalIdLen > 0 ? static_cast<size_t>(s->totalIdLen) : 0;
    NetcdfIo::VarInfo var;
    if (!s->latLonIds && rows && idLen > 0) {
        const std::string name =
            s->idVariables.length() > 0 && io.varInfo(s->idVariables[0], var) ? var.name.c_str()
                                                                              : "id";
        for (int r = n - 1; r >= 0; --r)
            if (rows[static_cast<size_t>(r) * idLen] == '\0')
                mark(r, name);
    }
    if (s->latLonIds && s->latitude >= 0 && s->longitude >= 0 && n > 0) {
        std::vector<float> lats(static_cast<size_t>(n)), lons(static_cast<size_t>(n));
        const bool cached = info->latitudes && info->longitudes;
        if (!cached && (!io.get(s->latitude, NcPos{0}, NcPos{n}, lats.data()) ||
                        !io.get(s->longitude, NcPos{0}, NcPos{n}, lons.data()))) {
            logReadFailure("lats and lons", io.ncid(), "  latitudeVar ", s->latitude);
            return false;
        }
        const float* la = cached ? info->latitudes.get() : lats.data();
        const float* lo = cached ? info->longitudes.get() : lons.data();
        // A position the writer takes lies on the globe; 0, 0 is what a page
        // of zeros holds.
        for (int r = n - 1; r >= 0; --r)
            if (!(la[r] >= -90 && la[r] <= 90 && lo[r] >= -180 && lo[r] <= 180) ||
                (la[r] == 0 && lo[r] == 0))
                mark(r, "position");
    }
    SeqOf<int> times = s->timeVariables;
    if (s->invTime >= 0 && times.find(s->invTime) < 0)
        times.append(s->invTime);
    // The binning time a writer gives every record lies after 1970 and
    // before the last second; a fill value is clamped to one of the ends.
    const int binVar = s->invTime >= 0 ? s->invTime : times.length() > 0 ? times[0] : -1;
    if (binTimes && binVar >= 0) {
        const std::string name = io.varInfo(binVar, var) ? var.name.c_str() : "time";
        for (int r = n - 1; r >= 0; --r)
            if (binTimes[r] <= 0 || binTimes[r] == INT_MAX)
                mark(r, name);
        times.remove(times.find(binVar), times.find(binVar));
    }
    std::vector<double> values(static_cast<size_t>(n));
    std::vector<int> ints(static_cast<size_t>(n));
    for (int k = 0; k < times.length() && n > 0; ++k) {
        const int v = times[k];
        double fill = 0;
        const bool isInt = io.varType(v) == NC_INT;
        bool read = isInt ? io.get(v, NcPos{0}, NcPos{n}, ints.data())
                          : io.get(v, NcPos{0}, NcPos{n}, values.data());
        if (!read || !io.fillValue(v, fill) || !io.varInfo(v, var)) {
            logReadFailure("basic time data", io.ncid(), "  count[0] ", n);
            return false;
        }
        for (int r = n - 1; r >= 0; --r) {
            const double t = isInt ? ints[static_cast<size_t>(r)] : values[static_cast<size_t>(r)];
            if (!(t != 0 && t != fill && t == t))
                mark(r, var.name.c_str());
        }
    }
    const int count = static_cast<int>(std::count(partial.begin(), partial.end(), 1));
    if (count != info->partialSaid && count > 0)
        PD_LOG(PROBLEM) << count << " of the " << n << " records of " << info->path
                        << " are not whole (record " << first << " holds no " << LogText(lacked)
                        << ", as a page of zeros leaves it: one the disk lost, or one a power "
                           "loss left unwritten); no answer, station or chain of the store "
                           "takes them"
                        << std::endl;
    info->partialSaid = count;
    if (count == 0)
        partial.clear();
    info->partial = std::move(partial);
    return true;
}

void NetcdfPointData::resyncAndReport(AbsTime time, const char* what)
{
    if (resyncMark > 0) {
        PD_LOG(BUG) << "PANIC!!!  Things really screwed up in NetcdfPointData for "
                    << LogText(_directory) << std::endl;
        std::cerr << "PANIC!!! Things really screwed up in "
                  << "NetcdfPointData for " << LogText(_directory) << std::endl;
        return;
    }
    ++resyncMark;
    PD_LOG(BUG) << "Failed to lookup " << time.toString(TIME_FORMAT)
                << " in file dictionary while " << what << ": " << LogText(_directory) << std::endl;
    while (_fileInfos.count() > 0) {
        PointNetcdfFileInfo* info = _fileInfos.value(0);
        if (info)
            deleteFileInfo(info);
        else
            _fileInfos.remove(_fileInfos.key(0));
    }
    _fileInfos = Dict<AbsTime, PointNetcdfFileInfo*>();
    // Only records taken out under their clients keep their handles.
    Dict<unsigned long, PointNetcdfFileInfo*> held;
    for (int i = 0; i < _handles.count(); ++i) {
        if (_handles.value(i) && _handles.value(i)->detached)
            held.insert(_handles.key(i), _handles.value(i));
    }
    _handles = held;
    for (int i = 0; i < _structures.count(); ++i)
        delete _structures.value(i);
    _structures = Dict<TextString, PointFileStructure*>();
    _templateStructure = nullptr;
    _fileTimes = SeqOf<AbsTime>();
    _oldestLookupStart = _oldestLookupEnd = _newestLookupStart = _newestLookupEnd = 0;
    _latestCoverageEnd = _earliestAcceptedTime = 0;
    _lastWrittenFileInfo = _currentFileInfo = nullptr;

    NcFile* source = openNetCdfFile(_directory + "/template", false, true);
    if (!source) {
        resyncMark = 0;
        return;
    }
    _templateStructure = analyzeStructure(NetcdfIo::fileId(source), nullptr);
    if (_templateStructure)
        _templateStructure->useCount = 1;
    deleteNcFile(source);
    // The directory's time has not changed: list it anyway.
    _forceListing = true;
    updateFileInfo();
    ++_resyncCount;
    resyncMark = 0;
    PD_LOG(PROBLEM) << "Resync count is now " << _resyncCount << std::endl;
}
