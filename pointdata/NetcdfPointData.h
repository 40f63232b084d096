// NetcdfPointData: the point-data store of one directory of netCDF files (or
// of one static netCDF file).
//
// A directory holds a "template" file and data files copied from it, one per
// file period, named by the period's start time ("%Y%m%d_%H%M").  The
// template's global attributes, dimensions and bookkeeping variables
// configure the store (analyzeStructure); a "template.override" file beside
// it can replace dimension sizes and global attributes by name.  The store
// keeps one record per data file (PointNetcdfFileInfo) with its cached
// bookkeeping, gives out handles (an int* whose value is the ncid of the open
// file) and takes them back.
//
// Stores are fetched by path from getNetcdfPointData and live to the end of
// the process; a path whose store cannot be set up (no template, or a
// directory another process holds locked) gives null, and is tried again at
// its next fetch.  Everything
// here is main-thread only and unlocked.  Messages are logged under the
// source name "NetcdfPointData".
#ifndef NETCDFPOINTDATA_H
#define NETCDFPOINTDATA_H

#include "AbsTime.h"
#include "DataAccessKey.h"
#include "DataTime.h"
#include "Dict.h"
#include "LatLonCoord.h"
#include "SeqOf.h"
#include "SeqOfPtr.h"
#include "Set.h"
#include "TextString.h"
#include "PointFileStructure.h"
#include "PointRecordSet.h"
#include "TimeRange.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ClassicHeader;
class NcFile;
class NetcdfIo;
class PassJournal;
struct PointFileStructure;
struct stat;
struct PointNetcdfFileInfo;

class NetcdfPointData {
public:
    // The store of a directory (or static file), made on the first fetch of
    // the path in the cache of its mode; null when it could not be set up.
    static NetcdfPointData* getNetcdfPointData(const TextString& path, bool writable,
                                               bool staticFile);
    // The store of a data-access dictionary entry: its static file (prefix
    // and suffix, found along the information-file search path) or its
    // directory below QEV_DATA.
    static NetcdfPointData* getNetcdfPointDataForKey(DataAccessKey key, bool writable);
    // Deletes every store of both caches (the caches keep their paths; no
    // store may be fetched afterwards).
    static void deleteAllStores();
    // Deletes every store of both caches and forgets their paths: the next
    // fetch of a path makes its store anew from the files on disk.  No store
    // pointer fetched before stays valid.
    static void forgetAllStores();

    // A writable store that cannot use its pass journal (it cannot be read,
    // written or written anew) stores nothing: each record asked of it is
    // refused at once and counted (journalRefusals), so that the caller
    // leaves its bulletin in the ingest directory.  A PROBLEM line names the
    // journal and the reason when the store stops, and one when it stores
    // again.  retryJournals tries each such journal again (the decoders'
    // flow calls it before each pass); journalRecoveries counts the
    // journals that could be used again.
    static void retryJournals();
    static unsigned journalRefusals();
    static unsigned journalRecoveries();
    // Records refused because a data file could not be opened for want of
    // descriptors or memory (the process's limit reached): nothing is
    // wrong with them, and the file is tried again at the next request, so
    // that the caller leaves the bulletin for a later pass.
    static unsigned shortageRefusals();
    // Each data file that could not be opened for want of descriptors or
    // memory is opened again for a moment (the flows call it before each
    // pass); one that opens is taken up again at the next request, with
    // one line.  shortageRecoveries counts such files, so that a bulletin
    // that waits for one is handled again only once one may open.
    static void retryShortFiles();
    static unsigned shortageRecoveries();
    // For a process short of descriptors: every writable store closes the
    // data files no client holds (its newest ones too, opened again at
    // their next request) and its pass journal (opened again for its next
    // line), keeping the lock of its directory, which keeps other writers
    // out.  Between bulletins only.  The number of files closed.
    static int giveBackDescriptors();
    // A storing step: the records of one bulletin, placed in any writable
    // store between beginStep and endStep.  A step that fails (a want of
    // memory, or an exception of the storing code, met at any point) is
    // abandoned instead: every record it placed is taken back, so that no
    // commit counts a record it did not write whole, nor any record of a
    // bulletin that is to be stored again.  The handles the step still
    // holds are given back without a sync, and each data file it placed
    // records in is held back to the records it held before the step:
    // the next commit counts none past them, netCDF's writes since the
    // file's last sync never reach it, and a record the step was rewriting
    // in place gets back the bytes it held, all without allocating.  The
    // file is then taken back (its header's count cut, its bookkeeping made
    // again, the notes of the records taken back dropped from its pass
    // journal); where that cannot be done now (memory still short), the
    // file stays held back and is taken back before it takes another
    // record, and before each pass (retryShortFiles).
    // why names the failure in the line that tells the take-back.
    static void beginStep();
    static void endStep();
    static void abandonStep(const char* why) noexcept;
    // The want of descriptors or memory (its errno) that made the last store
    // set-up of getNetcdfPointData fail (its directory or template could not
    // be opened); 0 when it failed otherwise or not at all.  Such a store is
    // never set up unlocked: it is made at a later fetch.
    static int setUpShortage();

    // The time-stamp name of the data file the writer used last.
    static TextString& lastFileTimeStamp();
    // Writable files are closed and reopened instead of synced.
    static void disableNcSync();

    NetcdfPointData(const TextString& directory, bool writable, bool staticFile);
    virtual ~NetcdfPointData();
    NetcdfPointData(const NetcdfPointData&) = delete;
    NetcdfPointData& operator=(const NetcdfPointData&) = delete;

    // The handle and record for one station (one id text per id variable of
    // the template) and time (one value per time variable, seconds since
    // 1970): the record already held for that station and time, or the next
    // record of the data file whose period covers the time (made from the
    // template when there is none).  On success the file has one client more
    // and newRecord says whether the record is new; null (logged) on failure.
    int* getFileHandleAndRecord(const SeqOf<TextString>& ids, SeqOf<double>& times, int& record,
                                bool& newRecord);
    // The same for a store whose records are keyed by their position.
    int* getFileHandleAndRecord(const LatLonCoord& latLon, SeqOf<double>& times, int& record,
                                bool& newRecord);
    // Why the last request for a record was refused as one this store
    // cannot hold, whatever the state of the store: its id longer than the
    // store's ids or its variable, a time no data file holds, a forecast
    // time outside those of its data file, a position off the globe.  The
    // words complete "<report>: " ("its id \"N1234\" is longer than the 8
    // characters the store's ids hold").  Empty after a record placed or a
    // failure of the store itself.
    const std::string& recordRefusal() const { return _recordRefusal; }
    // A new record for the station and time even when the station has one
    // at that time already: a second observation of the station at the same
    // time, held beside the first.  It joins the station's chain like any
    // record, so that every read of the station or of the time finds both.
    int* getFileHandleAndNewRecord(const SeqOf<TextString>& ids, SeqOf<double>& times,
                                   int& record);
    // Gives back one client of a handle.  At the last client a writable store
    // syncs the file (and closes it when it is not among the max_open newest)
    // and a read-only store keeps it on the clientless list.  False for a
    // handle the store does not hold, one whose file is gone, or a failed
    // sync.
    bool releaseHandle(int* handle);
    bool releaseHandles(const SeqOfPtr<int*>& handles);

