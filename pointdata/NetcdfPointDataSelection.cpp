// Record selection: the handles of the files that hold a time range or a
// station, and the record sets filled from one file by time range or by id.
#include "NetcdfPointData.h"

#include "LogStream.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "PointRecordSet.h"
#include "fileRecords.h"

#include <algorithm>
#include <vector>

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

namespace {

const char* const NO_FILE = "Could not find file handle that refers to";

void logNoOverlap() { PD_LOG(PROBLEM) << "input time range does not overlap file period" << std::endl; }

// Both bounds are inclusive, and the int time is compared with 64-bit bounds: with start 100 and
// end 200, t = 200 is in range and t = 201 is not.
bool inRange(int t, int64_t start, int64_t end) { return start <= t && t <= end; }

} // namespace

// The returned Source points into the caller's lats and lons when the file has no cached
// positions, so those vectors must outlive it. Ids are offered only when the file has id rows and
// a positive totalIdLen.
PointRecordSet::Source NetcdfPointData::recordSource(PointNetcdfFileInfo* info, int records,
                                                     bool withTimes, std::vector<float>& lats,
                                                     std::vector<float>& lons) const
{
    PointRecordSet::Source from;
    if (info->structure->totalIdLen > 0 && info->recordIds) {
        from.idRows = info->recordIds.get();
        from.idLength = info->structure->totalIdLen;
    }
    if (info->latitudes && info->longitudes) {
        from.lats = info->latitudes.get();
        from.lons = info->longitudes.get();
    } else {
        // Positions for records 0 to records - 1 are read into the caller's buffers; with zero
        // records, or a failed read, the Source keeps no positions.
        lats.resize(static_cast<size_t>(records));
        lons.resize(static_cast<size_t>(records));
        if (records > 0 && recordPositions(info, 0, records, lats.data(), lons.data())) {
            from.lats = lats.data();
            from.lons = lons.data();
        }
    }
    // Times are left out when withTimes is false, as selectTimeRange does for a static file.
    if (withTimes && info->recordTimes)
        from.times = info->recordTimes.get();
    return from;
}

// A static file's set covers the file's own coverage, whatever range was asked for; any other
// file's set covers the requested range.
TimeRange NetcdfPointData::setRange(const TimeRange& range, const PointNetcdfFileInfo* info) const
{
    if (!_staticFile)
        return range;
    return TimeRange(AbsTime(info->coverageStart), AbsTime(info->coverageEnd), true);
}

// Index 0 of _fileTimes is the newest file (locateFile returns 0 for times at or past
// _newestLookupStart), so the loop walks from the oldest and handles are appended oldest first.
// Returns false when the range misses every file or no file could be opened.
bool NetcdfPointData::getHandlesForTimeRange(TimeRange range, SeqOfPtr<int*>& handles)
{
    const int64_t s = range.start().seconds(), e = range.end().seconds();
    refreshIfDue(s > _newestLookupEnd);
    handles = SeqOfPtr<int*>();
    if (_oldestLookupStart > e || _newestLookupEnd < s)
        return false;
    for (int i = _fileTimes.length() - 1; i >= 0; --i) {
        PointNetcdfFileInfo* info = fileInfoAt(i);
        if (!info || info->lookupStart > e || info->lookupEnd < s)
            continue;
        // The client is counted before the open so the file is held while it opens; on failure the
        // count is dropped again, clamped at zero, and the file is registered as clientless.
        addClient(info);
        if (!info->handle && !openFileInfo(info)) {
            if (--info->clientCount <= 0) {
                info->clientCount = 0;
                registerClientless(info);
            }
            continue;
        }
        handles.append(info->handle);
    }
    return handles.length() > 0;
}

