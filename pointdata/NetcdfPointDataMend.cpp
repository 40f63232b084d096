// Mending the station table of a data file that a writer left half
// written.
//
// A writer places a record in two steps: the record itself (its key and
// time), committed by a sync, then the bookkeeping that points at it: the
// bins, the station table, the chain.  netCDF hands its buffers to the
// kernel piece by piece, so a writer killed between the two steps, or a
// power loss while the kernel writes the file back, can leave a part of
// that bookkeeping: the rows of a table moved for a new station without
// the count or the newest records that go with them, a station naming
// another's record, a record no station names, a record's link to its
// station's record before it (prevRecord) lost or pointing elsewhere.
// Read as it is, such a table
// takes a station's record for another station's, or places a record
// again beside the one it has.  A writable store checks each table it reads
// against the records, and makes the table again from them when they
// disagree: the keys and times are what the writer committed first, and
// placing the records again one after another, as the writer placed them,
// gives the bookkeeping it would have written.
//
// A power loss leaves more than a half-written table: the file's pages reach
// the disk in any order until it is synced, so its header may count records
// whose pages never came (read as zeros), or be older than the pages after
// it.  The store therefore keeps only the records its last commit counted
// (the pass journal's count): the records after them are taken back (the
// header's count cut) and the bookkeeping is made again from the records
// kept; counters, bins or a table naming records past the count are made
// again in the same way.
#include "NetcdfPointData.h"
#include "isShortage.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "RecordBookkeeping.h"
#include "SafeDirectory.h"
#include "StoreClock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")


bool NetcdfPointData::mendStationTable(const NetcdfIo& io, PointNetcdfFileInfo* info)
{
    const PointFileStructure* s = info->structure;
    const int n = info->recordCount;
    const size_t idLen = static_cast<size_t>(s->totalIdLen);
    std::vector<char> keys(static_cast<size_t>(n) * idLen + 1);
    if (!readRecordKeys(io, info, keys.data()) || !findPartialRecords(io, info, keys.data()))
        return false;
    std::vector<int> overflow(static_cast<size_t>(n), 0);
    if (n > 0 && s->isOverflow >= 0 &&
        !io.get(s->isOverflow, NcPos{0}, NcPos{n}, overflow.data())) {
        PD_LOG(PROBLEM) << "unable to read isOverflow of " << info->path << std::endl;
        return false;
    }
    std::vector<int> previous(static_cast<size_t>(n), -1);
    if (n > 0 && !io.get(s->prevRecord, NcPos{0}, NcPos{n}, previous.data())) {
        PD_LOG(PROBLEM) << "unable to read prevRecord of " << info->path << std::endl;
        return false;
    }
    const std::string what = halfWritten(info, keys.data(), overflow, previous);
    if (what.empty())
        return true;
    PD_LOG(PROBLEM) << "The station table of " << info->path << " was left half written ("
                    << LogText(what) << "); it is made again from its " << n << " records"
                    << std::endl;
    return remakeFromRecords(io, info, keys.data());
}

bool NetcdfPointData::remakeFromRecords(const NetcdfIo& io, PointNetcdfFileInfo* info,
                                        const char* keys)
{
    std::vector<char> read;
    if (!keys) {
        read.resize(static_cast<size_t>(info->recordCount) *
                        static_cast<size_t>(info->structure->totalIdLen) + 1);
        if (!readRecordKeys(io, info, read.data())) {
            noteBadFile(info);
            return false;
        }
        keys = read.data();
    }
    if (!remakeBookkeeping(io, info, keys)) {
        noteBadFile(info);
        return false;
    }
    info->forgetIdIndex();
    info->bookkeepingStale = false;
    _remaking = true;
    bool ok = true;
    for (int level = 1; level <= 3 && ok; ++level)
        ok = readBookkeepingLevel(io, info, level);
    _remaking = false;
    return ok;
}

