// RecordBookkeeping: the bookkeeping of a data file made from its records
// alone: the station table with each station's newest record and
// inventory, the chain of each station's records, the overflow records and
// the inventory bins, as the writer would have written them placing the
// records one after another.
//
// A writable store writes it into a file whose bookkeeping it cannot trust
// (a writer stopped half way, a power loss, records taken back).  A
// read-only store keeps it instead of the file's own bookkeeping: a writer
// in another process updates that bookkeeping piece by piece, and a reader
// that reads its pieces at two instants can pair a station with another's
// records; the records the header counts, whose keys and times never change
// once they are counted, give a consistent view whenever they are read.
#ifndef RECORDBOOKKEEPING_H
#define RECORDBOOKKEEPING_H

#include <cstddef>
#include <vector>

struct PointFileStructure;

class RecordBookkeeping {
public:
    // From the keys (rows of totalIdLen characters, an empty one for a
    // record that holds no key) and binning times of records 0 .. records -
    // 1 of a file whose bins count from coverageStart.  The records partial
    // marks (a flag a record, or null for none) are not whole: nothing
    // names them.
    RecordBookkeeping(const PointFileStructure& s, int coverageStart, int records,
                      const char* keys, const int* times, const char* partial = nullptr);

    // The row of a key among the first n sorted rows of idLen characters,
    // by the writer's search; -1 when it is not there, insertAt then where
    // it goes.
    static int findRow(const char* rows, int n, size_t idLen, const char* key, int& insertAt);

    int stations = 0;
    int firstOverflow = -1;
    unsigned globalInventory = 0;
    std::vector<char> staticIds;         // maxStaticIds rows of totalIdLen
    std::vector<int> lastRecord;         // maxStaticIds
    std::vector<int> inventory;          // maxStaticIds bit words
    std::vector<char> charInventory;     // maxStaticIds rows of nInventoryBins
    std::vector<char> charGlobalInventory; // nInventoryBins
    std::vector<int> firstInBin;         // nInventoryBins
    std::vector<int> lastInBin;
    std::vector<int> prevRecord;         // per record
    std::vector<int> isOverflow;         // per record
};

#endif
