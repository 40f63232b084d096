// Reading: the data times of one station, and of a whole store, as plain
// times (seconds since 1970) rather than DataTime values.
#include "NetcdfPointData.h"

#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "fileRecords.h"
#include "inventoryTimes.h"

#include <set>

namespace {

bool inWindow(int64_t t, const TimeRange* window)
{
    return !window || (t >= window->start().seconds() && t <= window->end().seconds());
}

// A resolution of 0 is the layout's own: the bin width with forecasts, else
// the file period; a positive one is at least the bin width.
int plainResolution(int resolution, const PointFileStructure& s, bool forecasts)
{
    if (resolution == 0)
        return forecasts ? s.binWidth : s.filePeriod;
    return resolution > 0 && resolution < s.binWidth ? s.binWidth : resolution;
}

} // namespace

bool NetcdfPointData::getIdAbsTimes(const TextString& id, SeqOf<AbsTime>& times, int resolution)
{
    return getIdAbsTimes(id, times, resolution, nullptr);
}

bool NetcdfPointData::getIdAbsTimes(const TextString& id, TimeRange window, SeqOf<AbsTime>& times,
                                    int resolution)
{
    return window.valid() && getIdAbsTimes(id, times, resolution, &window);
}

bool NetcdfPointData::getIdAbsTimes(const TextString& id, SeqOf<AbsTime>& times, int resolution,
                                    const TimeRange* window)
{
    // Clearing first means every return, including the false one for a store with no template
    // layout, leaves an empty sequence.
    times = SeqOf<AbsTime>();
    const PointFileStructure* ts = _templateStructure;
    if (!ts)
        return false;
    // From here the resolution is either positive and at least the bin width, or negative;
    // negative makes each record's own time be read, rounded, instead of the bins' times.
    resolution = plainResolution(resolution, *ts, _forecasts);
    const bool walking = resolution < 0;
    refreshIfDue();
    // A window that clipWindow rejects is no error: the answer is true with no times.
    if (!clipWindow(window))
        return true;
    auto visit = [&](PointNetcdfFileInfo* info, const TimeRange* fileWindow) {
        const PointFileStructure* s = info->structure;
        bool found = false, overflow = false;
        int row = -1, record = -1;
        // Walking needs level 4 of the bookkeeping (record times and chains); bin answers need
        // only level 3 (the station table and its inventories).
        if (!findScannedStation(id, info, walking ? 4 : 3, found, row, record, overflow))
            return ScanStep::Unreadable;
        // A static file yields the single time AbsTime(1) when the station is in it, and the scan
        // stops at that file.
        if (_staticFile) {
            if (found)
                times.append(AbsTime(1));
            return ScanStep::Stop;
        }
        if (!found)
            return ScanStep::Next;
        // Record times are read when walking, or when findScannedStation reports overflow; a
        // layout without time variables always falls through to the inventories.
        if (s->timeVariables.length() > 0 && (walking || overflow)) {
            if (!info->recordTimes)
                return ScanStep::Next;
            // Records come in arrival order: each is tested on its own.
            forEachChainRecord(*info, record, [&](int r) {
                // Rounding comes before the window test, so a record's rounded time, not its raw
                // one, must lie in the file's window.
                const int64_t t = roundToResolution(info->recordTimes[r], resolution);
                if (inWindow(t, fileWindow))
                    addAscendingTime(times, inventoryAbsTime(t), true);
                return true;
            });
        } else if (s->nInventoryBins < 2) {
            // With fewer than two bins, the mask 1 stands for the file's one bin.
            appendBinTimes(info, resolution, 1, fileWindow, times);
        } else if (s->charInventories && info->charInventory) {
            // Character inventories keep one byte per bin in each station's row; otherwise the
            // station's bins are bits of one int.
            appendCharBinTimes(info, resolution, stationBins(info, row), fileWindow, times);
        } else {
            appendBinTimes(info, resolution, stationBits(info, row), fileWindow, times);
        }
        return ScanStep::Next;
    };
    scanDataFiles(window, false, FileKeeping::KeepNewest, [] {}, visit);
    return true;
}

