// One writer per store directory, and the passes over bulletins: the pass
// journal of the stores whose records carry no bookkeeping, the failure
// that ends a pass's placements, and the bound on the writer's lines.
#include "NetcdfPointData.h"
#include "isShortage.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "SafeDirectory.h"
#include "dmFileTimes.h"
#include "hashKey.h"
#include "makeScratchFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

const char* const NetcdfPointData::UNCOMMITTED_BULLETINS =
    "no commit counted them, so the decoder removed none of their bulletins as stored: their "
    "bulletins, if still in the ingest directory, are stored again (one whose commit failed "
    "was set aside)";

namespace {

// Writer lines a pass logs before the rest are only counted.
const int PASS_LINES = 10;

// Whether a name is one of the scratch files a writer makes on its way to a
// data file or a journal: "scrfil." or "passJournal." and its process id,
// and where that name was taken, "." and a number after it.
bool isScratchName(const std::string& name)
{
    for (const char* form : {"scrfil.", "passJournal."}) {
        const size_t n = strlen(form);
        if (name.size() <= n || name.compare(0, n, form) != 0)
            continue;
        const size_t dot = name.find('.', n);
        const auto digits = [&name](size_t from, size_t to) {
            return to > from &&
                   name.find_first_not_of("0123456789", from) >= std::min(to, name.size());
        };
        if (dot == std::string::npos ? digits(n, name.size())
                                     : digits(n, dot) && digits(dot + 1, name.size()))
            return true;
    }
    return false;
}

} // namespace

bool NetcdfPointData::lockDirectory()
{
    // The lock lives with this open directory: it goes with the store, and
    // with the process however it ends.  A link or another user's directory
    // laid in place of a part of its path is refused: the store then writes
    // nothing.
    SafeDirectory::Failure failure;
    _lockFd = SafeDirectory::openPath(_directory.c_str(), 0, &failure);
    if (_lockFd < 0 && failure.refusal != SafeDirectory::SYSTEM) {
        const std::string path = _directory.c_str();
        PD_LOG(PROBLEM) << "The point-data directory " << LogText(_directory) << " is refused ("
                        << LogText(path.substr(0, failure.partEnd)) << ": "
                        << SafeDirectory::reasonText(failure) << "); this process does not "
                        << "write it" << std::endl;
        return false;
    }
    if (_lockFd < 0 && isShortage(failure.error)) {
        // Not set up unlocked: a later fetch makes the store.
        lastSetUpShortage = failure.error;
        return false;
    }
    if (_lockFd < 0)
        return true;   // no directory: the template is not found either
    if (flock(_lockFd, LOCK_EX | LOCK_NB) == 0) {
        removeScratchFiles();
        return true;
    }
    const int error = errno;
    if (error != EWOULDBLOCK) {
        PD_LOG(PROBLEM) << "Could not lock the point-data directory " << LogText(_directory) << ": "
                        << strerror(error) << "; writing it without the lock" << std::endl;
        return true;
    }
    PD_LOG(PROBLEM) << "Another process holds the lock of the point-data directory "
                    << LogText(_directory) << " and writes it; this process does not" << std::endl;
    close(_lockFd);
    _lockFd = -1;
    return false;
}

void NetcdfPointData::removeScratchFiles()
{
    // Files a killed writer left on its way to a data file or a journal:
    // no other writer can be making one while the lock is held.
    // The directory is the one locked, opened a part at a time.
    const int listing = openat(_lockFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        std::string what;
        if (!isScratchName(name))
            continue;
        // A directory, or another account's file where others can write,
        // is not the store's to remove.
        if (!mayRemoveScratch(_lockFd, name.c_str(), what)) {
            if (!what.empty())
                PD_LOG(PROBLEM) << "The scratch name " << LogText(_directory) << "/"
                                << LogText(name) << " holds " << what
                                << ", which is left where it is" << std::endl;
        } else if (unlinkat(_lockFd, name.c_str(), 0) != 0) {
            PD_LOG(PROBLEM) << "Could not remove " << LogText(_directory) << "/" << LogText(name)
                            << ": " << strerror(errno) << std::endl;
        }
    }
    closedir(dir);
}