// Unlike the time-range form, this returns true whenever the range overlaps the listing, even when
// no file holds the station and handles stays empty.
bool NetcdfPointData::getHandlesForId(const TextString& id, TimeRange range,
                                      SeqOfPtr<int*>& handles)
{
    refreshIfDue(range.start().seconds() > _newestLookupEnd);
    handles = SeqOfPtr<int*>();
    if (_oldestLookupStart > range.end().seconds() || _newestLookupEnd < range.start().seconds())
        return false;
    for (int i = _fileTimes.length() - 1; i >= 0; --i) {
        PointNetcdfFileInfo* info = fileInfoAt(i);
        if (!info)
            continue;
        const PointFileStructure* st = info->structure;
        int64_t s = range.start().seconds(), e = range.end().seconds();
        // A static file is judged over its own lookup span, so the requested range has no effect
        // and inside is always true.
        if (_staticFile) {
            s = info->lookupStart;
            e = info->lookupEnd;
        }
        if (info->lookupStart > e || info->lookupEnd < s || st->totalIdLen <= 0)
            continue;
        if (!getFileInfoNcFile(info))
            continue;
        // A file whose structure cannot be read is closed and skipped, not reported.
        if (!readFileStructure(-1, info, 3)) {
            closeCachedFile(info);
            continue;
        }
        const bool inside = info->lookupStart >= s && info->lookupEnd <= e;
        bool held = false;
        const int k = findStaticIdIndex(id, info);
        if (k >= 0) {
            int f = 0, l = 0;
            // A station in the static table counts as held without a bin test when the file lies
            // wholly inside the range or has at most one bin; otherwise only the bins covering the
            // range are checked.
            held = inside || st->nInventoryBins <= 1;
            if (!held) {
                binsOfRange(*st, info->lookupStart, info->lookupEnd, s, e, f, l);
                held = stationHasDataInBins(*info, k, f, l);
            }
        } else if (info->firstOverflow >= st->maxStaticIds && readFileStructure(-1, info, 5)) {
            // Outside the table, the overflow records are searched only when the overflow area is
            // in use. A time-bounded search is used when the file only partly overlaps the range
            // and record times are cached; otherwise the station's newest overflow record
            // suffices.
            const int r = !inside && info->recordTimes
                              ? findOverflowRecord(id, static_cast<int>(s), static_cast<int>(e), 0,
                                                   info)
                              : findNewestOverflowRecord(id, info);
            held = r >= 0;
        }
        // A held station still needs an open file to hand over; otherwise the cached file is
        // closed.
        if (!held || !info->file) {
            closeCachedFile(info);
            continue;
        }
        giveNcFileToFileInfo(info, info->file);
        addClient(info);
        handles.append(info->handle);
    }
    return true;
}