bool NetcdfPointData::getStoreTimes(SeqOf<AbsTime>& times, int resolution)
{
    return getStoreTimes(times, resolution, nullptr);
}

bool NetcdfPointData::getStoreTimes(TimeRange window, SeqOf<AbsTime>& times, int resolution)
{
    // An invalid window gives false and leaves times as they were, because the worker, which
    // clears them, is never reached.
    return window.valid() && getStoreTimes(times, resolution, &window);
}

bool NetcdfPointData::getStoreTimes(SeqOf<AbsTime>& times, int resolution,
                                    const TimeRange* window)
{
    times = SeqOf<AbsTime>();
    const PointFileStructure* ts = _templateStructure;
    if (!ts)
        return false;
    // A static file answers AbsTime(1) whatever the resolution or window.
    if (_staticFile) {
        times.append(AbsTime(1));
        return true;
    }
    resolution = plainResolution(resolution, *ts, _forecasts);
    refreshIfDue();
    if (!clipWindow(window))
        return true;

    // Negative resolution: each distinct time goes into a std::set, so times shared by several
    // files appear once and come out in ascending order; a file without time variables adds its
    // file time.
    if (resolution < 0) {
        std::set<int> found;
        auto visit = [&](PointNetcdfFileInfo* info, const TimeRange* fileWindow) {
            if (info->structure->timeVariables.length() == 0) {
                found.insert(info->fileTime.seconds());
                return ScanStep::Next;
            }
            // Level 4 is read so that recordTimes is available; only whole records inside the
            // file's window count.
            if (!readFileStructure(-1, info, 4))
                return ScanStep::Unreadable;
            for (int r = 0; info->recordTimes && r < info->recordCount; ++r) {
                if (info->isWhole(r) && inWindow(info->recordTimes[r], fileWindow))
                    found.insert(info->recordTimes[r]);
            }
            return ScanStep::Next;
        };
        scanDataFiles(window, false, FileKeeping::KeepNewest, [] {}, visit);
        for (int t : found)
            times.append(AbsTime(t));
        return true;
    }

    // Example: filePeriod 3600, resolution 86400, no forecasts; file times rounded to the day
    // answer without opening any inventory.
    if ((resolution > ts->filePeriod && !_forecasts) || ts->nInventoryBins < 2) {
        roundedFileTimes(resolution, window, times);
        return true;
    }

    // The global inventories: every file's first, then their bins.  A file
    // that could not be read is left out of the second pass.
    std::set<int> unread;
    // The first pass reads level 1 of every file and notes by file time each one that fails; that
    // set is emptied in the callback given before the visitor.
    scanDataFiles(window, true, FileKeeping::KeepNewest, [&] { unread.clear(); },
                  [&](PointNetcdfFileInfo* info, const TimeRange*) {
                      if (readFileStructure(-1, info, 1))
                          return ScanStep::Next;
                      unread.insert(info->fileTime.seconds());
                      return ScanStep::Unreadable;
                  });
    scanDataFiles(window, false, FileKeeping::None, [] {},
                  [&](PointNetcdfFileInfo* info, const TimeRange* fileWindow) {
                      const PointFileStructure* s = info->structure;
                      // The second pass, which keeps no files, skips each file the first pass
                      // could not read.
                      if (unread.count(info->fileTime.seconds()))
                          return ScanStep::Skip;
                      // The file-wide inventory is used here: a single bin is mask 1, character
                      // inventories use the byte row, and otherwise the int bitmask is used.
                      if (s->nInventoryBins < 2)
                          appendBinTimes(info, resolution, 1, fileWindow, times);
                      else if (s->charInventories)
                          appendCharBinTimes(info, resolution, info->charGlobalInventory.get(),
                                             fileWindow, times);
                      else
                          appendBinTimes(info, resolution, info->globalInventory, fileWindow,
                                         times);
                      return ScanStep::Next;
                  });
    return true;
}