void NetcdfPointData::logStaleBookkeeping(const PointNetcdfFileInfo* info, const char* what,
                                          const char* verb, long records, const std::string& detail)
{
    PD_LOG(PROBLEM) << "The " << what << " " << info->path << " " << verb
                    << " records past its " << records << " (" << detail
                    << "its header is older than the pages after it); its bookkeeping is made "
                       "again from its records"
                    << std::endl;
}

bool NetcdfPointData::mendOnOpen(PointNetcdfFileInfo* info)
{
    if (!takeBackUncommitted(info))
        return false;
    if (!info->bookkeepingStale)
        return true;
    if (!openFileInfo(info) || !remakeFromRecords(NetcdfIo(*info->handle), info, nullptr) ||
        !syncWritten(info)) {
        noteBadFile(info);
        return false;
    }
    return true;
}

bool NetcdfPointData::takeBackUncommitted(PointNetcdfFileInfo* info, TakeBackCause cause)
{
    const PointFileStructure* s = info->structure;
    const bool step = cause == STEP_FAILED;
    const int keep = step                 ? info->takeBackTo
                     : _journal && s      ? _journal->heldRecords(info->fileTime.seconds())
                                          : -1;
    const int held = info->recordCount;
    if (keep < 0 || info->clientCount > 0)
        return !step || keep < 0;
    // A failed step's file is taken back whatever it counts: it puts back
    // the records the step rewrote in place, and its bookkeeping may name
    // the record the step was placing.
    if (held <= keep && !step)
        return journalTakenBack(info);
    const unsigned memory = NetcdfIo::memoryFailures();
    // netCDF keeps the count of a file it has open, and writes it back: the
    // file is closed while its header is cut (a failed step's writes since
    // its last sync discarded).  Another file put at its name meanwhile is
    // not the store's to cut: it is taken up as such a file is, and the
    // records to take back went with the store's own, which stays marked
    // until they are.
    closeFile(info);
    if (changedWhileClosed(info)) {
        if (step)
            forgetHeld(info, false);
        return info->handle != nullptr || info->file != nullptr;
    }
    std::string why;
    // A failed step's header counts the records it gave back whole, if any.
    const bool cut = !step || info->publishedRecords > keep;
    bool ok = ownClosedFile(info->path, info);
    if (ok && step && !info->keptRecords.empty()) {
        const int fd = SafeDirectory::openFile(info->path.c_str(), O_RDWR | O_NONBLOCK, 0,
                                               SafeDirectory::REGULAR_FILE, why);
        ok = fd >= 0 && putBackKept(info, fd);
        if (fd >= 0)
            close(fd);
        if (!ok && why.empty())
            why = std::string("the records it rewrote in place could not be put back: ") +
                  std::strerror(errno);
    }
    ok = ok && (!cut || NetcdfIo::cutRecordCount(info->path, keep, why));
    if (ok) {
        // A reader that counted the records taken back may read them for a
        // second more: the file keeps their bytes until then, and is
        // shortened before it takes a record (shortenBeforePlacing).  Many
        // files cut at a start wait out one second together, not one each.
        if (cut && info->cutAt < 0)
            ++_cutFiles;
        if (cut)
            info->cutAt = StoreClock::moment();
        ok = openFileInfo(info);
    }
    if (ok) {
        const NetcdfIo io(*info->handle);
        info->freeStructure();
        info->readLevel = 0;
        // Its counters may name the records taken back: read as they are.
        _remaking = true;
        ok = readBookkeepingLevel(io, info, 1) &&
             (step ? info->recordCount <= keep : info->recordCount == keep);
        _remaking = false;
        // The bookkeeping the file holds may name the records taken back,
        // or be older than the records kept (pages of the file reach the
        // disk in any order): it is made again from the records kept.
        if (ok && !s->placesEveryRecordAnew())
            ok = remakeFromRecords(io, info, nullptr);
        ok = ok && syncWritten(info);
        if (!ok && why.empty())
            why = NetcdfIo::lastErrorText();
    }
    const std::string past = " past the " + std::to_string(keep) +
                             (step ? " it held before a bulletin whose storing failed (" +
                                         std::string(stepFailure) + ")"
                                   : std::string(" that its last commit counted"));
    if (!ok) {
        PD_LOG(PROBLEM) << "The " << std::max(held - keep, 0) << " records of " << info->path
                        << past << " could not be taken back (" << LogText(why)
                        << "); the file is not used until they are" << std::endl;
        if (info->clientCount == 0)
            closeFile(info);
        // Short of memory still: its records wait, and it is tried again.
        noteBadFile(info, step && NetcdfIo::memoryFailures() != memory ? ENOMEM : 0);
        return false;
    }
    if (step) {
        if (held > keep)
            PD_LOG(EVENT) << held - keep << " records of " << info->path << past
                          << " were taken back: no commit counted them" << std::endl;
        if (_journal)
            _journal->dropPast(info->fileTime.seconds(), keep);
        forgetHeld(info, false);
        return journalTakenBack(info);
    }
    // Found at an opening, the records past the count are a stopped run's,
    // or a copy's restored over the file after such a stop (the same file
    // to the journal's mark, or a mark that names no file): the line says
    // what is true of both.
    PD_LOG(EVENT) << held - keep << " records of " << info->path << past
                  << (cause == SYNC_FAILED
                          ? std::string(" were taken back (the file could not be synced: "
                                        "they may never reach the disk); their bulletins "
                                        "were set aside with the failure of the commit "
                                        "that could not sync it, or left in their ingest "
                                        "directory to be stored again where it failed for "
                                        "want of descriptors or memory")
                      : cause == PUT_BACK
                          ? std::string(" were taken back: the store placed them before the "
                                        "file went from its name and came back; ") +
                                UNCOMMITTED_BULLETINS
                      : _journal->foundKeptApart(info->fileTime.seconds())
                          ? std::string(" were taken back: the store placed them after that "
                                        "commit and had not taken them back when it stopped; ") +
                                UNCOMMITTED_BULLETINS
                          : std::string(" were taken back: records that a run stopped by "
                                        "a kill or a power loss placed after that commit, "
                                        "or records of a copy written over the file since "
                                        "such a stop, which the store cannot tell apart (a "
                                        "copy restored as a new file keeps every record). "
                                        "If the stopped run's, ") +
                                UNCOMMITTED_BULLETINS)
                  << std::endl;
    return journalTakenBack(info);
}

