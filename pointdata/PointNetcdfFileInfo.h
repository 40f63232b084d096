// PointNetcdfFileInfo: one data file of a store with its times, the open
// netCDF file and handle, and the bookkeeping arrays cached from the file up
// to its read level:
//   1 record count, nStaticIds, globalInventory, firstOverflow
//   2 firstInBin, lastInBin
//   3 staticIds, lastRecord, inventory
//   4 record times and prevRecord
//   5 latitudes, longitudes, record ids, isOverflow
// Made only by NetcdfPointData::newFileInfo and deleted only by the store.
// Every number cached from a file has been checked against the layout before
// it is kept, so it can index the arrays.
//
// Records of read-only stores without clients sit on the process-wide list
// of clientless records (newer, older); each record knows its store so that
// the list can edit the owning store.
#ifndef POINTNETCDFFILEINFO_H
#define POINTNETCDFFILEINFO_H

#include "AbsTime.h"
#include "LatLonCoord.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "SeqOf.h"
#include "TextString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class NcFile;
class NetcdfPointData;
struct PointFileStructure;

struct PointNetcdfFileInfo {
    NetcdfPointData* store = nullptr;
    PointFileStructure* structure = nullptr;
    TextString path;
    AbsTime fileTime;
    int lookupStart = 0;        // data times that belong to the file
    int lookupEnd = 0;
    int coverageStart = 0;      // data times the file holds; bins count from here
    int coverageEnd = 0;
    int modificationTime = 0;   // of the file when its bookkeeping was last read
    long modificationTimeNs = 0; // and its sub-second part
    int readLevel = 0;
    int recordCount = 0;
    int nStaticIds = 0;
    std::unique_ptr<char[]> staticIds;     // maxStaticIds rows of totalIdLen
    std::unique_ptr<int[]> lastRecord;     // maxStaticIds
    std::unique_ptr<int[]> inventory;      // maxStaticIds bit words
    std::unique_ptr<char[]> charInventory; // maxStaticIds rows of nInventoryBins
    int globalInventory = 0;
    std::unique_ptr<char[]> charGlobalInventory; // nInventoryBins
    int firstOverflow = 0;
    std::unique_ptr<int[]> firstInBin;     // nInventoryBins
    std::unique_ptr<int[]> lastInBin;
    int recordCapacity = 0;                // of every per-record array
    std::unique_ptr<float[]> latitudes;
    std::unique_ptr<float[]> longitudes;
    std::unique_ptr<char[]> recordIds;     // rows of totalIdLen
    std::unique_ptr<int[]> recordTimes;
    std::unique_ptr<int[]> prevRecord;
    std::unique_ptr<int[]> isOverflow;
    // The records the file counts that are not whole, by record number (1:
    // a key of the record holds nothing, as a page of zeros, one the disk
    // lost or a power loss left unwritten, leaves it); none past its end,
    // and empty when every record was whole.  Found when the records' keys
    // are read; no station, chain, bin or answer of the store takes them.
    std::vector<char> partial;
    // How many such records the store last said the file holds (one line a
    // file, again only once that number changes).
    int partialSaid = 0;
    bool isWhole(int r) const
    {
        return static_cast<size_t>(r) >= partial.size() || !partial[static_cast<size_t>(r)];
    }
    // Empties the cached id and time of each record that is not whole, so
    // that no search by id or time finds it.
    void forgetPartialKeys();
    // The newest record of each id among the records searched by id (every
    // record without a static table, the overflow records with one): made
    // from the record ids at the first search and kept by the writer.
    std::unordered_map<std::string, int> newestById;
    bool newestByIdValid = false;
    // In a store that notes passes, the records 0 .. lostIndexed - 1 by a
    // hash of their station (key or position) and time, so that a record
    // placed anew is compared only with the records placed by bulletins
    // whose notes are lost that hold its station and time: made from the
    // cached keys as far as those records reach, and forgotten with them.
    std::unordered_multimap<uint64_t, int> lostByKey;
    int lostIndexed = 0;
    int nextRecheckTime = 0;
    // Counters read from a writable store's file that name records past its
    // record count (its header older than the pages after it): the
    // bookkeeping is made again from the records before it is used.
    bool bookkeepingStale = false;
    // The data file as a writable store last left it (device, inode and size
    // on disk after its opening or last sync; size -1 unknown), so that a
    // file another process removed, replaced or cut short is noticed before
    // it is written again.
    unsigned long long diskDevice = 0;
    unsigned long long diskInode = 0;
    long long diskSize = -1;
    // What tells that file from a later one given its inode number, where
    // the file system tells it (0: not told), as PassJournal::FileId holds
    // them: read through the descriptor below as it is opened.
    unsigned long long diskBirth = 0;
    unsigned long long diskGeneration = 0;
    // A descriptor of that file, through which its header is read.
    int diskFd = -1;
    // What the store wrote into the file since its last sync, so that a
    // name another process links to it meanwhile (a hard-link snapshot)
    // can be given the file as that sync left it: its size and record count
    // then (size -1: nothing written since), and the bytes the store wrote
    // over in place, as they were before each write (put back the last
    // first; a value written again soon after is kept once).
    long long writtenFrom = -1;
    long countedThen = 0;
    std::vector<NetcdfIo::Overwritten> overwritten;
    std::string overwrittenBytes;
    // The generation of DiskCommit in which the file was last noted as
    // written (0 never): noted once a generation.
    unsigned commitGeneration = 0;
    // A sync of the file failed since its last commit: the kernel may never
    // write what it held since, whatever a later sync says.  The records
    // past its committed count are taken back before it takes another.
    bool unsynced = false;
    // The records the file's header counts as the store last synced or
    // opened it (-1 unknown): the records placed since are not whole until
    // the next sync.
    int publishedRecords = -1;
    // When records were taken back (StoreClock::moment of the cut of the
    // count), -1 once the file is shortened to its count: a reader that
    // counted them may read their bytes for a second, so the file keeps
    // them until then and takes no record before it is shortened.
    int64_t cutAt = -1;
    // Records placed in the overflow area since the last commit, for its
    // report.
    int overflowPlaced = 0;
    // The file was opened again after a failed write while clients held
    // records placed since its last sync, which were dropped: their
    // releases fail.
    bool recordsDropped = false;
    // A storing step that failed left records past this count, which are
    // taken back before the file takes another record (-1: none); and
    // netCDF's writes of the file since its last sync, which never reach
    // it: its close discards them.
    int takeBackTo = -1;
    bool discardWrites = false;
    // Records a storing step rewrites in place, as the file held them when
    // the step took them (size bytes from offset in the file, kept from at
    // in keptBytes), put back when the step fails.  Emptied when the step
    // ends, or once the file's last client goes (the records are whole
    // again).
    struct KeptRecord {
        int record;
        long long offset;
        size_t at;
        size_t size;
    };
    std::vector<KeptRecord> keptRecords;
    std::string keptBytes;
    void forgetKeptRecords() noexcept
    {
        keptRecords.clear();
        keptBytes.clear();
    }
    // Where the records of the file lie (from its header, read once for
    // the file of that inode): the start of the first, and the bytes of one.
    unsigned long long recordsInode = 0;
    long long recordStart = 0;
    size_t recordBytes = 0;
    int* handle = nullptr;      // its value is the ncid of the open file
    NcFile* file = nullptr;
    int clientCount = 0;
    // Taken out of its store while clients still held its handle (the file
    // vanished, could not be synced, or the store was resynchronised): the
    // handle's value is -1 and the record goes at its last release.
    bool detached = false;
    PointNetcdfFileInfo* newer = nullptr;
    PointNetcdfFileInfo* older = nullptr;

