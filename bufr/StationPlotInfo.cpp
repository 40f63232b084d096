/*
 * Reads plot-info station files into tables and searches a table for the nearest station. A
 * function-local static cache keeps the tables by file name. readStaticPlotInfoPV returns the
 * cached table when there is one. Otherwise it scans the file's lines into a new table, records it
 * in the cache and returns it, so callers never own or delete what they get. The cache's
 * destructor deletes the tables it holds at process exit, and findStationInRadius only reads a
 * table.
 */
#include "StationPlotInfo.h"

#include "LogText.h"
#include "SeqOf.h"
#include "TextBuffer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The process's tables by file name; they live until the process ends.
struct PlotInfoCache {
    // Values are PlotInfoTable pointers stored as void*, cast back on lookup and in the
    // destructor.
    Dict<TextString, void*> tables;
    ~PlotInfoCache()
    {
        for (int i = 0; i < tables.count(); ++i)
            delete static_cast<PlotInfoTable*>(tables.value(i));
    }
};

PlotInfoCache& cache()
{
    static PlotInfoCache theCache;
    return theCache;
}

} // namespace

PlotInfoTable::PlotInfoTable() : stations(nullptr), count(0), maxShortNameLength(0), flags(0) {}

// One record per line is the most the scan can keep, so the in-place writes below never pass the
// array's end; at least one record is always made.
PlotInfoTable::PlotInfoTable(int capacity)
    : stations(new PlotInfoStation[capacity > 0 ? capacity : 1]()),
      count(0),
      maxShortNameLength(0),
      flags(0)
{
}

PlotInfoTable::~PlotInfoTable()
{
    delete[] stations;
}

const PlotInfoTable* readStaticPlotInfoPV(const TextString& fileName, int* unreadable)
{
    // Has null stations and a count of 0; it is returned for each failing file and never put in
    // the cache.
    static const PlotInfoTable emptyTable;
    void* cached = nullptr;
    if (cache().tables.find(fileName, nullptr, &cached))
        return static_cast<const PlotInfoTable*>(cached);

    TextBuffer buffer(fileName, WholeFile::LINES);
    const SeqOf<TextString>& lines = buffer.lines;
    if (unreadable)
        *unreadable = buffer.error();
    if (unreadable && *unreadable != 0)
        return &emptyTable;
    if (lines.length() == 0) {
        std::fprintf(stderr, "could not open %s\n", LogText(fileName).escaped().c_str());
        std::fprintf(stderr, "for reading in ::readStaticPlotInfoPV\n");
        return &emptyTable;
    }

    PlotInfoTable* table = new PlotInfoTable(lines.length());
    for (int i = 0; i < lines.length(); ++i) {
        // The record goes into the next free slot; a rejected line leaves count unchanged, so the
        // following line overwrites that slot.
        PlotInfoStation& s = table->stations[table->count];
        std::memset(&s, 0, sizeof s);
        // This is set after the zeroing and before the scan because sscanf leaves the fields it
        // does not reach untouched; an empty line gives EOF (-1) and is skipped by the test below.
        s.field6 = 40000.0f;
        int fields = std::sscanf(lines[i].c_str(), "%d %11s %f %f %d %f %23s", &s.id, s.shortName,
                                 &s.latitude, &s.longitude, &s.field5, &s.field6, s.longName);
        if (fields < 4)
            continue;
        if (fields < 7)
            std::strcpy(s.longName, s.shortName);
        // The stored pointer points into stations, which never moves after construction; with
        // exactly six fields the key is the short name copied above.
        if (fields >= 6)
            table->names.insert(TextString(s.longName), &s);
        int length = static_cast<int>(std::strlen(s.shortName));
        if (length > table->maxShortNameLength)
            table->maxShortNameLength = length;
        ++table->count;
    }
    cache().tables.insert(fileName, table);
    return table;
}

const PlotInfoStation* findStationInRadius(const PlotInfoTable& table, const float latLon[2],
                                           float radiusKm, float minimum)
{
    float d = radiusKm / 111.1f;
    float best = d * d;
    float box = d;
    float k = static_cast<float>(std::cos(latLon[0] * 0.017453292519943295));
    const PlotInfoStation* answer = nullptr;
    for (int i = 0; i < table.count; ++i) {
        const PlotInfoStation& s = table.stations[i];
        if (s.field6 < minimum)
            continue;
        float dLat = latLon[0] - s.latitude;
        if (std::fabs(dLat) > box)
            continue;
        float dLon = (latLon[1] - s.longitude) * k;
        if (std::fabs(dLon) > box)
            continue;
        float sum = dLat * dLat + dLon * dLon;
        if (sum <= best) {
            answer = &s;
            best = sum;
            box = std::sqrt(sum);
        }
    }
    return answer;
}
