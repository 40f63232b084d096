// Reading: the data times of a whole store: from the file times, from the
// files' global inventory bins, or from every record time, and the
// incremental form that reads again only what can have changed.
#include "NetcdfPointData.h"

#include "LogStream.h"
#include "LogText.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "inventoryTimes.h"

#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

bool NetcdfPointData::getStoreDataTimes(SeqOf<DataTime>& times, int resolution,
                                        const TimeRange* window)
{
    return storeDataTimes(nullptr, times, resolution, window, false);
}

bool NetcdfPointData::getStoreDataTimes(SeqOf<DataTime>& times, int resolution)
{
    return storeDataTimes(nullptr, times, resolution, nullptr, false);
}

// An invalid window yields false without any scan; the windowless overloads pass null for the
// window.
bool NetcdfPointData::getStoreDataTimes(TimeRange window, SeqOf<DataTime>& times, int resolution)
{
    return window.valid() && storeDataTimes(nullptr, times, resolution, &window, false);
}

bool NetcdfPointData::updateStoreDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times,
                                           int resolution, const TimeRange* window)
{
    // The update forms pass the caller's earlier list, so unchanged parts can be reused or merged
    // instead of scanned again.
    return storeDataTimes(known, times, resolution, window, true);
}

bool NetcdfPointData::updateStoreDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times,
                                           int resolution)
{
    return storeDataTimes(known, times, resolution, nullptr, true);
}

bool NetcdfPointData::updateStoreDataTimes(const SeqOf<DataTime>* known, TimeRange window,
                                           SeqOf<DataTime>& times, int resolution)
{
    return window.valid() && storeDataTimes(known, times, resolution, &window, true);
}

