// The store's construction, the two factories and their caches, the
// ".override" files, destruction and the small accessors.
#include "NetcdfPointData.h"
#include "isShortage.h"

#include "DM_DataAccessInfo.h"
#include "DiskCommit.h"
#include "InfoFileServer.h"
#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "TextBuffer.h"
#include "dmFileTimes.h"
#include "splitFields.h"

#include "PassJournal.h"
#include "SafeDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every log line of this file goes through QEV_LOG under the name "NetcdfPointData", in the
// LogStream category given.
#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

PointNetcdfFileInfo* NetcdfPointData::newestClientlessObject = nullptr;
PointNetcdfFileInfo* NetcdfPointData::oldestClientlessObject = nullptr;
int NetcdfPointData::clientlessCount = 0;
int NetcdfPointData::nClientlessHandles = 0;
PointNetcdfFileInfo* NetcdfPointData::clientlessCursor = nullptr;
int NetcdfPointData::fileOpenCount = 0;
// The open files a listing expects before any store (each store adds two).
static const int EXPECTED_OPEN_FILES = 8;
// Starts at 8, grows by two for each store getNetcdfPointData caches, and goes back to 8 in
// forgetAllStores.
int NetcdfPointData::expectedOpenFiles = EXPECTED_OPEN_FILES;
// Starts at 1; disableNcSync sets it to 0 for the whole process, and nothing here sets it back.
int NetcdfPointData::NC_SYNC_WORKS_FOR_WRITING = 1;
// The destructor lowers this for a store that still has a journal failure; retryJournals does
// nothing while it is 0 or less.
int NetcdfPointData::heldStores = 0;
unsigned NetcdfPointData::refusedForJournal = 0;
unsigned NetcdfPointData::refusedForShortage = 0;
// Set to 0 before each new store is built, so that setUpShortage reports only a shortage met by
// the latest construction.
int NetcdfPointData::lastSetUpShortage = 0;
unsigned NetcdfPointData::shortagesRecovered = 0;
unsigned NetcdfPointData::journalsRecovered = 0;

namespace {

// The store caches by path: made on first use and never destroyed, so that
// a store is still found by code that runs in static destructors.
Dict<TextString, NetcdfPointData*>& writableStores()
{
    static Dict<TextString, NetcdfPointData*>* stores = new Dict<TextString, NetcdfPointData*>();
    return *stores;
}

Dict<TextString, NetcdfPointData*>& readOnlyStores()
{
    static Dict<TextString, NetcdfPointData*>* stores = new Dict<TextString, NetcdfPointData*>();
    return *stores;
}

} // namespace

NetcdfPointData* NetcdfPointData::getNetcdfPointData(const TextString& path, bool writable,
                                                     bool staticFile)
{
    PD_LOG(VERBOSE) << "getting NetcdfPointData " << LogText(path) << std::endl;
    Dict<TextString, NetcdfPointData*>& cache = writable ? writableStores() : readOnlyStores();
    NetcdfPointData* store = nullptr;
    // A cached store is returned as it is; a path fetched writable and read-only gets two separate
    // stores, one in each cache.
    if (cache.find(path, nullptr, &store))
        return store;
    lastSetUpShortage = 0;
    store = new NetcdfPointData(path, writable, staticFile);
    // The constructor leaves _templateStructure null when it returns early: the directory lock
    // failed, no template or data file could be opened, or analyzeStructure gave nothing.
    if (!store->_templateStructure) {
        // Not remembered: the next fetch tries again, so that a directory
        // made later, or one another process held locked, is had then.
        delete store;
        return nullptr;
    }
    expectedOpenFiles += 2;
    cache.insert(path, store);
    return store;
}

// Only writable stores are visited, and each one whose journal failed gets reopenJournal.
void NetcdfPointData::retryJournals()
{
    if (heldStores <= 0)
        return;
    Dict<TextString, NetcdfPointData*>& cache = writableStores();
    for (int i = 0; i < cache.count(); ++i) {
        NetcdfPointData* store = cache.value(i);
        if (store && !store->_journalFailure.empty())
            store->reopenJournal();
    }
}

unsigned NetcdfPointData::journalRefusals() { return refusedForJournal; }

unsigned NetcdfPointData::journalRecoveries() { return journalsRecovered; }

unsigned NetcdfPointData::shortageRefusals() { return refusedForShortage; }

unsigned NetcdfPointData::shortageRecoveries() { return shortagesRecovered; }

int NetcdfPointData::setUpShortage() { return lastSetUpShortage; }

