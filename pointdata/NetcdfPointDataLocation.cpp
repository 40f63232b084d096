// Reading: file access errors, and the nearest record and the position of an
// id in the selected file.
#include "NetcdfPointData.h"

#include "LogStream.h"
#include "NetcdfIo.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "StoreClock.h"

#include <cmath>
#include <cstring>

// Finds, in the selected data file, the record nearest a point and the newest position of an id,
// and reacts to errors reading a file. Both lookups go through selectedFileInfo, which refreshes
// the listing when due, picks the file at _selectedFile or else keeps the current one, and reads
// its structure so that latitudes, longitudes and record ids are loaded. noteFileAccessError makes
// the next read list the directory again.
#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

void NetcdfPointData::noteFileAccessError(PointNetcdfFileInfo* file)
{
    if (!file)
        return;
    // A file other than the newest is left out of the listings; the newest stays listed and the
    // store pauses instead.
    if (file->lookupEnd != _newestLookupEnd) {
        leaveOut(file->fileTime, listingsLeftOut());
        PD_LOG(PROBLEM) << "File access error noted for " << file->path << std::endl;
    } else {
        PD_LOG(PROBLEM) << "File access error noted for newest file, " << file->path
                        << ", pausing." << std::endl;
        StoreClock::pause(1);
    }
    // The next read lists the directory, whatever its time says.
    _nextCheckTime = 0;
    _forceListing = true;
}

PointNetcdfFileInfo* NetcdfPointData::selectedFileInfo()
{
    refreshIfDue();
    const int n = _fileTimes.length();
    if (n == 0)
        return nullptr;
    PointNetcdfFileInfo* info = _currentFileInfo;
    // An index past the listing is reset to 0, and this call still returns null.
    if (_selectedFile >= n) {
        _selectedFile = 0;
        return nullptr;
    }
    if (_selectedFile >= 0)
        info = fileInfoAt(_selectedFile);
    if (!info)
        return nullptr;
    _currentFileInfo = info;
    const PointFileStructure* s = info->structure;
    if (!s || s->latitude < 0 || s->longitude < 0 || s->totalIdLen <= 0)
        return nullptr;
    if (!readFileStructure(-1, info, 5)) {
        closeCachedFile(info);
        return nullptr;
    }
    if (!info->latitudes || !info->longitudes || !info->recordIds)
        return nullptr;
    return info;
}

TextString NetcdfPointData::nearestPoint(LatLonCoord& where, float radiusKm, float* distanceKm)
{
    if (distanceKm)
        *distanceKm = 1e37f;
    PointNetcdfFileInfo* info = selectedFileInfo();
    if (!info)
        return TextString();
    // Turns the radius into degrees at 111.1 km per degree: 55.55 km gives r = 0.5, so best starts
    // at 0.25.
    const float r = radiusKm / 111.1f;
    float best = r * r;
    float bound = r;
    // Scales longitude differences by the cosine of the latitude so they compare with latitude
    // degrees; at 60° a degree east counts as 0.5.
    const float c = static_cast<float>(cos(where.lat * 0.017453292519943295));
    int found = -1;
    for (int i = 0; i < info->recordCount; ++i) {
        if (!info->isWhole(i))
            continue;
        const float dLat = where.lat - info->latitudes[i];
        const float dLon = (where.lon - info->longitudes[i]) * c;
        if (dLat < -bound || dLat > bound || dLon < -bound)
            continue;
        const float d2 = dLon * dLon + dLat * dLat;
        // A position that is not a number is never the nearest.
        if (!(d2 <= best))
            continue;
        best = d2;
        // The bound shrinks to the best distance so far, narrowing the test for later records;
        // since equal distances pass the test, a later tie replaces an earlier record.
        bound = std::sqrt(d2);
        found = i;
    }
    const size_t length = static_cast<size_t>(info->structure->totalIdLen);
    const char* row = found >= 0 ? info->recordIds.get() + found * length : nullptr;
    // With no record inside the radius, or an empty id, the result is empty and where is left
    // unchanged.
    if (!row || row[0] == '\0')
        return TextString();
    if (distanceKm)
        *distanceKm = bound * 111.1f;
    where = LatLonCoord(info->latitudes[found], info->longitudes[found]);
    return TextString(row, static_cast<int>(strnlen(row, length)));
}

LatLonCoord NetcdfPointData::getIdLocation(TextString& id, bool tryCase)
{
    // 1e12 serves as "not found", since no latitude or longitude can take it.
    const LatLonCoord none(1e12f, 1e12f);
    PointNetcdfFileInfo* info = selectedFileInfo();
    if (!info)
        return none;
    int r = newestRecordOf(id, info);
    if (r < 0 && tryCase) {
        TextString lower = id, upper = id;
        lower.toLower();
        upper.toUpper();
        // Lowercase is tried before uppercase, and a form equal to id is skipped; on a match, id
        // is replaced by that form.
        for (const TextString& form : {lower, upper}) {
            if (form == id || (r = newestRecordOf(form, info)) < 0)
                continue;
            id = form;
            break;
        }
    }
    if (r < 0)
        return none;
    return LatLonCoord(info->latitudes[r], info->longitudes[r]);
}