bool NetcdfPointData::journalTakenBack(PointNetcdfFileInfo* info)
{
    // A mark that kept the records apart goes before the file takes
    // another; while it cannot, the file is not used.
    std::string error;
    if (!_journal->takesBack(info->fileTime.seconds()) ||
        _journal->takenBack(info->fileTime.seconds(), info->diskFile(), error))
        return true;
    const int cause = errno;
    if (isShortage(cause)) {
        // No descriptor or memory for the journal: the records of its time
        // wait, and the line is tried again once the file opens
        // (retryShortFiles), as for a data file that cannot be opened.
        noteBadFile(info, cause);
        return false;
    }
    PD_LOG(PROBLEM) << LogText(error) << "; the data file " << info->path
                    << " is not used until its pass journal takes the line" << std::endl;
    noteBadFile(info);
    return false;
}

void NetcdfPointData::shortenCutFiles(bool wait)
{
    if (_cutFiles == 0)
        return;
    int left = 0;
    for (int i = 0; i < _fileInfos.count(); ++i) {
        PointNetcdfFileInfo* info = _fileInfos.value(i);
        if (!info || info->cutAt < 0)
            continue;
        if (wait)
            StoreClock::finishSecond(info->cutAt);
        if (!StoreClock::secondPassed(info->cutAt) || info->clientCount > 0) {
            ++left;
            continue;
        }
        // Only shortened, never lengthened: a file that cannot be keeps the
        // bytes past its count, which no reader counts any more.
        closeFile(info);
        std::string why;
        if (ownClosedFile(info->path, info) && !NetcdfIo::shortenToCount(info->path, why) &&
            errno != ENOENT)
            PD_LOG(PROBLEM) << "The data file " << info->path << " keeps the bytes of the records "
                            << "taken back past its count: " << LogText(why) << std::endl;
        // Shortened by the store, not cut by another process.
        info->forgetDisk();
        info->leaveDisk();
        info->cutAt = -1;
    }
    _cutFiles = left;
}