bool NetcdfPointData::storeDataTimes(const SeqOf<DataTime>* known, SeqOf<DataTime>& times,
                                     int resolution, const TimeRange* window, bool update)
{
    // Times are cleared first, so every early return leaves an empty list. With no files listed, a
    // non-static store reports success with no times, while a static store reports failure.
    times = SeqOf<DataTime>();
    const PointFileStructure* ts = _templateStructure;
    if (!ts)
        return false;
    const bool refreshed = refreshIfDue();
    if (_fileTimes.length() == 0)
        return !_staticFile;
    // Nothing can have changed since the known list was made.
    const bool knownHolds = update && known && !refreshed;

    if (_staticFile) {
        if (knownHolds) {
            times = *known;
            return times.length() > 0;
        }
        PointNetcdfFileInfo* info = _fileInfos.value(0);
        // A static store has a single file and a single data time; the file must read at level 5
        // and hold at least one record.
        if (!info || !readFileStructure(-1, info, 5) || info->recordCount <= 0) {
            closeCachedFile(info);
            return false;
        }
        if (info->file && !info->handle) {
            giveNcFileToFileInfo(info, info->file);
            // Only a read-only store registers the file as clientless after taking its handle.
            if (!_writable)
                registerClientless(info);
        }
        _currentFileInfo = info;
        times.append(staticDataTime());
        return true;
    }

    // A non-negative resolution finer than a bin is raised to one bin: with binWidth 3600, a
    // resolution of 600 becomes 3600. A negative resolution selects record mode and is left alone.
    if (resolution >= 0 && resolution < ts->binWidth)
        resolution = ts->binWidth;
    // Without forecasts, file times alone answer when a file period is shorter than the resolution
    // (for example a filePeriod of 3600 with a resolution of 10800), or when files have fewer than
    // two bins and a resolution is given.
    const bool fileTimesMode =
        !_forecasts && (ts->filePeriod < resolution || (ts->nInventoryBins < 2 && resolution >= 0));
    // A window that clipWindow rejects gives success with no times.
    if (!clipWindow(window))
        return true;
    if (fileTimesMode) {
        if (knownHolds) {
            times = *known;
            return times.length() > 0;
        }
        SeqOf<AbsTime> fileTimes;
        roundedFileTimes(resolution, window, fileTimes);
        for (int i = 0; i < fileTimes.length(); ++i)
            times.append(observationTime(fileTimes[i].seconds()));
        return true;
    }

    const bool recordMode = resolution < 0;
    int newest = 0;
    const bool incremental = update && newestKnownTime(known, newest);
    const int knownNewest = newest;
    Set<DataTime> found;
    // reset empties both collections and restores newest to its value from the known list, so a
    // scan that calls it starts from the state before any file was visited.
    auto reset = [&] {
        times = SeqOf<DataTime>();
        found = Set<DataTime>();
        newest = knownNewest;
    };
    auto visit = [&](PointNetcdfFileInfo* info, const TimeRange* fileWindow) {
        const PointFileStructure* s = info->structure;
        if (incremental && skipKnownFile(info, newest))
            return ScanStep::Skip;
        const int64_t f = info->fileTime.seconds();
        if (s->timeVariables.length() == 0) {
            // The file time is all such a file tells.
            if (!recordMode) {
                appendBinDataTimes(info, resolution, 1, fileWindow, times);
            } else if (s->forecastDim < 0 || s->forecastList.length() == 0) {
                found.insert(observationTime(f));
            } else {
                // The forecast list is walked in order and stops at the first valid time past the
                // window's end; earlier valid times that fall before the window start are skipped.
                for (int k = 0; k < s->forecastList.length(); ++k) {
                    const int64_t v = f + s->forecastList[k];
                    if (fileWindow && v > fileWindow->end().seconds())
                        break;
                    if (!fileWindow || v >= fileWindow->start().seconds())
                        found.insert(forecastTime(f, s->forecastList[k]));
                }
            }
            return ScanStep::Next;
        }
        // Record mode reads the structure at level 4, because it needs per-record times; inventory
        // mode reads at level 1.
        if (!readFileStructure(-1, info, recordMode ? 4 : 1))
            return ScanStep::Unreadable;
        if (!recordMode) {
            // With fewer than two bins, a single bin word of 1 stands for the file.
            if (s->nInventoryBins < 2)
                appendBinDataTimes(info, resolution, 1, fileWindow, times);
            else if (s->charInventories)
                appendCharBinDataTimes(info, resolution, info->charGlobalInventory.get(),
                                       fileWindow, times);
            else
                appendBinDataTimes(info, resolution, info->globalInventory, fileWindow, times);
        } else if (info->recordTimes) {
            // Records come in arrival order: each is tested on its own.
            for (int r = 0; r < info->recordCount; ++r) {
                const int t = info->recordTimes[r];
                // Records that are not whole, and records outside the window (both bounds
                // inclusive), are skipped.
                if (!info->isWhole(r) || (fileWindow && (t < fileWindow->start().seconds() ||
                                                         t > fileWindow->end().seconds())))
                    continue;
                found.insert(s->recordForecasts ? recordForecastTime(f, t) : observationTime(t));
            }
        }
        return ScanStep::Next;
    };
    const int failures = scanDataFiles(window, true, FileKeeping::HoldOne, reset, visit);
    // A single failed file is logged as an event and several as a bug; either way the scan still
    // returns true.
    if (failures == 1)
        PD_LOG(EVENT) << "File open failed because of normal purge operation" << LogText(_directory)
                      << std::endl;
    else if (failures > 1)
        PD_LOG(BUG) << "Serious file access problems during inventory" << LogText(_directory)
                    << std::endl;
    if (recordMode) {
        // Reference time first, then forecast period: the order in which
        // the other inventories list their times.
        DataTime::setCompareMode(0, 1);
        // The compare mode is set before sorting so that the set's order matches the
        // reference-then-forecast order.
        found.sort();
        for (int i = 0; i < found.count(); ++i)
            times.append(found[i]);
    }
    if (incremental)
        mergeKnownTimes(*known, newest, times);
    return true;
}