void NetcdfPointData::openPassJournal()
{
    const PointFileStructure* s = _templateStructure;
    if (!_writable || _staticFile || !s)
        return;
    // Every writable store counts the records its commits brought to the
    // disk; a store whose records carry no bookkeeping also notes its
    // passes.
    _notingPasses = s->placesEveryRecordAnew();
    std::unique_ptr<PassJournal> journal(new PassJournal(_directory.c_str(), _notingPasses));
    std::map<int, int> records;
    std::map<int, PassJournal::FileId> files;
    for (int i = 0; i < _fileInfos.count(); ++i) {
        PointNetcdfFileInfo* info = _fileInfos.value(i);
        if (info && info->structure) {
            records[_fileInfos.key(i).seconds()] = info->recordCount;
            files[_fileInfos.key(i).seconds()] = PassJournal::fileId(info->path.c_str());
        }
    }
    // A data file the store could not read (a disk error) keeps its count
    // until it is read.
    std::set<int> unreadable;
    std::unique_ptr<SeqOf<AbsTime>> listed(dmFileTimes(_directory, "", ""));
    for (int i = 0; i < listed->length(); ++i)
        if (!records.count((*listed)[i].seconds()))
            unreadable.insert((*listed)[i].seconds());
    std::string message;
    switch (journal->open(records, message, unreadable, files)) {
    case PassJournal::OPENED:
        if (!message.empty())
            PD_LOG(EVENT) << LogText(message) << std::endl;
        break;
    case PassJournal::SET_ASIDE:
        PD_LOG(PROBLEM) << LogText(message) << std::endl;
        break;
    case PassJournal::FAILED:
        // Its commits would be counted nowhere, and taken back at the next
        // start: nothing is stored until the journal can be used.
        holdStore(message);
        return;
    }
    _journal = std::move(journal);
    releaseStore();
    tellRecounts();
    tellUnnamedFiles();
    // Each file as its commits left it, its bookkeeping agreeing with its
    // records; a file that cannot be mended is not used for now.
    std::vector<PointNetcdfFileInfo*> unusable;
    for (int i = 0; i < _fileInfos.count(); ++i) {
        PointNetcdfFileInfo* info = _fileInfos.value(i);
        if (!info)
            continue;
        if (!mendOnOpen(info))
            unusable.push_back(info);
        else
            closeIfOld(info, _fileTimes.find(info->fileTime));
    }
    // Their times leave the listing too, which the next one makes again.
    for (PointNetcdfFileInfo* info : unusable) {
        const int at = _fileTimes.find(info->fileTime);
        if (at >= 0)
            _fileTimes.remove(at, at);
        deleteFileInfo(info);
    }
    if (!unusable.empty())
        _forceListing = true;
}

bool NetcdfPointData::takeInListedFile(PointNetcdfFileInfo* info, bool tell, bool cut)
{
    const int fileTime = info->fileTime.seconds();
    cut = cut && _journal->names(fileTime);
    if (!cut && _journal->names(fileTime))
        return true;
    std::string error;
    if (!(cut ? _journal->cutShort(fileTime, info->recordCount, error)
              : _journal->takeIn(fileTime, info->recordCount, info->diskFile(), error))) {
        PD_LOG(PROBLEM) << LogText(error) << "; the data file " << info->path
                        << (cut ? ", which another process cut short,"
                                : ", which this store did not make,")
                        << " is not used until its pass journal counts its "
                        << info->recordCount << " records" << std::endl;
        noteBadFile(info);
        return false;
    }
    // The store's own file put back, holding records it has not taken
    // back, is taken back to its committed records first (by the writer
    // where it is in use).
    if (_journal->heldRecords(fileTime) < info->recordCount)
        return takeBackUncommitted(info, PUT_BACK);
    if (tell)
        PD_LOG(EVENT) << "The data file " << info->path
                      << ", which this store did not make (restored or copied in), is taken in: "
                         "its "
                      << info->recordCount << " records count as committed" << std::endl;
    return true;
}

void NetcdfPointData::tellRecounts()
{
    for (const PassJournal::Recount& r : _journal->takeRecounts())
        PD_LOG(EVENT) << "The data file "
                      << dmMakeTimeFileName(_directory, AbsTime(r.fileTime), "", "") << " holds "
                      << r.held << " records where its pass journal counted " << r.counted
                      << " (restored, copied in or made again while the store was stopped): no "
                         "unfinished placement of this store touched it, so every record its "
                         "header counts is kept and counts as committed"
                      << std::endl;
    tellNotesLost(_journal->takeNotesShort(), "The notes of the pass journal ",
                  "account for only some of the records of ", " data files",
                  "it was cut between its notes, or a note was changed, or they were restored "
                  "with records it never noted");
}