bool NetcdfPointData::shortenBeforePlacing(PointNetcdfFileInfo* info)
{
    if (info->cutAt < 0)
        return true;
    StoreClock::finishSecond(info->cutAt);
    shortenCutFiles(false);
    return openFileInfo(info);
}

std::string NetcdfPointData::halfWritten(PointNetcdfFileInfo* info, const char* keys,
                                         const std::vector<int>& overflow,
                                         const std::vector<int>& previous)
{
    const PointFileStructure* s = info->structure;
    const size_t idLen = static_cast<size_t>(s->totalIdLen);
    const int stations = info->nStaticIds;
    const int records = info->recordCount;
    const char* rows = info->staticIds.get();
    auto row = [&](int i) { return rows + static_cast<size_t>(i) * idLen; };
    auto key = [&](int r) { return keys + static_cast<size_t>(r) * idLen; };
    for (int i = stations; i < s->maxStaticIds; ++i)
        if (row(i)[0] != '\0')
            return "a station beyond its count of " + std::to_string(stations);
    std::string named;
    for (int i = 0; i < stations; ++i) {
        if (row(i)[0] == '\0' || (i > 0 && strncmp(row(i - 1), row(i), idLen) >= 0))
            return "its stations out of order";
        // A station may be in the table without a record yet (a template's
        // own table).
        const int r = info->lastRecord[i];
        if (r < -1 || r >= records)
            return "a station naming a record the file does not hold";
        if (r >= 0 && !info->isWhole(r))
            return "a station naming record " + std::to_string(r) + ", which is not whole";
        if (r >= 0 && strncmp(key(r), row(i), idLen) != 0) {
            int newest = records - 1;
            while (newest >= 0 && strncmp(key(newest), row(i), idLen) != 0)
                --newest;
            PD_LOG(PROBLEM) << "Station " << LogText(row(i), strnlen(row(i), idLen)) << " of "
                            << info->path << " named record " << r << ", its newest record is "
                            << newest << std::endl;
            named = "a station naming another's record";
        }
    }
    if (!named.empty())
        return named;
    // Every record but the last (whose bookkeeping a stopped writer may not
    // have begun: the writer takes it again) is its station's, or an
    // overflow record, and no newer than its station's newest.
    for (int r = 0; r + 1 < records; ++r) {
        if (key(r)[0] == '\0' || overflow[static_cast<size_t>(r)] != 0 || !info->isWhole(r))
            continue;
        int insertAt = 0;
        const int i = RecordBookkeeping::findRow(rows, stations, idLen, key(r), insertAt);
        if (i < 0)
            return "record " + std::to_string(r) + " of a station not in the table";
        if (info->lastRecord[i] < r)
            return "record " + std::to_string(r) + " newer than its station's newest";
    }
    return brokenChain(info, keys, overflow, previous);
}

