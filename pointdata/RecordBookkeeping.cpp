/*
 * Rebuilds a data file's bookkeeping from its records' keys and times alone, by replaying the
 * records in order. findRow is a binary search over the sorted station rows that also gives the
 * insert position on a miss. The constructor uses it to keep staticIds sorted, shifting
 * lastRecord, inventory and charInventory in step so that row i of each array belongs to the same
 * station. Each record is chained to the previous record of its key through prevRecord, found
 * either through its station row or, when the table is full or absent, through a map of names.
 * Each record's time picks an inventory bin whose bits and first and last record are noted.
 */
#include "RecordBookkeeping.h"

#include "PointFileStructure.h"

#include <cstring>
#include <string>
#include <unordered_map>

int RecordBookkeeping::findRow(const char* rows, int n, size_t idLen, const char* key,
                               int& insertAt)
{
    // The range [lo, hi) is half-open, and on a miss lo ends at the first row greater than the
    // key. For rows "AA","CC","EE" and key "BB": mid 1 gives c<0 so hi=1, then mid 0 gives c>0 so
    // lo=1, and insertAt is 1.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // strncmp reads at most idLen characters, so rows need no terminator; the comparison also
        // stops at a NUL inside the key.
        const int c = strncmp(key, rows + static_cast<size_t>(mid) * idLen, idLen);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    insertAt = lo;
    return -1;
}

RecordBookkeeping::RecordBookkeeping(const PointFileStructure& s, int coverageStart,
                                     int records, const char* keys, const int* times,
                                     const char* partial)
{
    // A negative size counts as zero, so no negative count is cast to a huge size_t in the assigns
    // below.
    const int maxIds = s.maxStaticIds > 0 ? s.maxStaticIds : 0;
    const int bins = s.nInventoryBins;
    const size_t idLen = s.totalIdLen > 0 ? static_cast<size_t>(s.totalIdLen) : 0;
    staticIds.assign(static_cast<size_t>(maxIds) * idLen, '\0');
    lastRecord.assign(static_cast<size_t>(maxIds), -1);
    inventory.assign(static_cast<size_t>(maxIds), 0);
    charInventory.assign(static_cast<size_t>(maxIds) * bins, '\0');
    charGlobalInventory.assign(static_cast<size_t>(bins), '\0');
    firstInBin.assign(static_cast<size_t>(bins), -1);
    lastInBin.assign(static_cast<size_t>(bins), -1);
    // These two arrays cover every record, skipped ones included; a skipped record keeps -1 and 0.
    prevRecord.assign(static_cast<size_t>(records), -1);
    isOverflow.assign(static_cast<size_t>(records), 0);
    // Maps a key's text to the newest record seen so far that has no row in the table.
    std::unordered_map<std::string, int> newestOverflow;
    char* rows = staticIds.data();

    // The records placed again one after another, as the writer placed them.
    for (int r = 0; r < records; ++r) {
        const char* key = keys + static_cast<size_t>(r) * idLen;
        // An empty key is only recognised when idLen is above 0; a skipped record joins no chain,
        // bin or table row.
        if ((idLen > 0 && key[0] == '\0') || (partial && partial[r]))
            continue;   // never committed, or not whole: no bookkeeping names it
        int b = 0;
        unsigned bit = 1;
        if (bins > 1) {
            // The bin is the number of whole bin widths since coverageStart, clamped to [0,
            // bins-1], computed in long. For coverageStart 1000, binWidth 3600 and time 8300:
            // 7300/3600 is 2, so bin 2 and bit 4. For time 900, -100/3600 truncates to 0, so bin
            // 0.
            const long d = s.binWidth > 0
                               ? (static_cast<long>(times[r]) - coverageStart) / s.binWidth
                               : 0;
            b = d >= bins ? bins - 1 : d < 0 ? 0 : static_cast<int>(d);
            // From bin 32 on, the bit used is bit 0, which keeps the shift inside a 32-bit word;
            // with one bin or none, b stays 0 and bit stays 1.
            bit = 1u << (b < 32 ? b : 0);
            globalInventory |= bit;
            charGlobalInventory[static_cast<size_t>(b)] = '1';
            if (firstInBin[static_cast<size_t>(b)] < 0)
                firstInBin[static_cast<size_t>(b)] = r;
            lastInBin[static_cast<size_t>(b)] = r;
        }
        // With no table, every record is chained by name and isOverflow stays 0.
        if (maxIds <= 0) {
            // No table: a chain links the records of the same key.
            const std::string name(key, strnlen(key, idLen));
            // try_emplace stores -1 for a name not seen before, so the first record of a key gets
            // prevRecord -1.
            auto newest = newestOverflow.try_emplace(name, -1).first;
            prevRecord[static_cast<size_t>(r)] = newest->second;
            newest->second = r;
            continue;
        }
        int j = 0;
        int i = findRow(rows, stations, idLen, key, j);
        // A new key takes row j while there is room. Rows j..stations-1 move up one place in all
        // four parallel arrays; with stations 3 and j 1, two rows move.
        if (i < 0 && stations < maxIds) {
            const size_t moved = static_cast<size_t>(stations - j);
            memmove(rows + static_cast<size_t>(j + 1) * idLen, rows + static_cast<size_t>(j) * idLen,
                    moved * idLen);
            memcpy(rows + static_cast<size_t>(j) * idLen, key, idLen);
            memmove(&lastRecord[static_cast<size_t>(j) + 1], &lastRecord[static_cast<size_t>(j)],
                    moved * sizeof(int));
            memmove(&inventory[static_cast<size_t>(j) + 1], &inventory[static_cast<size_t>(j)],
                    moved * sizeof(int));
            if (bins > 1)
                memmove(&charInventory[static_cast<size_t>(j + 1) * bins],
                        &charInventory[static_cast<size_t>(j) * bins],
                        moved * static_cast<size_t>(bins));
            // The inserted row starts with no newest record and no inventory.
            lastRecord[static_cast<size_t>(j)] = -1;
            inventory[static_cast<size_t>(j)] = 0;
            if (bins > 1)
                memset(&charInventory[static_cast<size_t>(j) * bins], 0, static_cast<size_t>(bins));
            ++stations;
            i = j;
        }
        // i is still negative here only when the table is full and the key is not in it.
        if (i >= 0) {
            prevRecord[static_cast<size_t>(r)] = lastRecord[static_cast<size_t>(i)];
            lastRecord[static_cast<size_t>(i)] = r;
            inventory[static_cast<size_t>(i)] =
                static_cast<int>(static_cast<unsigned>(inventory[static_cast<size_t>(i)]) | bit);
            if (bins > 1)
                charInventory[static_cast<size_t>(i) * bins + b] = '1';
            continue;
        }
        // The key has no row in the full table, so it is chained through the name map and flagged
        // as overflow.
        const std::string name(key, strnlen(key, idLen));
        const auto newest = newestOverflow.find(name);
        prevRecord[static_cast<size_t>(r)] = newest == newestOverflow.end() ? -1 : newest->second;
        newestOverflow[name] = r;
        isOverflow[static_cast<size_t>(r)] = 1;
        if (firstOverflow <= 0)
            firstOverflow = r;
    }
}