void NetcdfPointData::tellUnnamedFiles()
{
    tellNotesLost(_journal->unnamedFiles(), "The pass journal ", "names none of ",
                  " data files that hold records",
                  "it was lost, emptied or cut short, or they were restored or copied in while "
                  "the store was stopped");
}

void NetcdfPointData::tellNotesLost(const std::vector<int>& files, const char* journal,
                                    const char* none, const char* what, const char* why)
{
    if (files.empty())
        return;
    PD_LOG(PROBLEM) << journal << LogText(_directory) << "/passJournal " << none << files.size()
                    << what << " ("
                    << dmMakeTimeFileName(_directory, AbsTime(files.front()), "", "")
                    << (files.size() > 1 ? " and others" : "") << "): " << why
                    << "; their records count as placed by bulletins whose notes are lost: a "
                       "bulletin delivered again adds none of the records such a file holds "
                       "already"
                    << std::endl;
}

void NetcdfPointData::restJournal()
{
    if (!_journal || !_journalFailure.empty())
        return;
    std::map<int, int> records;
    for (int i = 0; i < _fileInfos.count(); ++i) {
        const PointNetcdfFileInfo* info = _fileInfos.value(i);
        if (info && info->structure)
            records[_fileInfos.key(i).seconds()] = info->recordCount;
    }
    std::string error;
    if (!_journal->rest(records, error) && !error.empty())
        PD_LOG(PROBLEM) << LogText(error) << "; the pass journal of " << LogText(_directory)
                        << " stays as the store ran: a data file restored before the next start "
                           "may be taken back to its count"
                        << std::endl;
}

void NetcdfPointData::forgetGoneFile(AbsTime fileTime)
{
    std::string error;
    if (_journal && !_journal->forget(fileTime.seconds(), error))
        PD_LOG(PROBLEM) << LogText(error) << std::endl;
}

bool NetcdfPointData::journalHeld()
{
    if (!_journalFailure.empty())
        return true;
    std::string error;
    if (_journal && _journal->rewriteNeeded() && !_journal->repair(error))
        holdStore(error);
    return !_journalFailure.empty();
}

void NetcdfPointData::holdStore(const std::string& why)
{
    if (!_journalFailure.empty())
        return;
    _journalFailure = why;
    ++heldStores;
    PD_LOG(PROBLEM) << LogText(why) << "; the store " << LogText(_directory)
                    << " stores nothing until its pass journal can be used: its bulletins wait "
                       "in their ingest directory"
                    << std::endl;
}

void NetcdfPointData::journalFailed(const std::string& error, int cause, bool refusing)
{
    if (!isShortage(cause)) {
        PD_LOG(PROBLEM) << LogText(error) << std::endl;
        passFailed(error);
        return;
    }
    holdStore(error);
    if (refusing)
        ++refusedForJournal;
}

void NetcdfPointData::releaseStore()
{
    if (_journalFailure.empty())
        return;
    _journalFailure.clear();
    --heldStores;
    ++journalsRecovered;
    PD_LOG(PROBLEM) << "The pass journal of " << LogText(_directory)
                    << " can be used again: the store stores again" << std::endl;
}

void NetcdfPointData::reopenJournal()
{
    if (!_journal) {
        openPassJournal();
        return;
    }
    // Held for a journal that could not be written, it is written anew;
    // for one that could not be opened, opened.
    std::string error;
    if (_journal->rewriteNeeded() ? _journal->repair(error) : _journal->openToAppend(error))
        releaseStore();
}

bool NetcdfPointData::journaled(const PointNetcdfFileInfo* info) const
{
    return _journal && _notingPasses && _inPass && info->structure->placesEveryRecordAnew();
}

bool NetcdfPointData::recordHolds(const PointNetcdfFileInfo* info, int r, const TextString& key,
                                  const LatLonCoord* latLon, int v) const
{
    const PointFileStructure* s = info->structure;
    const size_t idLen = s->totalIdLen > 0 ? static_cast<size_t>(s->totalIdLen) : 0;
    if (info->recordTimes && info->recordTimes[r] != v)
        return false;
    return latLon ? info->latitudes && info->longitudes && info->latitudes[r] == latLon->lat &&
                        info->longitudes[r] == latLon->lon
                  : idLen > 0 && info->recordIds &&
                        strncmp(info->recordIds.get() + r * idLen, key.c_str(), idLen) == 0;
}