PointRecordSet* NetcdfPointData::selectTimeRange(TimeRange range, int* handle,
                                                 PointRecordSet* set)
{
    int64_t s = 0, e = 0;
    PointNetcdfFileInfo* info = rangeReadFile(range, handle, NO_FILE, true, s, e);
    if (!info)
        return set;
    const int64_t c0 = info->coverageStart, c1 = info->coverageEnd;
    if (c0 > e || c1 < s) {
        logNoOverlap();
        return set;
    }
    if (!readFileStructure(*handle, info, 5))
        return set;
    const PointFileStructure* st = info->structure;
    const int n = info->recordCount;
    // The slice [first, last], with a head [first, hb] and a tail [ta, last]
    // whose records need a time test.
    int first = 0, last = n - 1, hb = -1, ta = n;
    // When the file is static or lies wholly inside the range, every record is taken with no time
    // test: hb stays -1 and ta stays n, so the head and tail are empty.
    if (_staticFile || (c0 >= s && c1 <= e)) {
        // every record
    } else if (st->nInventoryBins - 1 < 1 || !info->firstInBin || !info->lastInBin) {
        hb = last;
    } else {
        const int* firstIn = info->firstInBin.get();
        const int* lastIn = info->lastInBin.get();
        int f = 0, l = 0;
        binsOfRange(*st, c0, c1, s, e, f, l);
        // The head is tested only when the range starts after the coverage start; the tail is
        // tested only when the range ends before the coverage end, and when bins differ or there
        // is no head.
        if (s > c0 && lastIn[f] >= 0)
            hb = lastIn[f];
        if ((l > f || hb < 0) && e < c1 && l >= 0 && firstIn[l] >= 0)
            ta = firstIn[l];
        // Bins whose firstInBin is below -1 are dropped from both ends of the bin span; a value of
        // -1 is kept.
        while (f <= l && firstIn[f] < -1)
            ++f;
        while (l >= f && firstIn[l] < -1)
            --l;
        if (f > l) {
            logNoOverlap();
            return set;
        }
        recordSpanOfBins(*info, f, l, first, last);
        // Records of bins outside the range that lie among the slice's widen
        // the segments that are tested.
        for (int b = 0; hb < ta && b < st->nInventoryBins; ++b) {
            if (b >= f && b <= l)
                continue;
            if (firstIn[b] >= 0 && firstIn[b] <= last && lastIn[b] >= first) {
                ta = std::min(ta, firstIn[b]);
                hb = std::max(hb, lastIn[b]);
            }
        }
    }
    const int* times = info->recordTimes.get();
    auto outside = [&](int r) { return !inRange(times[r], s, e); };
    if (times) {
        // When the head and tail meet, both ends are trimmed by time. Setting ta to first makes
        // every record of the slice satisfy r >= ta, so each one is still tested when its time is
        // copied.
        if (hb >= ta) {
            while (first <= last && outside(first))
                ++first;
            while (last >= first && outside(last))
                --last;
            ta = first;
            hb = first - 1;
        } else {
            // Otherwise the start is trimmed only within the head and the end only within the
            // tail; records between them are taken untested.
            while (first <= hb && outside(first))
                ++first;
            while (last >= ta && last >= first && outside(last))
                --last;
        }
    }
    // Records that are not whole are trimmed from both ends; whole runs inside the slice are split
    // apart below.
    while (first <= last && !info->isWhole(first))
        ++first;
    while (last >= first && !info->isWhole(last))
        --last;
    if (first > last) {
        // A range the file holds no record of is an answer, not a fault.
        PD_LOG(DEBUG) << "No records with times in valid range" << std::endl;
        return set;
    }
    // A new set is made only once there is something to put in it, so a null set comes back null
    // when no records match.
    if (!set)
        set = new PointRecordSet(setRange(range, info));
    std::vector<float> lats, lons;
    const PointRecordSet::Source from = recordSource(info, last + 1, !_staticFile, lats, lons);
    // One slice for each run of whole records.
    for (int a = first; a <= last;) {
        int b = a;
        while (b < last && info->isWhole(b + 1))
            ++b;
        const int at = set->appendSlice(handle, a, b - a + 1, from);
        for (int r = a; at >= 0 && r <= b; ++r) {
            if ((r <= hb || r >= ta) && outside(r))
                set->times[at + r - a] = 0;
        }
        // Records that are not whole are skipped, so the next run starts at a whole record.
        for (a = b + 1; a <= last && !info->isWhole(a);)
            ++a;
    }
    return set;
}

PointRecordSet* NetcdfPointData::selectIdRecords(const TextString& id, TimeRange range,
                                                 int* handle, PointRecordSet* set)
{
    int64_t s = 0, e = 0;
    PointNetcdfFileInfo* info = rangeReadFile(range, handle, NO_FILE, true, s, e);
    if (!info)
        return set;
    if (info->coverageStart > e || info->coverageEnd < s) {
        logNoOverlap();
        return set;
    }
    if (!readFileStructure(*handle, info, 5) || !info->recordIds)
        return set;
    std::vector<int> taken;
    // The station's chain is walked from its newest record. Every record is taken when the file
    // has no record times; otherwise only those inside [s, e].
    forEachChainRecord(*info, newestRecordOf(id, info), [&](int r) {
        if (!info->recordTimes || inRange(info->recordTimes[r], s, e))
            taken.push_back(r);
        return true;
    });
    if (taken.empty())
        return set;
    // Reversed so the records go in oldest first. After the reversal, the last element is the
    // first record the chain visited, which sizes the positions read for the Source.
    std::reverse(taken.begin(), taken.end());
    if (!set)
        set = new PointRecordSet(setRange(range, info));
    std::vector<float> lats, lons;
    set->prependRecords(handle, taken, recordSource(info, taken.back() + 1, true, lats, lons));
    return set;
}
