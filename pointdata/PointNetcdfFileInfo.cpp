/*
 * Keeps the state of one data file of a store: which file on disk the store last left, and the
 * bytes it wrote over in place since the last sync. It also frees, blanks or grows the bookkeeping
 * arrays cached from the file. leaveDisk uses forgetDisk to close the descriptor, then notes the
 * file again. overwriting keeps bytes only after writing() has set writtenFrom.
 * ensureRecordCapacity grows each cached per-record array and keeps its first entries.
 */
#include "PointNetcdfFileInfo.h"

#include <climits>

#include "PointFileStructure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

PassJournal::FileId PointNetcdfFileInfo::diskFile() const
{
    // With a size noted, the identity comes from the fields kept at opening or the last close;
    // otherwise the file now at the path is asked.
    return diskSize >= 0 ? PassJournal::FileId(diskDevice, diskInode, diskBirth, diskGeneration)
                         : PassJournal::fileId(path.c_str());
}

void PointNetcdfFileInfo::forgetDisk()
{
    if (diskFd >= 0)
        close(diskFd);
    diskFd = -1;
    diskSize = -1;
}

void PointNetcdfFileInfo::leaveDisk()
{
    // What lies at the name itself: a link there is no data file.
    struct stat st;
    const bool held = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const bool same = held && st.st_dev == diskDevice && st.st_ino == diskInode;
    // The size is saved because forgetDisk sets it to -1. The else branch puts it back, so a file
    // that was replaced or cut short keeps the old state and is noticed at the next opening.
    const long long size = diskSize;
    forgetDisk();
    if (held && (size < 0 || (same && st.st_size >= size))) {
        // A different inode is only taken when no size was noted; the old birth and generation
        // belong to another file, so they become 0 (not told).
        if (!same)
            diskBirth = diskGeneration = 0;
        diskDevice = st.st_dev;
        diskInode = st.st_ino;
        diskSize = st.st_size;
    } else {
        diskSize = size;
    }
}

namespace {

// Whether one of the last few values kept is the one of that place: the
// bytes it holds before its first write are kept, not those of a later one.
bool keptAlready(const std::vector<NetcdfIo::Overwritten>& kept, int var, long long index,
                 size_t n)
{
    // Only the last four entries are searched, so a value written again later is kept a second
    // time. Putting back the last first still ends at the oldest bytes.
    const size_t from = kept.size() > 4 ? kept.size() - 4 : 0;
    for (size_t i = from; i < kept.size(); ++i)
        if (kept[i].var == var && kept[i].index == index && kept[i].length == n)
            return true;
    return false;
}

} // namespace

void PointNetcdfFileInfo::overwriting(int var, long long index, const int* values, long count)
{
    // Each int is kept as four bytes, most significant first, as netCDF stores ints; 258 becomes
    // 00 00 01 02.
    const size_t n = static_cast<size_t>(count) * 4;
    if (writtenFrom < 0 || keptAlready(overwritten, var, index, n))
        return;
    overwritten.push_back(NetcdfIo::Overwritten{var, 4, index, overwrittenBytes.size(), n});
    for (long i = 0; i < count; ++i) {
        const uint32_t v = static_cast<uint32_t>(values[i]);
        const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 8), static_cast<char>(v)};
        overwrittenBytes.append(bytes, 4);
    }
}

void PointNetcdfFileInfo::overwriting(int var, long long index, const char* values, long count)
{
    const size_t n = static_cast<size_t>(count);
    if (writtenFrom < 0 || keptAlready(overwritten, var, index, n))
        return;
    overwritten.push_back(NetcdfIo::Overwritten{var, 1, index, overwrittenBytes.size(), n});
    overwrittenBytes.append(values, n);
}

void PointNetcdfFileInfo::freeStructure()
{
    staticIds.reset();
    lastRecord.reset();
    inventory.reset();
    charInventory.reset();
    firstInBin.reset();
    lastInBin.reset();
    latitudes.reset();
    longitudes.reset();
    recordIds.reset();
    recordTimes.reset();
    prevRecord.reset();
    isOverflow.reset();
    partial.clear();
    recordCapacity = 0;
    forgetIdIndex();
    // Level 1 stays valid because its counts are not among the freed arrays.
    if (readLevel > 1)
        readLevel = 1;
}

void PointNetcdfFileInfo::forgetPartialKeys()
{
    // idLen is 0 without a structure or id length, and then ids are left alone.
    const size_t idLen =
        structure && structure->totalIdLen > 0 ? static_cast<size_t>(structure->totalIdLen) : 0;
    // Only records covered by both the partial list and the allocated arrays are touched.
    const size_t n = std::min(partial.size(), static_cast<size_t>(std::max(recordCapacity, 0)));
    for (size_t r = 0; r < n; ++r) {
        if (!partial[r])
            continue;
        if (recordTimes)
            recordTimes[r] = 0;
        if (recordIds && idLen > 0)
            memset(recordIds.get() + r * idLen, 0, idLen);
    }
    // Indexes built from the old keys would still find the blanked records.
    forgetIdIndex();
}

namespace {

// A new array of capacity elements holding the first kept of the old one
// (zero elsewhere); null stays null.
template <class T>
void regrow(std::unique_ptr<T[]>& array, int capacity, int kept)
{
    if (!array)
        return;
    // The trailing () zero-fills the new slots past kept.
    std::unique_ptr<T[]> fresh(new T[static_cast<size_t>(capacity)]());
    std::copy(array.get(), array.get() + kept, fresh.get());
    array = std::move(fresh);
}

} // namespace

void PointNetcdfFileInfo::ensureRecordCapacity(int n)
{
    if (n <= recordCapacity)
        return;
    int maxStaticIds = structure ? structure->maxStaticIds : 0;
    int rowLength = structure && structure->totalIdLen > 0 ? structure->totalIdLen : 1;
    // With maxStaticIds 50 and n 120 the capacity is 170; with maxStaticIds 0 or 500 it is 320.
    int block = maxStaticIds == 0 || maxStaticIds > 200 ? 200 : maxStaticIds;
    // Never past the largest count an int holds.
    int capacity = n > INT_MAX - block ? INT_MAX : n + block;
    // recordCount can exceed what was allocated, so only entries both counted and present are
    // copied.
    int kept = std::min(recordCount, recordCapacity);
    if (kept < 0)
        kept = 0;
    regrow(latitudes, capacity, kept);
    regrow(longitudes, capacity, kept);
    regrow(recordTimes, capacity, kept);
    regrow(prevRecord, capacity, kept);
    regrow(isOverflow, capacity, kept);
    if (recordIds) {
        // A row here is totalIdLen characters, which regrow cannot size; rowLength is 1 when there
        // is no id length.
        std::unique_ptr<char[]> fresh(new char[static_cast<size_t>(capacity) * rowLength]());
        memcpy(fresh.get(), recordIds.get(), static_cast<size_t>(kept) * rowLength);
        recordIds = std::move(fresh);
    }
    recordCapacity = capacity;
}