bool NetcdfPointData::notedRecordHolds(PointNetcdfFileInfo* info, int r, const TextString& key,
                                       const LatLonCoord* latLon, int v, std::string& reason)
{
    const std::string path = info->path.c_str();
    const std::string bulletin = passName();
    if (!readFileStructure(*info->handle, info, 5)) {
        reason = "The record of " + path + " that the notes of " + bulletin + " name could not " +
                 "be read: the bulletin may be stored already and is not stored again";
        return false;
    }
    if (recordHolds(info, r, key, latLon, v))
        return true;
    reason = "Record " + std::to_string(r) + " of " + path + ", which the pass journal notes for " +
             bulletin + ", does not hold the station and time of that record (the file was "
             "written or replaced since): the bulletin may be stored already and is not stored "
             "again";
    return false;
}

namespace {

// What the lost-notes index of a file keys a record by: its station (the
// bits of its position, or its key) and its time.
uint64_t stationTimeHash(const LatLonCoord* latLon, const char* key, size_t keyLength, int v)
{
    uint64_t hash = FNV1A_START;
    const auto mix = [&hash](const void* data, size_t n) { hash = fnv1a(hash, data, n); };
    if (latLon) {
        mix(&latLon->lat, sizeof latLon->lat);
        mix(&latLon->lon, sizeof latLon->lon);
    } else {
        mix(key, strnlen(key, keyLength));
    }
    mix(&v, sizeof v);
    return hash;
}

} // namespace

bool NetcdfPointData::lostRecordsAt(PointNetcdfFileInfo* info, const TextString& key,
                                    const LatLonCoord* latLon, int v, std::vector<int>& records,
                                    std::string& reason)
{
    const int fileTime = info->fileTime.seconds();
    const int lost = std::min(_journal->unknownRecords(fileTime), info->recordCount);
    if (lost <= 0)
        return true;
    if (!readFileStructure(*info->handle, info, 5)) {
        reason = lostUnread(info);
        return false;
    }
    const PointFileStructure* s = info->structure;
    const size_t idLen = s->totalIdLen > 0 ? static_cast<size_t>(s->totalIdLen) : 0;
    const auto hashOf = [&](const LatLonCoord* at, const char* id, int time) {
        return stationTimeHash(at, id, idLen, info->recordTimes ? time : 0);
    };
    for (int u = info->lostIndexed; u < lost; ++u) {
        const LatLonCoord at(info->latitudes ? info->latitudes[u] : 0.0f,
                             info->longitudes ? info->longitudes[u] : 0.0f);
        const char* id = info->recordIds ? info->recordIds.get() + u * idLen : "";
        info->lostByKey.emplace(hashOf(latLon ? &at : nullptr, id,
                                       info->recordTimes ? info->recordTimes[u] : 0),
                                u);
    }
    info->lostIndexed = std::max(info->lostIndexed, lost);
    const auto found = info->lostByKey.equal_range(hashOf(latLon, key.c_str(), v));
    for (auto at = found.first; at != found.second; ++at) {
        const int u = at->second;
        if (u < lost && info->isWhole(u) && !_journal->noted(fileTime, u) &&
            !_passFound.count({fileTime, u}) && recordHolds(info, u, key, latLon, v))
            records.push_back(u);
    }
    std::sort(records.begin(), records.end());
    return true;
}

bool NetcdfPointData::judgeHeld()
{
    if (_heldRecord.record < 0)
        return true;
    const HeldRecord placed = _heldRecord;
    _heldRecord = HeldRecord();
    PointNetcdfFileInfo* info = nullptr;
    // Gone with its file, or dropped with what a failed write left.
    if (!_fileInfos.find(AbsTime(placed.fileTime), nullptr, &info) || !info || !info->handle ||
        info->detached || info->recordCount != placed.record + 1)
        return true;
    const NetcdfIo io(*info->handle);
    std::string values, lost;
    bool read = io.recordValues(placed.record, values);
    int same = -1;
    for (size_t k = 0; read && same < 0 && k < placed.lost.size(); ++k) {
        const int u = placed.lost[k];
        if (_passFound.count({placed.fileTime, u}))
            continue;
        read = io.recordValues(u, lost);
        if (read && lost == values)
            same = u;
    }
    std::string error;
    if (read && same < 0) {
        // A record of its own: noted as the pass's.
        if (_journal->note(placed.call, placed.fileTime, placed.record, error))
            return true;
        journalFailed(error, errno, false);
    } else if (!read) {
        refusePass(lostUnread(info));
    } else {
        _passFound.insert({placed.fileTime, same});
    }
    // Held already, or not known not to be: never counted.
    if (takeBackLast(info, placed.record))
        return read;
    passFailed("a record of " + std::string(info->path.c_str()) +
               " held already could not be taken back");
    return false;
}