    PointNetcdfFileInfo() = default;
    PointNetcdfFileInfo(const PointNetcdfFileInfo&) = delete;
    PointNetcdfFileInfo& operator=(const PointNetcdfFileInfo&) = delete;
    ~PointNetcdfFileInfo() { forgetDisk(); }
    // The file as the store last left it, or the file at its path when
    // none is noted.
    PassJournal::FileId diskFile() const;
    // Forgets the file as the store last left it (its descriptor closed).
    void forgetDisk();
    // The store is about to write the file, size bytes long and counting
    // records records as its last sync (or opening) left it.
    void writing(long long size, long records)
    {
        if (writtenFrom < 0) {
            writtenFrom = size;
            countedThen = records;
        }
    }
    // Keeps what the file holds before the store writes it in place (see
    // overwritten): count elements of a fixed-size int or char variable
    // from its element index, as the caches hold them; nothing while
    // nothing is written.
    void overwriting(int var, long long index, const int* values, long count);
    void overwriting(int var, long long index, const char* values, long count);
    // What was written since the last sync is synced too, or went with
    // what netCDF held.
    void written()
    {
        writtenFrom = -1;
        overwritten.clear();
        overwrittenBytes.clear();
    }
    // The file as the store closes it: its descriptor goes, what it is on
    // disk stays noted (its size after netCDF's close, which only adds to
    // it; the file at its name when none was noted), so that a change
    // another process makes before the store opens it again is noticed
    // then.  A file no longer as the store left it keeps the state noted.
    void leaveDisk();
    // Frees the cached arrays of levels 2 to 5 (the global inventory stays)
    // and lowers a read level above 1 to 1.
    void freeStructure();
    // Forgets the indexes of records by their keys (the record ids changed).
    void forgetIdIndex()
    {
        newestById.clear();
        newestByIdValid = false;
        forgetLostIndex();
    }
    void forgetLostIndex()
    {
        lostByKey.clear();
        lostIndexed = 0;
    }
    // Makes room for n records in every per-record array that is cached,
    // keeping the first recordCount entries; a new capacity is n plus a block
    // (maxStaticIds, or 200 when that is 0 or above 200) of the structure.
    void ensureRecordCapacity(int n);
};

#endif
