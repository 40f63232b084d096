// Storing steps: the records one bulletin places, taken back when its
// storing fails (a want of memory, an exception of the storing code) at
// any point, so that no commit counts a record the step did not write
// whole, nor a record of a bulletin that waits to be stored again.
//
// What a step leaves when it fails half-way: records it placed and gave
// back whole (synced, the header counts them), the record being written
// (past the header's count, some of its values in netCDF's buffer, some
// in the file), bookkeeping that names it, and, in a store keyed by
// station, a committed record of the same station and time that it was
// rewriting in place with the values of another delivery: some values
// new, some old, and counted.  The step therefore keeps each record it is
// given to rewrite as the file holds it before it writes it, and at the
// failure, without allocating (memory may be short still): the handles it
// holds are given back unsynced, the records kept are put back through
// netCDF's own descriptor, netCDF's writes since the file's last sync are
// never written (its close discards them), and the pass journal's count of
// the file goes back to the records it held before the step, so that no
// commit counts the others.  Then the file is taken back as a start takes
// back what no commit counted (takeBackUncommitted), as soon as that can
// be done: at once, or before the file takes another record.
#include "NetcdfPointData.h"

#include "ClassicHeader.h"
#include "NetcdfIo.h"
#include "PassJournal.h"
#include "PointNetcdfFileInfo.h"
#include "dataFileCalls.h"

#include <algorithm>
#include <exception>

bool NetcdfPointData::stepOpen = false;
std::vector<NetcdfPointData::StepFile> NetcdfPointData::stepFiles;
const char* NetcdfPointData::stepFailure = "";
int NetcdfPointData::heldBackFiles = 0;

void NetcdfPointData::beginStep()
{
    endStep();
    stepOpen = true;
}

void NetcdfPointData::endStep()
{
    for (const StepFile& f : stepFiles)
        f.info->forgetKeptRecords();
    stepFiles.clear();
    stepOpen = false;
}

void NetcdfPointData::joinStep(PointNetcdfFileInfo* info)
{
    if (!stepOpen)
        return;
    for (const StepFile& f : stepFiles)
        if (f.info == info)
            return;
    stepFiles.push_back(StepFile{this, info, info->recordCount, 0});
}

void NetcdfPointData::giveRecord(PointNetcdfFileInfo* info)
{
    ++info->clientCount;
    for (StepFile& f : stepFiles)
        if (f.info == info)
            ++f.clients;
}

void NetcdfPointData::releasedByStep(PointNetcdfFileInfo* info)
{
    for (StepFile& f : stepFiles)
        if (f.info == info && f.clients > 0)
            --f.clients;
}

void NetcdfPointData::keepBeforeRewriting(PointNetcdfFileInfo* info, int r)
{
    const auto step = std::find_if(stepFiles.begin(), stepFiles.end(),
                                   [info](const StepFile& f) { return f.info == info; });
    if (step == stepFiles.end() || r >= step->records || !info->handle)
        return;
    for (const PointNetcdfFileInfo::KeptRecord& k : info->keptRecords)
        if (k.record == r)
            return;
    // The record's bytes lie together: every record variable's part of it,
    // one after another, from the start of the records.
    const int fd = NetcdfIo::writeDescriptor(*info->handle);
    if (fd < 0)
        return;
    if (info->recordsInode != info->diskInode || info->recordBytes == 0) {
        ClassicHeader header;
        if (header.read(fd) != ClassicHeader::GOOD || header.recordSize() == 0)
            return;
        info->recordStart = static_cast<long long>(header.recordStart());
        info->recordBytes = static_cast<size_t>(header.recordSize());
        info->recordsInode = info->diskInode;
    }
    const size_t size = info->recordBytes;
    const long long offset = info->recordStart + static_cast<long long>(r) * static_cast<long long>(size);
    info->keptRecords.reserve(info->keptRecords.size() + 1);
    const size_t at = info->keptBytes.size();
    info->keptBytes.resize(at + size);
    if (!allBytesAt(fd, &info->keptBytes[at], size, offset, false)) {
        info->keptBytes.resize(at);
        return;
    }
    info->keptRecords.push_back(PointNetcdfFileInfo::KeptRecord{r, offset, at, size});
}

bool NetcdfPointData::putBackKept(PointNetcdfFileInfo* info, int fd)
{
    if (fd < 0 && info->file && info->handle)
        fd = NetcdfIo::writeDescriptor(*info->handle);
    bool ok = fd >= 0;
    for (const PointNetcdfFileInfo::KeptRecord& k : info->keptRecords)
        ok = ok && allBytesAt(fd, &info->keptBytes[k.at], k.size, k.offset, true);
    if (ok)
        info->forgetKeptRecords();
    return ok;
}

void NetcdfPointData::holdBack(PointNetcdfFileInfo* info, int keep)
{
    if (info->takeBackTo < 0)
        ++heldBackFiles;
    info->takeBackTo = info->takeBackTo < 0 ? keep : std::min(info->takeBackTo, keep);
    // What netCDF holds of the step's writes, and the count it would write
    // with them, never reach the file.
    info->discardWrites = info->file != nullptr;
    putBackKept(info);
    if (_journal)
        _journal->reopened(info->fileTime.seconds(), info->takeBackTo);
}

void NetcdfPointData::abandonStep(const char* why) noexcept
{
    stepFailure = why;
    stepOpen = false;
    for (size_t i = stepFiles.size(); i-- > 0;) {
        const StepFile f = stepFiles[i];
        PointNetcdfFileInfo* info = f.info;
        info->clientCount -= std::min(f.clients, info->clientCount);
        if (!info->detached) {
            f.store->holdBack(info, std::min(f.records, info->recordCount));
        } else if (info->clientCount <= 0) {
            // Out of its store already (its file went): freed at its last
            // client, which leaves the step with it.
            f.store->freeDetached(info);
        }
    }
    while (!stepFiles.empty()) {
        const StepFile f = stepFiles.back();
        stepFiles.pop_back();
        try {
            f.store->endPass(false);
        } catch (const std::exception&) {
            // The pass ends at the store's next one.
        }
        if (!f.info->detached)
            f.store->takeBackHeld(f.info);
    }
}

bool NetcdfPointData::takeBackHeld(PointNetcdfFileInfo* info) noexcept
{
    if (info->takeBackTo < 0)
        return true;
    if (info->clientCount > 0)
        return false;
    try {
        return takeBackUncommitted(info, STEP_FAILED);
    } catch (const std::exception&) {
        // Tried again before the file takes a record.
        return false;
    }
}

void NetcdfPointData::takeBackAllHeld() noexcept
{
    if (heldBackFiles <= 0)
        return;
    try {
        for (int i = 0; i < _fileInfos.count(); ++i) {
            PointNetcdfFileInfo* info = _fileInfos.value(i);
            if (info && info->takeBackTo >= 0)
                takeBackHeld(info);
        }
    } catch (const std::exception&) {
        // The listing's index could not be made: tried again later.
    }
}

void NetcdfPointData::forgetHeld(PointNetcdfFileInfo* info, bool leaveStep)
{
    if (leaveStep)
        stepFiles.erase(std::remove_if(stepFiles.begin(), stepFiles.end(),
                                       [info](const StepFile& f) { return f.info == info; }),
                        stepFiles.end());
    if (info->takeBackTo >= 0)
        --heldBackFiles;
    info->takeBackTo = -1;
}