    // A pass over one bulletin (identity: its content; name: its file, as
    // the store's lines name it, the identity when empty) begins.
    // Until it ends, a failed write or sync fails the rest of its records at
    // once, and the store logs a bounded number of lines for it.  A store
    // whose records carry no bookkeeping (keyed by position, every record a
    // new one) notes in its pass journal which records the pass places; a
    // later pass over the same bulletin, whether the earlier one ended or
    // not, takes those records the file still counts again, call by call,
    // in place, instead of new ones.
    // Records placed by passes whose notes were lost (a damaged journal set
    // aside, passes its bounds let go) are unknown: a record a pass places
    // anew that holds the same values as one of them (every value, its
    // station or position and time among them), which no other record of
    // the pass found, is that record: taken back before the file's header
    // counts it, it is not stored twice (a bulletin delivered again adds
    // nothing), and a record that differs in any value is stored.
    //
    // What a commit (DiskCommit) guarantees, for every writable store: the
    // pass journal counts the records of each data file the commit brought
    // to the disk, and the store opens each data file with those records
    // only.
    // The records after them, whose pages may have reached the disk in
    // part, in any order or not at all, are taken back: the header's record
    // count cut, the station table, chains, inventories and bins made again
    // from the records kept, with one line; their bulletins, which no commit
    // let go, place them again from the ingest directory, or wait in the
    // bad-file directory with the failure of their commit.  Bookkeeping
    // that names records past the count (a header older than the pages
    // after it) is made again from the records, never refused.  A data file
    // the store did not make (restored from a backup, copied in, or gone
    // and back since the journal forgot it) keeps every record its header
    // counts, mended only where it is damaged; the records the store places
    // after them are its own.
    void beginPass(const TextString& identity, const TextString& name = TextString());
    // complete: every record of the bulletin was placed and given back.
    // Either way the notes stay for the next pass over it, among those of
    // the most recent passes.
    void endPass(bool complete);
    // Why the store refused the current or last pass as one whose bulletin
    // may be stored already (the words to set the bulletin aside with);
    // empty when it did not.
    const std::string& passRefusal() const { return _passRefusal; }

    NetcdfPointData& setCheckInterval(int seconds);
    // Makes the i-th known file (0 the newest) the selected one; false, and
    // nothing changes, past the last.
    bool selectFile(int i);
    SeqOf<int> timeVariableIds() const;
    SeqOf<int> idVariableIds() const;
    // A new sequence (the caller deletes it) of the forecast times in seconds.
    SeqOf<int>* forecastTimes() const;

    // ---- Reading ----
    // Every read first lists the directory again when the check time has
    // come.  Time ranges and windows include both ends; only their start and
    // end are used.  A handle is good while the store holds it for a file
    // still in its view; a handle whose file went away answers a failure.

    // Small queries about handles, forecasts and variables.
    bool isValidHandle(int* handle) const;
    // The time-stamp name of the handle's data file; "" for a bad handle.
    TextString getFileTimeStamp(int* handle) const;
    NcFile* getNcFile(int* handle) const;
    // The forecast slot of t in the handle's file (-1 outside the forecast
    // list, 0 without one); hasForecasts tells which.
    int getForecastIndex(int* handle, AbsTime t, bool& hasForecasts, AbsTime& fileTime) const;
    SeqOf<TextString> getTimeVariableNames();
    SeqOf<TextString> getIdVariableNames();
    // The netCDF id (one per handle when the files differ, -1 for a file
    // without it), type and inner dimension sizes of a data variable.
    bool getVariableInfo(const TextString& name, const SeqOfPtr<int*>& handles,
                         SeqOf<int>& varIds, int& type, SeqOf<int>& dims) const;
    // The times of a file's inventory bins that hold data (a row of bin
    // characters, or a word of bin bits), rounded to a resolution, within an
    // optional window: DataTime values appended after the last one, or
    // AbsTime values kept ascending without duplicates.
    void appendCharBinDataTimes(PointNetcdfFileInfo* file, int resolution, const char* bins,
                                const TimeRange* window, SeqOf<DataTime>& times) const;
    void appendBinDataTimes(PointNetcdfFileInfo* file, int resolution, int bits,
                            const TimeRange* window, SeqOf<DataTime>& times) const;
    void appendCharBinTimes(PointNetcdfFileInfo* file, int resolution, const char* bins,
                            const TimeRange* window, SeqOf<AbsTime>& times) const;
    void appendBinTimes(PointNetcdfFileInfo* file, int resolution, int bits,
                        const TimeRange* window, SeqOf<AbsTime>& times) const;

    // Records of one file, through its handle.
    bool getRecordIds(int* handle, int first, int count, SeqOf<TextString>& ids);
    bool getRecordTimes(int* handle, int first, int count, SeqOf<long>& times);
    // The span of records that can hold data of the range.
    bool getRecordRange(TimeRange range, int* handle, int& first, int& count);
    bool getIdsInTimeRange(TimeRange range, int* handle, SeqOf<TextString>& ids, int& first,
                           int& count);
    // The records of one id inside the range, ascending.
    bool getRecordsForId(const TextString& id, TimeRange range, int* handle,
                         SeqOf<int>& records);
    bool getRecordsInTimeRange(TimeRange range, int* handle, SeqOf<int>& records);
    // The positions of one record range per handle, one range after the
    // other into the caller's arrays.
    bool getLatLons(const SeqOfPtr<int*>& handles, const SeqOf<int>& firsts,
                    const SeqOf<int>& counts, float* lats, float* lons);

    // Handles for a time range or a station, oldest file first; each one
    // counts a client of its file until it is given back.
    bool getHandlesForTimeRange(TimeRange range, SeqOfPtr<int*>& handles);
    bool getHandlesForId(const TextString& id, TimeRange range, SeqOfPtr<int*>& handles);
    // The records of a time range (or of one id) of a file added to a record
    // set: the set given, a new one (the caller deletes it) or, when nothing
    // is found, the set given unchanged.
    PointRecordSet* selectTimeRange(TimeRange range, int* handle, PointRecordSet* set);
    PointRecordSet* selectIdRecords(const TextString& id, TimeRange range, int* handle,
                                    PointRecordSet* set);