// For each writable store, every file time that waits for want of resources is tried again. It
// counts as recovered when its file opens, or when the file is missing and a new one could be
// made.
void NetcdfPointData::retryShortFiles()
{
    Dict<TextString, NetcdfPointData*>& cache = writableStores();
    for (int i = 0; i < cache.count(); ++i) {
        NetcdfPointData* store = cache.value(i);
        if (!store)
            continue;
        // The files a failed storing step held back, first.
        store->takeBackAllHeld();
        // The times are copied first because the loop below removes times from _shortFileTimes,
        // and an index walk over a changing list would skip some of them.
        std::vector<AbsTime> waiting;
        for (int k = 0; k < store->_shortFileTimes.count(); ++k)
            waiting.push_back(store->_shortFileTimes[k]);
        for (const AbsTime& fileTime : waiting) {
            const TextString name = dmMakeTimeFileName(store->_directory, fileTime, "", "");
            std::string why;
            int fd = SafeDirectory::openFile(name.c_str(), O_RDONLY | O_NONBLOCK, 0,
                                             SafeDirectory::READ_AT_NAME, why);
            // errno is read before close, which could overwrite it.
            int error = fd < 0 ? errno : 0;
            if (fd >= 0)
                close(fd);
            if (error == ENOENT) {
                // A file that could not be made: its copy needs the
                // directory, the template and the copy open at once.
                const SafeDirectory dir(store->_directory.c_str());
                SafeDirectory::Failure failure;
                fd = dir.ok() ? SafeDirectory::openFileAt(dir.fd(), "template",
                                                          O_RDONLY | O_NONBLOCK, 0,
                                                          SafeDirectory::READ_AT_NAME, &failure)
                              : -1;
                // A third descriptor, duplicated from the template's, checks that the process can
                // hold the directory, the template and the copy at once; error stays ENOENT only
                // when all three were had.
                const int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
                error = !dir.ok() ? dir.failure().error : fd < 0 ? failure.error
                        : copy < 0 ? errno : ENOENT;
                for (int open : {fd, copy})
                    if (open >= 0)
                        close(open);
            }
            // Still short: the time keeps waiting. Any other outcome, including an error that
            // isShortage does not count, ends the wait.
            if (isShortage(error))
                continue;
            store->_shortFileTimes.remove(fileTime);
            store->_badFileTimes.remove(fileTime);
            store->_forceListing = true;
            store->_nextCheckTime = 0;
            ++shortagesRecovered;
            // Only a file that opened clears _shortSaid and is logged. A time recovered through a
            // missing file stays in _shortSaid, so noteShortage will not log it again.
            if (error == 0) {
                store->_shortSaid.remove(fileTime);
                PD_LOG(EVENT) << "The data file " << name << " can be opened again: records of "
                              << "its time are stored" << std::endl;
            }
        }
    }
}

// Frees descriptors from writable stores only: it closes each file object or handle that no client
// holds (clientCount 0 or less), plus a journal's appending descriptor when closeAppending reports
// one. It returns how many were given back.
int NetcdfPointData::giveBackDescriptors()
{
    int given = 0;
    Dict<TextString, NetcdfPointData*>& cache = writableStores();
    for (int i = 0; i < cache.count(); ++i) {
        NetcdfPointData* store = cache.value(i);
        if (!store)
            continue;
        for (int k = 0; k < store->_fileInfos.count(); ++k) {
            PointNetcdfFileInfo* info = store->_fileInfos.value(k);
            if (info && info->clientCount <= 0 && (info->file || info->handle)) {
                store->closeFile(info);
                ++given;
            }
        }
        if (store->_journal && store->_journal->closeAppending())
            ++given;
    }
    return given;
}

// A time is added once. Its problem is logged only while it is not in _shortSaid, which
// retryShortFiles clears only when the file opens again.
void NetcdfPointData::noteShortage(AbsTime fileTime, const TextString& path, int error,
                                   bool made)
{
    if (_shortFileTimes.find(fileTime))
        return;
    _shortFileTimes.insert(fileTime);
    if (_shortSaid.find(fileTime))
        return;
    _shortSaid.insert(fileTime);
    PD_LOG(PROBLEM) << "The data file " << path << (made ? " cannot be made" : " cannot be opened")
                    << " for now (" << std::strerror(error)
                    << "): records of its time wait until it can be" << std::endl;
}