bool NetcdfPointData::takeBackLast(PointNetcdfFileInfo* info, int record)
{
    // netCDF holds nothing of the records before it (the file was synced
    // before it was placed): what it holds goes nowhere.  A file whose
    // descriptor netCDF keeps unknown is closed, and its count cut again.
    const bool discarded = NetcdfIo::discardFile(info->file);
    if (discarded) {
        --fileOpenCount;
        info->file = nullptr;
    } else {
        deleteNcFile(info->file);
    }
    info->written();
    std::string why;
    if (!discarded &&
        !(ownClosedFile(info->path, info) && NetcdfIo::cutRecordCount(info->path, record, why)))
        PD_LOG(PROBLEM) << "A record of " << info->path << " held already could not be taken "
                        << "back: " << LogText(why) << std::endl;
    if (!reopenFile(info))
        return false;
    info->recordCount = info->publishedRecords;
    _journal->reopened(info->fileTime.seconds(), info->recordCount);
    return info->recordCount == record;
}

std::string NetcdfPointData::passName() const
{
    return (_passName.length() > 0 ? _passName : _passIdentity).c_str();
}

void NetcdfPointData::beginPass(const TextString& identity, const TextString& name)
{
    if (_inPass)
        endPass(false);
    _inPass = true;
    _passIdentity = identity;
    _passName = name;
    _passCall = _passReused = _passLines = _passQuiet = _passSkipped = 0;
    _heldRecord = HeldRecord();
    _passFound.clear();
    _passWaits = false;
    _passFailure.clear();
    _passRefusal.clear();
    shortenCutFiles(false);
    std::string error;
    if (journalHeld())
        return;
    if (_journal && _notingPasses && !_journal->begin(identity.c_str(), error))
        journalFailed(error, errno, false);
}

void NetcdfPointData::endPass(bool complete)
{
    if (!_inPass)
        return;
    judgeHeld();
    const std::string name = passName();
    if (_passReused > 0)
        PD_LOG(EVENT) << _passReused << " records of an earlier pass over " << LogText(name)
                      << " taken again in " << LogText(_directory) << std::endl;
    if (!_passFound.empty())
        PD_LOG(EVENT) << _passFound.size() << " records of " << LogText(name)
                      << " are held already in " << LogText(_directory)
                      << ", the same in every value, by records of bulletins whose notes are "
                         "lost: they are not stored again"
                      << std::endl;
    // A pass that waits for descriptors or memory has its bulletin wait:
    // the records it could not place then are no failure to count.  One
    // refused as stored already says so in its refusal.
    if (_passSkipped > 0 && !_passWaits && _passRefusal.empty())
        PD_LOG(PROBLEM) << _passSkipped << " more records of " << LogText(name)
                        << " not placed in " << LogText(_directory)
                        << " after: " << LogText(_passFailure) << std::endl;
    if (_passQuiet > 0 && !_passWaits)
        PD_LOG(PROBLEM) << _passQuiet << " more lines about the records of " << LogText(name)
                        << " in " << LogText(_directory) << " not logged" << std::endl;
    std::string error;
    if (_journal && _notingPasses && _journalFailure.empty() &&
        !_journal->end(complete && _passFailure.empty(), error))
        PD_LOG(PROBLEM) << LogText(error) << std::endl;
    _inPass = false;
}

bool NetcdfPointData::passLineWanted()
{
    if (!_inPass || _passLines < PASS_LINES) {
        if (_inPass)
            ++_passLines;
        return true;
    }
    ++_passQuiet;
    return false;
}

void NetcdfPointData::refusePass(const std::string& reason)
{
    if (passLineWanted())
        PD_LOG(PROBLEM) << LogText(reason) << std::endl;
    passFailed(reason);
    _passRefusal = reason;
}

std::string NetcdfPointData::lostUnread(const PointNetcdfFileInfo* info)
{
    return "The records of " + std::string(info->path.c_str()) + " that bulletins whose notes " +
           "are lost placed could not be read: the bulletin may be stored already and is not " +
           "stored again";
}

void NetcdfPointData::passFailed(const std::string& reason)
{
    if (_inPass && _passFailure.empty())
        _passFailure = reason.empty() ? "a failed write" : reason;
}