    // A data file that could not be read: out of the view at the next
    // listing (the newest file gets a pause of a second instead).
    void noteFileAccessError(PointNetcdfFileInfo* file);
    // The id of the selected file's record nearest to a position within a
    // radius (where becomes its position), "" when there is none.
    TextString nearestPoint(LatLonCoord& where, float radiusKm, float* distanceKm);
    // The position of an id's newest record in the selected file;
    // {1e12, 1e12} when it is not there.  tryCase tries the lower and upper
    // case forms too and gives the id the form found.
    LatLonCoord getIdLocation(TextString& id, bool tryCase);

    // The data times of one station, or of the whole store, over all data
    // files: ascending, without duplicates, rounded to a resolution (at least
    // the bin width; negative: the record times themselves), within an
    // optional window.  The update forms take the list an earlier call
    // returned and read again only the files that can hold newer data.  The
    // forms with a TimeRange are false at once for a range that is not valid.
    bool getIdTimes(const TextString& id, SeqOf<DataTime>& times, int resolution,
                    const TimeRange* window);
    bool getIdTimes(const TextString& id, SeqOf<DataTime>& times, int resolution);
    bool getIdTimes(const TextString& id, TimeRange window, SeqOf<DataTime>& times,
                    int resolution);
    bool updateIdTimes(const SeqOf<DataTime>* known, const TextString& id,
                       SeqOf<DataTime>& times, int resolution, const TimeRange* window);
    bool updateIdTimes(const SeqOf<DataTime>* known, const TextString& id,
                       SeqOf<DataTime>& times, int resolution);
    bool updateIdTimes(const SeqOf<DataTime>* known, const TextString& id, TimeRange window,
                       SeqOf<DataTime>& times, int resolution);
    bool getStoreDataTimes(SeqOf<DataTime>& times, int resolution, const TimeRange* window);
    bool getStoreDataTimes(SeqOf<DataTime>& times, int resolution);
    bool getStoreDataTimes(TimeRange window, SeqOf<DataTime>& times, int resolution);
    bool updateStoreDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times,
                              int resolution, const TimeRange* window);
    bool updateStoreDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times,
                              int resolution);
    bool updateStoreDataTimes(const SeqOf<DataTime>* known, TimeRange window,
                              SeqOf<DataTime>& times, int resolution);
    // The same as plain times (resolution 0: the bin width for a store with
    // forecasts, else the file period).
    bool getIdAbsTimes(const TextString& id, SeqOf<AbsTime>& times, int resolution,
                       const TimeRange* window);
    bool getIdAbsTimes(const TextString& id, SeqOf<AbsTime>& times, int resolution);
    bool getIdAbsTimes(const TextString& id, TimeRange window, SeqOf<AbsTime>& times,
                       int resolution);
    bool getStoreTimes(SeqOf<AbsTime>& times, int resolution, const TimeRange* window);
    bool getStoreTimes(SeqOf<AbsTime>& times, int resolution);
    bool getStoreTimes(TimeRange window, SeqOf<AbsTime>& times, int resolution);