// A key whose DM_DataAccessInfo has both a prefix and a suffix names a static file found through
// InfoFileServer. Any other key names a directory under QEV_DATA, e.g. "/data" and "obs" give
// "/data/obs".
NetcdfPointData* NetcdfPointData::getNetcdfPointDataForKey(DataAccessKey key, bool writable)
{
    PD_LOG(VERBOSE) << "getting NetcdfPointData " << key << std::endl;
    DM_DataAccessInfo info(key);
    // A key of 0 after construction is how DM_DataAccessInfo shows that it failed.
    if (info.key() == 0) {
        PD_LOG(PROBLEM) << "Error in DM_DataAccessInfo constructor" << std::endl;
        return nullptr;
    }
    if (info.filePrefix().length() > 0 && info.fileSuffix().length() > 0) {
        TextString name = info.staticPath();
        TextString found = InfoFileServer::findFile(name);
        if (found.length() == 0) {
            PD_LOG(PROBLEM) << "Could not find static file " << LogText(name) << std::endl;
            return nullptr;
        }
        return getNetcdfPointData(found, writable, true);
    }
    const char* data = getenv("QEV_DATA");
    if (!data || !*data) {
        PD_LOG(PROBLEM) << "Env var QEV_DATA not defined" << std::endl;
        return nullptr;
    }
    return getNetcdfPointData(TextString(data) + "/" + info.directory(), writable, false);
}

void NetcdfPointData::deleteAllStores()
{
    for (Dict<TextString, NetcdfPointData*>* cache : {&writableStores(), &readOnlyStores()}) {
        // The paths stay, their stores gone (a replaced value keeps the
        // positional order).
        for (int i = 0; i < cache->count(); ++i) {
            // Deleting a store runs its destructor, which shortens cut files and closes its files.
            // Deleting a null left by an earlier call does nothing, so a second call is harmless.
            delete cache->value(i);
            cache->insert(cache->key(i), nullptr);
        }
    }
}

// Unlike deleteAllStores, this empties both caches, so the next fetch of any path builds a new
// store.
void NetcdfPointData::forgetAllStores()
{
    deleteAllStores();
    for (Dict<TextString, NetcdfPointData*>* cache : {&writableStores(), &readOnlyStores()})
        *cache = Dict<TextString, NetcdfPointData*>();
    expectedOpenFiles = EXPECTED_OPEN_FILES;
}

NetcdfPointData::NetcdfPointData(const TextString& directory, bool writable, bool staticFile)
    : _writable(writable), _staticFile(staticFile), _noRecordMapping(false), _dirModTime(0),
      _dirModTimeNs(0), _forceListing(false),
      _directory(directory), _templateStructure(nullptr), _forecasts(false), _filePeriod(3600),
      _reReadMask(0), _nextCheckTime(0), _checkInterval(60),
      _oldestLookupStart(0), _oldestLookupEnd(0), _newestLookupStart(0), _newestLookupEnd(0),
      _latestCoverageEnd(0), _earliestAcceptedTime(0), _lastWrittenFileInfo(nullptr),
      _currentFileInfo(nullptr), _selectedFile(-1), _resyncCount(0), _lockFd(-1), _inPass(false),
      _passCall(0), _passReused(0), _passLines(0), _passQuiet(0), _passSkipped(0)
{
    // This must come before any netCDF call, so that a failed open returns a status instead of
    // ending the process.
    NetcdfIo::quietErrors();
    // Only a writable directory store takes the directory lock; if the lock fails, the store has
    // no template and getNetcdfPointData discards it.
    if (_writable && !_staticFile && !lockDirectory())
        return;
    int status = NC_NOERR;
    NcFile* source = openNetCdfFile(_staticFile ? _directory : _directory + "/template", false,
                                    true, &status);
    if (!source) {
        if (isShortage(status))
            lastSetUpShortage = status;
        if (_writable || _staticFile)
            return;
        SeqOf<AbsTime>* times = dmFileTimes(_directory, "", "");
        if (times->length() > 0)
            source = openNetCdfFile(dmMakeTimeFileName(_directory, (*times)[0], "", ""), false,
                                    true);
        delete times;
        if (!source)
            return;
    }
    readOverrides(overrideFileName());
    // The file is analysed by its ncid before it is closed. A null result leaves the store
    // unusable, and the fetch deletes it.
    _templateStructure = analyzeStructure(NetcdfIo::fileId(source), nullptr);
    if (_templateStructure)
        _templateStructure->useCount = 1;
    deleteNcFile(source);
    // The callback captures this; the destructor's DiskCommit::forget removes it before the store
    // goes.
    if (_writable && !_staticFile)
        DiskCommit::onFailure(this, [this](unsigned long long device, unsigned long long inode) {
            syncFailed(device, inode);
        });
    updateFileInfo();
    openPassJournal();
}