std::string NetcdfPointData::brokenChain(PointNetcdfFileInfo* info, const char* keys,
                                         const std::vector<int>& overflow,
                                         const std::vector<int>& previous)
{
    // A station's chain, followed from its newest record, must pass through
    // each older record of the station and nothing else: one cut short (a
    // prevRecord lost, -1), crossing into another station's records or
    // turning on itself has the station's records it no longer reaches
    // placed again beside them.  The writer links each record to the
    // station's record before it, so the chain is sound when every record
    // names that one; a single pass over the records checks it, for the
    // stations of the table and those of the overflow area alike.  The last
    // record is left out while nothing names it (a writer stopped before
    // its bookkeeping takes it again).
    const size_t idLen = static_cast<size_t>(info->structure->totalIdLen);
    const int records = info->recordCount;
    auto key = [&](int r) { return keys + static_cast<size_t>(r) * idLen; };
    auto booked = [&](int r) {
        if (r + 1 < records || overflow[static_cast<size_t>(r)] != 0)
            return true;
        int insertAt = 0;
        const int i = RecordBookkeeping::findRow(info->staticIds.get(), info->nStaticIds, idLen, key(r), insertAt);
        return i >= 0 && info->lastRecord[i] == r;
    };
    // The newest record of each station so far.
    std::unordered_map<std::string_view, int> newest;
    newest.reserve(static_cast<size_t>(info->nStaticIds) + 16);
    for (int r = 0; r < records; ++r) {
        if (key(r)[0] == '\0' || !info->isWhole(r) || !booked(r))
            continue;
        const std::string_view station(key(r), strnlen(key(r), idLen));
        int& before = newest.try_emplace(station, -1).first->second;
        const int p = previous[static_cast<size_t>(r)];
        if (p != before) {
            const bool own = p >= 0 && p < records && strncmp(key(p), key(r), idLen) == 0;
            const std::string chain = "the chain of station " + std::string(station);
            const std::string at = " at record " + std::to_string(r);
            if (own && p >= r)
                return "a cycle in " + chain + at;
            if (own || p == -1)
                return chain + " not reaching its record " + std::to_string(before) + at;
            return chain + " leaving its records" + at;
        }
        before = r;
    }
    return "";
}

bool NetcdfPointData::remakeBookkeeping(const NetcdfIo& io, PointNetcdfFileInfo* info,
                                        const char* keys)
{
    const PointFileStructure* s = info->structure;
    const int records = info->recordCount;
    const int maxIds = s->maxStaticIds;
    const int bins = s->nInventoryBins;
    const size_t idLen = static_cast<size_t>(s->totalIdLen);
    std::vector<int> times(static_cast<size_t>(records) + 1, 0);
    if (!readRecordTimes(io, info, times.data()) ||
        !findPartialRecords(io, info, keys, s->timeVariables.length() > 0 ? times.data() : nullptr))
        return false;
    const RecordBookkeeping made(*s, info->coverageStart, records, keys, times.data(),
                                 info->partial.empty() ? nullptr : info->partial.data());

    // A file of other names is copied before it is written.
    bool ok = ownBeforeWriting(info) &&
              (maxIds <= 0 ||
               (io.put(s->staticIds, NcPos{0, 0}, NcPos{maxIds, static_cast<long>(idLen)},
                       made.staticIds.data()) &&
                io.put(s->lastRecord, NcPos{0}, NcPos{maxIds}, made.lastRecord.data()) &&
                io.put1(s->nStaticIds, NcPos{}, made.stations)));
    if (ok && maxIds > 0 && bins > 1 && s->inventory >= 0)
        ok = s->charInventories
                 ? io.put(s->inventory, NcPos{0, 0}, NcPos{maxIds, bins}, made.charInventory.data())
                 : io.put(s->inventory, NcPos{0}, NcPos{maxIds}, made.inventory.data());
    if (ok && records > 0 && s->prevRecord >= 0)
        ok = io.put(s->prevRecord, NcPos{0}, NcPos{records}, made.prevRecord.data());
    if (ok && records > 0 && maxIds > 0 && s->isOverflow >= 0)
        ok = io.put(s->isOverflow, NcPos{0}, NcPos{records}, made.isOverflow.data());
    if (ok && maxIds > 0 && s->firstOverflow >= 0)
        ok = io.put1(s->firstOverflow, NcPos{}, made.firstOverflow);
    if (ok && bins > 1) {
        ok = (s->charInventories
                  ? io.put(s->globalInventory, NcPos{0}, NcPos{bins}, made.charGlobalInventory.data())
                  : io.put1(s->globalInventory, NcPos{}, static_cast<int>(made.globalInventory))) &&
             io.put(s->firstInBin, NcPos{0}, NcPos{bins}, made.firstInBin.data()) &&
             io.put(s->lastInBin, NcPos{0}, NcPos{bins}, made.lastInBin.data());
    }
    if (ok)
        ok = io.sync();
    if (!ok)
        PD_LOG(PROBLEM) << "Could not write the station table of " << info->path
                        << " made again: " << NetcdfIo::failureText(io.ncid()) << std::endl;
    return ok;
}