private:
    friend struct NetcdfPointDataInspector; // the tests' view of the bookkeeping

    // ---- Template analysis ----
    PointFileStructure* analyzeStructure(int ncid, PointNetcdfFileInfo* info);
    // Builds a new structure; null when the layout breaks a rule.
    PointFileStructure* buildStructure(int ncid, PointNetcdfFileInfo* info);
    // The variables of an open file, by id (PointFileStructure::layout).
    static std::vector<PointFileStructure::Shape> layoutOf(const NetcdfIo& io);
    // A file of a structure's cdlDate holds each variable of its layout by
    // name, type and shape, in any order; a file of a layout of its own
    // holds the position, time and key variables the template has.
    // Otherwise _layoutRefusal says what it lacks.
    bool holdsLayout(const std::vector<PointFileStructure::Shape>& held,
                     const PointFileStructure& s);
    // A layout as text: the key of a structure of a file that holds its
    // cdlDate's variables in another order.
    static std::string layoutText(const std::vector<PointFileStructure::Shape>& layout);
    bool holdsTemplateRoles(const PointFileStructure& s);
    // Reads a file's counters (level 1) into its record: record count, global
    // inventory, nStaticIds, firstOverflow, each checked against the layout.
    bool readCounters(int ncid, const PointFileStructure* s, PointNetcdfFileInfo* info);
    int getVarId(int ncid, const TextString& name);
    int getDimSize(int ncid, const TextString& name);
    int getIntAttribute(int ncid, const TextString& name, int& value);
    int getTextAttribute(int ncid, const TextString& name, TextString& value);
    int getVariableList(int ncid, const TextString& attribute, SeqOf<int>& ids, int& total,
                        SeqOf<int>& lengths);
    // The override text of a name, when present and at most maxLength long.
    bool overrideText(const TextString& name, int maxLength, TextString& value) const;
    void readOverrides(const TextString& fileName);
    TextString overrideFileName() const;

    // ---- File records and file opening ----
    PointNetcdfFileInfo* newFileInfo(AbsTime fileTime);
    void deleteFileInfo(PointNetcdfFileInfo* info);
    // Takes a record that is going off the clientless list and out of the
    // store's pointers, and closes its file.
    void closeForGood(PointNetcdfFileInfo* info);
    // Lowers a structure's use count, destroying it at 0.
    void releaseStructure(PointFileStructure* s);
    NcFile* openNetCdfFile(const TextString& path, bool write, bool logFailure,
                           int* status = nullptr);
    // Opens a data file of the store (status and header as NetcdfIo gives
    // them).  Nothing but a regular file is opened, and for writing no link
    // at its name; a writable store keeps the records that lie whole in a
    // file whose count runs past its end (a write a power loss tore, a copy
    // or another process cut it short).  A file of other names is opened as
    // it is: the store copies it only before it writes it (ownName).
    NcFile* openDataFile(const TextString& path, int* status, ClassicHeader* header);
    // A data file with other names (hard links: a backup, a snapshot, a
    // file linked in from elsewhere) is never written through: it is
    // copied and the copy put at its name, on the disk, before the store
    // writes it, with one line.  A copy of a file its pass journal names
    // is marked in the journal before it is at the name (it may hold
    // records no commit counted).  0 (copied set when it was copied), or
    // the errno of a failure (logged).  made, when given, gets descriptors
    // of the copy (for reading and writing) and of the file copied (for
    // reading), which it closes as it goes, and the device and inode of
    // the file copied.
    struct OwnCopy {
        int copy = -1;
        int original = -1;
        unsigned long long device = 0, inode = 0;
        OwnCopy() = default;
        OwnCopy(const OwnCopy&) = delete;
        OwnCopy& operator=(const OwnCopy&) = delete;
        ~OwnCopy();
    };
    int ownName(const TextString& path, bool& copied, OwnCopy* made = nullptr);
    // Before the store writes a file by its path (closed in netCDF: its
    // record count cut, its size shortened), a file of other names is
    // copied to its name (ownName): what the commit noted of it follows
    // the copy, and info, when given, takes the copy up as the file the
    // store left.  False (logged) when it cannot be copied.
    bool ownClosedFile(const TextString& path, PointNetcdfFileInfo* info = nullptr);
    // The same before netCDF writes a record's open file by other means
    // than a record's placement (its bookkeeping made again): takeOwnCopy.
    bool ownBeforeWriting(PointNetcdfFileInfo* info);
    // A record's file given another name while the store holds it: copied
    // to its name (ownName), and netCDF's writes, those it holds too, go
    // into the copy from then on.  What the store wrote into the file since
    // its last sync (the other name came since) is taken out of the file
    // copied, which every other name keeps: the bytes it wrote over put
    // back, its record count and size as that sync left them.  What the
    // commit noted of the file follows the copy.  False when that cannot be
    // done.
    bool takeOwnCopy(PointNetcdfFileInfo* info);
    // Closes the netCDF file of a record; a writable store's file that
    // another process changed since the store last left it (cut, replaced,
    // given another name) gets nothing more from netCDF.
    void closeNcFile(PointNetcdfFileInfo* info);
    // Deletes a file object opened through the store, counting it off.
    static void deleteNcFile(NcFile*& file);
    NcFile* getFileInfoNcFile(PointNetcdfFileInfo* info);
    void closeCachedFile(PointNetcdfFileInfo* info);
    int findStaticIdIndex(const TextString& id, PointNetcdfFileInfo* info) const;
    int findNewestOverflowRecord(const TextString& id, PointNetcdfFileInfo* info) const;
    int findOverflowRecord(const TextString& id, int t1, int t2, int unused,
                           PointNetcdfFileInfo* info) const;
    static void unlinkOpenFile(PointNetcdfFileInfo* info);

    // ---- Handles, release and sync ----
    bool openFileInfo(PointNetcdfFileInfo* info);
    // Whether a writable store's data file, closed since the store last
    // wrote or listed it, was cut short or replaced by another process
    // meanwhile: it is then taken up as the disk holds it, as one changed
    // while the store held it (reopenAfterFailure), and the record asked
    // for fails with the pass.
    bool changedWhileClosed(PointNetcdfFileInfo* info);
    void giveNcFileToFileInfo(PointNetcdfFileInfo* info, NcFile* file);
    // The release of one handle; message names the caller in the sync trace.
    bool releaseOne(int* handle, const char* message);
    void closeFile(PointNetcdfFileInfo* info);
    int mysync(PointNetcdfFileInfo* info);
    // Whether a writable data file is as the store last left it; one that
    // another process removed, replaced or cut short since is logged and
    // opened again as it is now (reopenAfterFailure), and false.  Checked
    // before the store writes a record and before its sync: a file of other
    // names is copied first (takeOwnCopy).
    bool diskUnchanged(PointNetcdfFileInfo* info);
    // Opens a record's file again (its handle, when it has one, takes the
    // new ncid); false when it does not open (the record is then detached,
    // or loses its handle).
    bool reopenFile(PointNetcdfFileInfo* info);
    // After a failed write or sync, which leaves netCDF's file unusable:
    // the file opened again as the disk holds it, the records placed since
    // its last good sync (their values may not be whole) no longer
    // counted, and its bookkeeping read again.
    void reopenAfterFailure(PointNetcdfFileInfo* info);
    // Syncs a writable file by the rule of NC_SYNC_WORKS_FOR_WRITING; false
    // (logged) when the data did not reach the file.
    bool syncWritten(PointNetcdfFileInfo* info);
    // Takes a record out of the store while clients still hold its handle:
    // its file is closed, the handle's value becomes -1 and the record is
    // freed at its last release.
    void detachFileInfo(PointNetcdfFileInfo* info);
    // Frees a record taken out of the store at its last client: it leaves
    // any storing step, and its handle goes.
    void freeDetached(PointNetcdfFileInfo* info);
    static void registerClientless(PointNetcdfFileInfo* info);
    // Removes a listed record from the clientless list.
    static void listRemove(PointNetcdfFileInfo* info);
    static void stripClientless(PointNetcdfFileInfo* info);

    // ---- File list, bookkeeping levels, resynchronisation ----
    bool updateFileInfo();
    // A new record for a listed data file, opened and analysed; null (logged,
    // its time set aside) when the file cannot be used.
    PointNetcdfFileInfo* addListedFile(AbsTime fileTime, int place);
    bool readFileStructure(int ncid, PointNetcdfFileInfo* info, int level);
    // Reads the variables of one level into the record, checked against the
    // layout; false (logged) when a read fails or a value is out of range.
    bool readBookkeepingLevel(const NetcdfIo& io, PointNetcdfFileInfo* info, int level);
    // Whether the store makes each file's bookkeeping from its records
    // instead of reading the file's (a reader of a directory a writer may be
    // writing), and the making: every level at once from the records the
    // header counts; false (logged) when they cannot be read.
    bool derivesBookkeeping() const;
    bool deriveBookkeeping(const NetcdfIo& io, PointNetcdfFileInfo* info);
    // The station keys of every record of a file, one row of totalIdLen
    // characters each: the id variables joined, or the position's key.
    // The positions given are those of the file's records already read
    // (position keys are made from them instead of reading them again).
    bool readRecordKeys(const NetcdfIo& io, PointNetcdfFileInfo* info, char* rows,
                        const float* latitudes = nullptr, const float* longitudes = nullptr);
    // The positions of every record of a file into its cache (when its
    // layout has them); false (logged) when the read fails.
    bool readPositions(const NetcdfIo& io, PointNetcdfFileInfo* info);
    // Finds the records of a file that are not whole (PointNetcdfFileInfo::
    // partial): one of its keys holds nothing (zero, empty or its fill
    // value: its station id, its position where the layout keys records by
    // it, or one of its times).  A writer commits a record's keys before
    // the count that holds it, so such a record is a page of zeros (one the
    // disk lost, or one a power loss left unwritten), never a record being
    // written.  rows: the records' keys as readRecordKeys made them;
    // binTimes, when given, their times as readRecordTimes read them.  One
    // line a file, again when their number changes; false (logged) when a
    // key cannot be read.
    bool findPartialRecords(const NetcdfIo& io, PointNetcdfFileInfo* info, const char* rows,
                            const int* binTimes = nullptr);
    // The time of every record of a file (its invTime, else its first time
    // variable), in seconds; false (logged) when the read fails.
    bool readRecordTimes(const NetcdfIo& io, PointNetcdfFileInfo* info, int* times);
    // The station table of a file just read (level 3) checked against the
    // file's records: a table a writer left half written is made again,
    // with the chains, inventories and bins, from the records' keys and
    // times, written with a sync and read again; false (logged) when that
    // fails.
    bool mendStationTable(const NetcdfIo& io, PointNetcdfFileInfo* info);
    // What is half written in the table just read, "" when nothing: keys
    // holds every record's key, overflow and previous their isOverflow and
    // prevRecord.
    std::string halfWritten(PointNetcdfFileInfo* info, const char* keys,
                            const std::vector<int>& overflow, const std::vector<int>& previous);
    // The first station whose prevRecord chain does not pass through each
    // of its records, newest first, and through nothing else; "" when none.
    std::string brokenChain(PointNetcdfFileInfo* info, const char* keys,
                            const std::vector<int>& overflow, const std::vector<int>& previous);
    bool remakeBookkeeping(const NetcdfIo& io, PointNetcdfFileInfo* info, const char* keys);
    // The bookkeeping of a file made again from its records (their keys
    // read when keys is null), written with a sync and levels 1 to 3 read
    // again; false (logged, the file noted bad) when that fails.
    bool remakeFromRecords(const NetcdfIo& io, PointNetcdfFileInfo* info, const char* keys);
    // The line of bookkeeping that names records past the file's count
    // ("The bins of <file> name records past its N (<detail>its header is
    // older than the pages after it); ..."), which is made again.
    void logStaleBookkeeping(const PointNetcdfFileInfo* info, const char* what, const char* verb,
                             long records, const std::string& detail);
    // Takes back the records of a data file past those the pass journal
    // counts (heldRecords: what its last commit brought to the disk, and
    // the records its notes name): the header's record count cut to them
    // and the bookkeeping made again from the records kept, with one line.
    // False (logged, the file noted bad and not used) when that fails.
    // cause: why the records are there, which the line says: found at an
    // opening, left by a sync of the file that failed (their bulletins were
    // set aside), or placed in the store's own file before it went from its
    // name and came back.  The file keeps their bytes past its count for a
    // second (cutAt), for a reader that counted them, and is shortened by
    // shortenCutFiles.
    // A storing step that failed (STEP_FAILED) takes back what it placed
    // past info->takeBackTo, and puts back the records it rewrote in place,
    // its bookkeeping made again whatever it named.
    enum TakeBackCause { AT_OPENING, SYNC_FAILED, PUT_BACK, STEP_FAILED };
    bool takeBackUncommitted(PointNetcdfFileInfo* info, TakeBackCause cause = AT_OPENING);
    // The journal told that the file holds no record past its count; false
    // (logged, the file noted bad) when it cannot take the line.
    bool journalTakenBack(PointNetcdfFileInfo* info);
    // Shortens each data file whose records were taken back a second ago
    // or more, and without clients; with wait, every such file, after the
    // rest of the second of the one cut last (one wait for all of them).
    void shortenCutFiles(bool wait);
    // A file about to take a record after its records were taken back:
    // the rest of its readers' second waited for (one wait for every file
    // cut as long ago), the files whose second passed shortened, and the
    // file opened again; false (logged) when it does not open.
    bool shortenBeforePlacing(PointNetcdfFileInfo* info);
    // takeBackUncommitted, then the bookkeeping of a file whose counters
    // name records past its count made again; false (logged, the file noted
    // bad) when either fails.
    bool mendOnOpen(PointNetcdfFileInfo* info);
    // A data file whose sync failed, or the store's own file put back
    // holding records its journal does not hold (PassJournal::takeIn),
    // taken back as a restart takes it before a record is placed in it
    // again; false (logged, the pass failed) when that cannot be done now.
    bool takeBackUnsynced(PointNetcdfFileInfo* info);
    // Once a commit has run: the overflow report, and the files whose sync
    // failed taken back at once, so that their readers' second runs while
    // other bulletins are stored.
    void afterCommit();
    // ---- Storing steps ----
    // The data file is about to be written by the step open now: noted,
    // with the records it holds, before the step writes it (this may
    // allocate; nothing is written yet).
    void joinStep(PointNetcdfFileInfo* info);
    // Record r of the file, which the step open now is given to rewrite in
    // place, is kept as the file holds it, when the file held it before the
    // step and it is not kept yet.
    void keepBeforeRewriting(PointNetcdfFileInfo* info, int r);
    // One client more on a writable file, counted to the step open now.
    void giveRecord(PointNetcdfFileInfo* info);
    // The file's last client went: the records it kept are whole.
    static void releasedByStep(PointNetcdfFileInfo* info);
    // Holds the file back to keep records (abandonStep), without
    // allocating; the records kept are put back through netCDF's own
    // descriptor where it is known.
    void holdBack(PointNetcdfFileInfo* info, int keep);
    // Puts back the records the file kept, through netCDF's descriptor, or
    // through fd (>= 0) once netCDF holds the file no more; false when one
    // could not be.
    static bool putBackKept(PointNetcdfFileInfo* info, int fd = -1);
    // Takes back a file held back, where it has no client; false when it
    // stays held back (what failed was logged).  Nothing is thrown.
    bool takeBackHeld(PointNetcdfFileInfo* info) noexcept;
    // Takes back every file held back that has no client.
    void takeBackAllHeld() noexcept;
    // A record going out of the store (leaveStep: freed) or detached from
    // it: it is no longer held back, and leaves the step.
    static void forgetHeld(PointNetcdfFileInfo* info, bool leaveStep);
    // Told by DiskCommit that the sync of a file failed: the data file of
    // that device and inode is marked unsynced, its records past its
    // committed count no longer held by the journal.
    void syncFailed(unsigned long long device, unsigned long long inode);
    void markUnsynced(PointNetcdfFileInfo* info);
    // Notes a data file the store has just handed to the kernel for the
    // next commit, once a commit generation.
    void noteWritten(PointNetcdfFileInfo* info);
    void resyncAndReport(AbsTime time, const char* what);
    // Renames a data file the store cannot use to its name + ".damaged" (a
    // suffix ".1", ".2", ... when that is taken), never replacing a file;
    // false (logged) when it cannot.
    bool setAside(const TextString& path, TextString& aside);
    // setAside, and the line that says why (a new file is made for its
    // time).
    bool keepAside(const TextString& path, const std::string& reason);
    // Marks a file that could not be read: out of the view for a while and
    // the directory listed again at the next request.  With shortage (the
    // errno of a want of descriptors or memory) its records wait instead,
    // said once (noteShortage), until retryShortFiles finds it opens.
    void noteBadFile(PointNetcdfFileInfo* info, int shortage = 0);
    // Closes the file of a writable store's record (and frees its cached
    // bookkeeping) when it is not among the max_open newest (place: its
    // index among the file times, newest first) and has no client.
    void closeIfOld(PointNetcdfFileInfo* info, int place);
    // Leaves the data file of a time out of the view for that many further
    // listings (0: the next listing tries it again).  While a file is left
    // out, every check lists the directory, whatever its time says.  A
    // writer notes what lies at its name then (_leftOutNames).
    void leaveOut(AbsTime fileTime, int listings);
    // Whether what lies at the name of a time left out (at) is still what
    // lay there when it was left out: the same file, with the same mode.
    bool leftOutAsBefore(AbsTime fileTime, const struct stat& at) const;
    // The header of a file open read-only still holds to the format before
    // netCDF reads it again; otherwise the file is left out (one line).
    bool headerHolds(PointNetcdfFileInfo* info);
    // Whether a read-only store refused the data file of a time for what it
    // holds, and the file is still the same.
    bool refusedAsBefore(AbsTime fileTime, const TextString& path) const;
    // Cuts the count of a file whose header counts records past its end
    // to the records that lie whole in it (one line); false when it cannot.
    bool keepWholeRecords(const TextString& path, const ClassicHeader& header);
    // The listings a file that could not be read is left out of: one when
    // the system refused the read (a disk error, no descriptor or memory
    // left), so that it is tried again a check interval later; three when
    // what the file holds was refused.
    static int listingsLeftOut();
    // A data file that could not be opened (or, made, could not be made
    // from the template) for want of descriptors or memory: its records
    // wait until retryShortFiles finds it opens.  One line when it starts
    // to wait.
    void noteShortage(AbsTime fileTime, const TextString& path, int error, bool made = false);
    // What lies at a data file's name that the listing refused (for a
    // writer a link, not followed, a directory, a FIFO, a device, a file
    // the process may not open or read; for a reader a file whose content
    // it refuses): it is said once, and a writer refuses the records of
    // its time at once, while the same thing lies there.  noteRefusedName
    // is false when the same thing was refused for the same reason before.
    bool noteRefusedName(AbsTime fileTime, const TextString& path, const std::string& reason);
    bool stillRefused(AbsTime fileTime, const struct stat& at) const;
    // What lies at a name (a link is never followed); false when nothing
    // does.
    bool nameState(const TextString& path, struct stat& at) const;

    // ---- The file for a time, and the writer ----
    PointNetcdfFileInfo* getFileInfoForTime(AbsTime t);
    // The index (newest first) of the file whose lookup span holds t, -1 for
    // none, -2 after a resynchronisation; found is set by the search.
    int locateFile(int t, PointNetcdfFileInfo*& found);
    // Copies the template to "scrfil" and names the copy by its start time,
    // never replacing a file of that name.
    bool makeDataFile(AbsTime start);
    // The records of a time whose file waits for descriptors or memory
    // fail, counted as shortage refusals, the pass with them.
    void waitForDescriptors(AbsTime fileTime, const TextString& path, int error, bool made);
    // beside: a new record even when the station has one at that time.
    int* getFileHandleAndRecord(const SeqOf<TextString>& ids, SeqOf<double>& times, int& record,
                                bool& newRecord, const LatLonCoord* latLon, bool beside = false);
    // Takes the advisory lock of a writable store's directory; false
    // (logged) when another process holds it.
    bool lockDirectory();
    // Removes the scratch files other processes left in the directory.
    void removeScratchFiles();
    // Opens the pass journal of a writable store and takes back the
    // records of its data files that no commit counted.
    void openPassJournal();
    // A data file listed while the store runs that its journal names by no
    // line (restored, copied in) is taken in: the records its header counts
    // committed, so that the store takes back only records it placed after
    // them.  False (logged, the file noted bad) when the journal cannot
    // take the line: the store places nothing in the file until it can.
    // tell: the line that says so (not for a file the store took back to
    // what another process left of it).  cut: a file the journal names that
    // another process cut short in place, which keeps the notes of the
    // records left in it (PassJournal::cutShort).
    bool takeInListedFile(PointNetcdfFileInfo* info, bool tell = true, bool cut = false);
    // A data file gone from the directory is forgotten by the journal: a
    // file restored later at its time keeps its records.
    void forgetGoneFile(AbsTime fileTime);
    // One line for each data file the journal took as its header counts it
    // (no unfinished placement of this store touched it) where that differs
    // from the journal's count, and one for the files whose records its
    // notes account for in part only.
    void tellRecounts();
    // One line for the data files holding records that no line of the
    // journal named when it was opened (their notes lost).
    void tellUnnamedFiles();
    // The line of data files whose records count as placed by bulletins
    // whose notes are lost: its words, and why.
    void tellNotesLost(const std::vector<int>& files, const char* journal, const char* none,
                       const char* what, const char* why);
    // At a clean stop: the journal written at rest when every record the
    // store placed is committed.
    void restJournal();
    // What is true of the bulletins of records taken back past a file's
    // last commit: no commit let them go.
    static const char* const UNCOMMITTED_BULLETINS;
    // Whether the store cannot use its journal now: a journal that must be
    // written anew is written first.  Stopping and storing again are
    // logged by holdStore and releaseStore.
    bool journalHeld();
    void holdStore(const std::string& why);
    // A line of the pass journal that could not be written in a pass
    // (error, and the errno of its cause): where the journal could not be
    // opened for want of descriptors or memory, the store is held, its
    // records (the one asked for too, when refusing) refused until the
    // journal can be used, so that their bulletins wait; otherwise the
    // pass fails, said in one line.
    void journalFailed(const std::string& error, int cause, bool refusing);
    void releaseStore();
    // Tries a journal that could not be used again.
    void reopenJournal();
    bool journaled(const PointNetcdfFileInfo* info) const;
    // The records of the file that passes whose notes are lost placed
    // holding the station (key or position) at time v, that no record of
    // the pass found already (oldest first); false, with reason (for the
    // pass), when they cannot be read.
    bool lostRecordsAt(PointNetcdfFileInfo* info, const TextString& key,
                       const LatLonCoord* latLon, int v, std::vector<int>& records,
                       std::string& reason);
    // The record the pass placed last at the station and time of such
    // records, its values written now, is compared with them: one that
    // holds the same values is taken back (takeBackLast), and otherwise
    // it is noted as the pass's.  False when the pass fails (the records
    // could not be read, or the record could not be taken back).
    bool judgeHeld();
    // Takes back the file's last record, the only one placed since its
    // last sync: netCDF's writes since go nowhere, and the file is opened
    // again as its last sync left it.  False when it does not open again.
    bool takeBackLast(PointNetcdfFileInfo* info, int record);
    // The name of the pass's bulletin in the store's lines.
    std::string passName() const;
    // Whether record r, which the pass's notes give this call, holds the
    // station at time v; reason (for the pass) says why not.
    bool notedRecordHolds(PointNetcdfFileInfo* info, int r, const TextString& key,
                          const LatLonCoord* latLon, int v, std::string& reason);
    // Whether record r of a file read to level 5 holds the station at
    // time v.
    bool recordHolds(const PointNetcdfFileInfo* info, int r, const TextString& key,
                     const LatLonCoord* latLon, int v) const;
    // Whether a PROBLEM or EVENT line of the writer is logged: always
    // outside a pass, the first few of a pass.
    bool passLineWanted();
    // A failed write of the pass: the rest of its records fail at once.
    void passFailed(const std::string& reason);
    // The pass is refused as one whose bulletin may be stored already (the
    // reason logged, and the words to set it aside with).
    void refusePass(const std::string& reason);
    // Why a pass is refused whose file's records of lost notes cannot be
    // read.
    static std::string lostUnread(const PointNetcdfFileInfo* info);
    // The station key of a record; false (logged) when it does not fit.
    bool makeKey(const PointFileStructure* s, const SeqOf<TextString>& ids,
                 const LatLonCoord* latLon, TextString& key) const;
    // Writes the ids, times and bookkeeping of a new record: the ending taken
    // (1 no table, 2 known station, 3 overflow, 4 new station), 0 (logged)
    // on a failed write.
    int writeNewRecord(PointNetcdfFileInfo* info, const SeqOf<TextString>& ids,
                        const SeqOf<double>& times, const LatLonCoord* latLon,
                        const TextString& key, int v, int previous, int staticIndex,
                        int insertAt);
    // One PROBLEM line per data file that took records in its overflow
    // area (its station table full) since the last commit, with their
    // number; run once the commit has run.
    void reportOverflow();
    // Logs a failed write of the writer (bounded within a pass) and fails
    // the rest of the pass.
    void logWriteFailure(const char* what, int var);
    // Writes record r's ids (or position), times, invTime, prevRecord and
    // isOverflow into the file; false (logged) on a failed write.  They
    // reach the file, counted by its header, with the sync of the handle's
    // last release, after the values the caller writes.
    bool writeRecordKeys(PointNetcdfFileInfo* info, int r, const SeqOf<TextString>& ids,
                         const SeqOf<double>& times, const LatLonCoord* latLon, int v,
                         int previous, bool overflow);
    // Enters record r's key, position, time and chain in the caches.
    void cacheRecordKeys(PointNetcdfFileInfo* info, int r, const TextString& key,
                         const LatLonCoord* latLon, int v, int previous, bool overflow);
    // A record the file counts, taken again by a pass over the same
    // bulletin: whole (synced in this run, or committed: a start takes back
    // every record no commit counted), it is written again in place with
    // the values it holds, so that it reads the same at every instant.
    // False (logged, the pass failed) on a failed write.
    bool placeAgain(PointNetcdfFileInfo* info, int r, const SeqOf<TextString>& ids,
                    const SeqOf<double>& times, const LatLonCoord* latLon, const TextString& key,
                    int v);

    // ---- Reading: shared steps ----
    // Lists the directory again when the check time has come (or force is
    // set); true when the file list was rebuilt.
    bool refreshIfDue(bool force = false);
    // The record of a good handle, null otherwise.
    PointNetcdfFileInfo* handleFileInfo(const int* handle) const;
    // The same, logging the message given (PROBLEM) for a bad handle.
    PointNetcdfFileInfo* handleFileOrLog(const int* handle, const char* message) const;
    // The start of a read of one file for a time range: the refresh, the
    // store's span (null, silently, when the range misses it) and the
    // handle's file (null, logged with noFile).  The range's ends go to start
    // and end; with wholeStatic a static store's are its file's coverage.
    PointNetcdfFileInfo* rangeReadFile(const TimeRange& range, int* handle, const char* noFile,
                                       bool wholeStatic, int64_t& start, int64_t& end);
    PointNetcdfFileInfo* fileInfoAt(int index) const;
    // The names of template variables, read from the directory's template.
    SeqOf<TextString> variableNames(const SeqOf<int>* ids);
    // One client more on a record, taken off the clientless list at its
    // first.
    static void addClient(PointNetcdfFileInfo* info);
    // The newest record of an id in a file: its static row's last record,
    // else the newest overflow record; -1 when the file does not hold it.
    int newestRecordOf(const TextString& id, PointNetcdfFileInfo* info) const;
    // The selected file (or the current one), read to level 5, for the
    // position queries; null when there is none or it cannot be read.
    PointNetcdfFileInfo* selectedFileInfo();
    // Positions of records first .. first + count - 1: from the cache, or
    // from the file when the cache has none; false when neither has them.
    bool recordPositions(PointNetcdfFileInfo* info, int first, int count, float* lats,
                         float* lons) const;
    // What a file offers a record set for its records 0 .. records - 1;
    // positions the cache lacks are read into lats and lons.
    PointRecordSet::Source recordSource(PointNetcdfFileInfo* info, int records, bool withTimes,
                                        std::vector<float>& lats, std::vector<float>& lons) const;

    // The range a new record set records: the one asked, or a static
    // file's coverage.
    TimeRange setRange(const TimeRange& range, const PointNetcdfFileInfo* info) const;

    // The inventory scans: the known files from the oldest to the newest
    // under a window (null given to the visit when it covers the file).
    enum class ScanStep { Next, Skip, Stop, Unreadable };
    enum class FileKeeping { HoldOne, KeepNewest, None };
    typedef std::function<ScanStep(PointNetcdfFileInfo*, const TimeRange*)> ScanVisit;
    // An unreadable file is closed; with restart, the first one is noted,
    // the file list refreshed, reset called and the scan started again.
    // Returns the number of unreadable files.
    int scanDataFiles(const TimeRange* window, bool restart, FileKeeping keeping,
                      const std::function<void()>& reset, const ScanVisit& visit);
    // A window that lies outside the store's data (false), or covers it all
    // (window becomes null).
    bool clipWindow(const TimeRange*& window) const;
    // The newest reference time of a known list, and the known entries up to
    // it put in front of the scanned ones.
    bool newestKnownTime(const SeqOf<DataTime>* known, int& newest) const;
    void mergeKnownTimes(const SeqOf<DataTime>& known, int newest, SeqOf<DataTime>& times) const;
    // The data times of a station: one scan, incremental from known.
    bool idTimes(const SeqOf<DataTime>* known, const TextString& id, SeqOf<DataTime>& times,
                 int resolution, const TimeRange* window, bool update);
    bool storeDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times, int resolution,
                        const TimeRange* window, bool update);
    // Whether an incremental scan passes a file over: one older than the
    // newest that ends before the newest known time; a file scanned lowers
    // that time to just before its own start.
    bool skipKnownFile(const PointNetcdfFileInfo* info, int& newest) const;
    // The file times, oldest first, rounded to a resolution, within a window,
    // each after the last.
    void roundedFileTimes(int resolution, const TimeRange* window, SeqOf<AbsTime>& times) const;
    // The station of one file for the time scans, read to the level given:
    // found (false when not), its static row (-1 none), its record to walk
    // from (-1 none) and whether it was found among the overflow records.
    // False (the file unreadable) when a read fails.
    bool findScannedStation(const TextString& id, PointNetcdfFileInfo* info, int level,
                            bool& found, int& row, int& record, bool& overflow);

    bool _writable;
    bool _staticFile;
    bool _noRecordMapping;
    int _dirModTime;
    long _dirModTimeNs;             // the sub-second part of the same time
    bool _forceListing;             // list the directory whatever its time says
    TextString _directory;
    PointFileStructure* _templateStructure;
    bool _forecasts;
    int _filePeriod;
    uint32_t _reReadMask;
    // Data files left out of the view, by file time: the listings each is
    // still left out of (leaveOut).
    Dict<AbsTime, int> _badFileTimes;
    // Why the last analysis of a data file refused its layout ("" when it
    // refused it for a reason it logged, or did not).
    std::string _layoutRefusal;
    // Those left out because they could not be opened for want of
    // descriptors or memory, and those whose wait was said, until their
    // file opens or is made: a file that opens for retryShortFiles but not
    // for the pass after (which holds more) is not said again.
    Set<AbsTime> _shortFileTimes;
    Set<AbsTime> _shortSaid;
    // What lay at the names the listing refused, by file time: for a
    // writer what it could not open there for a reason of the system, for
    // a reader a file whose content it refused (the device, inode, mode and
    // change time of what lies at the name, or of the file a reader's link
    // leads to), and the reason said.
    struct RefusedName {
        unsigned long long device, inode;
        unsigned mode;
        long long changed, changedNs;
        std::string reason;
    };
    std::map<int, RefusedName> _refusedNames;
    // What lay at the names of the data files a writer left out, by file
    // time, when it left them out (its reason unused): once something else
    // lies at such a name (the file put back, another file, its mode given
    // back) or nothing, the time is judged anew at once, without waiting
    // out its listings.
    std::map<int, RefusedName> _leftOutNames;
    // The last request's time was refused as its file's was said
    // (refused at its name, or waiting for descriptors).
    bool _timeRefused = false;
    SeqOf<AbsTime> _fileTimes;      // newest first
    int _nextCheckTime;
    int _checkInterval;
    TextString _latLonNames;
    int _oldestLookupStart;
    int _oldestLookupEnd;
    int _newestLookupStart;
    int _newestLookupEnd;
    int _latestCoverageEnd;
    int _earliestAcceptedTime;
    Dict<unsigned long, PointNetcdfFileInfo*> _handles;   // by the handle's address
    Dict<AbsTime, PointNetcdfFileInfo*> _fileInfos;       // by file time
    Dict<TextString, PointFileStructure*> _structures;    // by cdlDate
    PointNetcdfFileInfo* _lastWrittenFileInfo;
    PointNetcdfFileInfo* _currentFileInfo;
    int _selectedFile;
    int _resyncCount;
    Dict<TextString, TextString> _overrides;
    int _lockFd;                    // the directory, flocked by a writable store
    // Data files whose records were taken back and that are not shortened
    // yet (at most: a file that went meanwhile is counted until the next
    // shortenCutFiles).
    int _cutFiles = 0;
    std::unique_ptr<PassJournal> _journal;
    // Why the store cannot use its journal (logged when it began); empty
    // while it can.
    std::string _journalFailure;
    // The journal notes the passes (a store whose records carry no
    // bookkeeping); otherwise it only counts the committed records.
    bool _notingPasses = false;
    // A station table being made again: its levels are read as they are.
    bool _remaking = false;
    // The pass over a bulletin, between beginPass and endPass.
    bool _inPass;
    TextString _passIdentity;
    int _passCall;                  // placement calls so far
    int _passReused;                // records of an earlier pass taken again
    int _passLines;                 // writer lines logged
    int _passQuiet;                 // writer lines not logged
    int _passSkipped;               // records failed at once after a failure
    TextString _passName;           // its bulletin's file
    // The record the pass placed last, at call, when records placed by
    // bulletins whose notes are lost hold its station and time (record -1:
    // none): judged by its values once they are written.
    struct HeldRecord {
        int fileTime = 0;
        int record = -1;
        int call = -1;
        std::vector<int> lost;
    } _heldRecord;
    // The records placed by bulletins whose notes are lost that records of
    // the pass were found to be, by file time and record: each stands for
    // one record of the pass.
    std::set<std::pair<int, int>> _passFound;
    std::string _passFailure;
    bool _passWaits = false;        // a record waited for descriptors or memory
    std::string _passRefusal;       // why the bulletin may be stored already
    // Why the last record cannot be held; set by the checks of its key too.
    mutable std::string _recordRefusal;

    // Process-wide: the clientless list, open files and the sync rule.
    static PointNetcdfFileInfo* newestClientlessObject;
    static PointNetcdfFileInfo* oldestClientlessObject;
    static int clientlessCount;
    static int nClientlessHandles;
    static PointNetcdfFileInfo* clientlessCursor;
    static int fileOpenCount;
    static int expectedOpenFiles;
    static int NC_SYNC_WORKS_FOR_WRITING;
    // The stores that cannot use their journals, the records they refused
    // and the journals that could be used again.
    static int heldStores;
    static unsigned refusedForJournal;
    static unsigned refusedForShortage;
    static int lastSetUpShortage;
    static unsigned shortagesRecovered;
    static unsigned journalsRecovered;
    // The storing step open now (stepOpen), the files it placed records in
    // (their store, their record count before the step, the handles the
    // step holds), and why the last step failed.  The files held back.
    struct StepFile {
        NetcdfPointData* store;
        PointNetcdfFileInfo* info;
        int records;
        int clients;
    };
    static bool stepOpen;
    static std::vector<StepFile> stepFiles;
    static const char* stepFailure;
    static int heldBackFiles;
};

#endif