NetcdfPointData::~NetcdfPointData()
{
    // No file stays longer than its count for want of a later pass.
    shortenCutFiles(true);
    // The journal is put to rest before the file infos are deleted.
    restJournal();
    DiskCommit::forget(this);
    if (!_journalFailure.empty())
        --heldStores;
    // The loop ends only because deleteFileInfo takes each info out of _fileInfos; a null entry is
    // removed here directly.
    while (_fileInfos.count() > 0) {
        PointNetcdfFileInfo* info = _fileInfos.value(0);
        if (!info) {
            _fileInfos.remove(_fileInfos.key(0));
            continue;
        }
        deleteFileInfo(info);
    }
    // Handles still held by clients of records already taken out of the
    // store go with the store.
    while (_handles.count() > 0) {
        PointNetcdfFileInfo* info = _handles.value(0);
        _handles.remove(_handles.key(0));
        // Only detached infos are owned here; an info that is not detached is only taken out of
        // _handles.
        if (info && info->detached) {
            delete info->handle;
            delete info;
        }
    }
    for (int i = 0; i < _structures.count(); ++i)
        delete _structures.value(i);
    // The directory lock is released last, after every file of the store is closed.
    if (_lockFd >= 0)
        close(_lockFd);
}

// A static file uses its path plus ".override". A read-only store under QEV_DATA first tries a
// name relative to the current directory, with slashes made dashes: "/data/obs/metar" under
// "/data" gives "obs-metar.override". That name is used only when the file has lines; otherwise
// the directory's template.override is used.
TextString NetcdfPointData::overrideFileName() const
{
    if (_staticFile)
        return _directory + ".override";
    const char* data = getenv("QEV_DATA");
    if (!_writable && data && *data) {
        // strstr finds QEV_DATA anywhere in the path, not only at its start.
        const char* at = strstr(_directory.c_str(), data);
        if (at) {
            const char* rest = at + strlen(data);
            while (*rest == '/')
                ++rest;
            TextString name = rest;
            for (int i = 0; i < name.length(); ++i) {
                if (name[i] == '/')
                    name[i] = '-';
            }
            name += ".override";
            TextBuffer found(name);
            if (found.lines.length() > 0)
                return name;
        }
    }
    return _directory + "/template.override";
}

void NetcdfPointData::readOverrides(const TextString& fileName)
{
    TextBuffer buffer(fileName);
    // Only lines of exactly two words become overrides, the first word mapped to the second; other
    // lines are ignored.
    for (int i = 0; i < buffer.lines.length(); ++i) {
        SeqOf<TextString> words;
        splitWords(buffer.lines[i], words);
        if (words.length() == 2)
            _overrides.insert(words[0], words[1]);
    }
}

TextString& NetcdfPointData::lastFileTimeStamp()
{
    // One stamp is shared by every store and never deleted.
    static TextString* stamp = new TextString();
    return *stamp;
}

void NetcdfPointData::disableNcSync() { NC_SYNC_WORKS_FOR_WRITING = 0; }

// Returns the store, so that calls can be chained.
NetcdfPointData& NetcdfPointData::setCheckInterval(int seconds)
{
    _checkInterval = seconds;
    return *this;
}

bool NetcdfPointData::selectFile(int i)
{
    // Only the upper bound is checked; a refused index leaves the selection as it was.
    if (i >= _fileTimes.length())
        return false;
    _selectedFile = i;
    return true;
}

SeqOf<int> NetcdfPointData::timeVariableIds() const
{
    // Returns a copy, or an empty list when the store has no template structure.
    return _templateStructure ? _templateStructure->timeVariables : SeqOf<int>();
}

SeqOf<int> NetcdfPointData::idVariableIds() const
{
    return _templateStructure ? _templateStructure->idVariables : SeqOf<int>();
}

// The caller owns the returned list. An explicit forecast list is used first. Otherwise a forecast
// store with binWidth of 1 or more gets offsets from startOffset up to fileEndOffset, exclusive:
// 0, 10800 and 3600 give 0, 3600 and 7200. Anything else gives the single offset 0.
SeqOf<int>* NetcdfPointData::forecastTimes() const
{
    const PointFileStructure* s = _templateStructure;
    if (s && s->forecastList.length() > 0)
        return new SeqOf<int>(s->forecastList);
    SeqOf<int>* times = new SeqOf<int>();
    if (s && _forecasts && s->binWidth >= 1) {
        for (int t = s->startOffset; t < s->fileEndOffset; t += s->binWidth)
            times->append(t);
    } else {
        times->append(0);
    }
    return times;
}
