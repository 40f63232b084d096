/*
 * Holds the parts shared by the satellite wind decoders, driven by the WindType each one passes
 * in. init copies the type's name and store path and fetches the store with its template names.
 * getObservationTimes then reads each located wind's time group, drops the winds it cannot read
 * and marks each year it read. setDataTime sets the instant that sendNotification announces, and
 * bulletinIdentity hashes the decoded values so a bulletin seen again under another name is
 * recognised.
 */
#include "SatelliteWindDecoder.h"

#include "LogStream.h"
#include "NetcdfPointData.h"
#include "TimeRange.h"
#include "DiskCommit.h"
#include "hashKey.h"
#include "windTimeGroups.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const TIME_FORMAT = "%h %d %y %T GMT";
const int YEAR = 4001;

} // namespace

// Every satellite wind flow shares these texts and a pause of 300000 microseconds (0.3 s); the
// caller gives the names, paths and the rejection and trace texts.
BufrFileDecoder::Record SatelliteWindDecoder::windRecord(const char* sourceName,
                                                         const char* ingestPath,
                                                         const char* badPath,
                                                         const char* rejectionText,
                                                         const char* readingTrace)
{
    Record r;
    r.sourceName = sourceName;
    r.ingestPath = ingestPath;
    r.badPath = badPath;
    r.statFailureText = " fstat failure on file ";
    r.rejectionText = rejectionText;
    r.readingTrace = readingTrace;
    r.storedText = "MXR_STOREd to netcdf file: ";
    r.failedWriteReason = "Unable to MXR_STORE netcdf data.";
    r.patternFetch = PATTERN_PER_PASS;
    r.pauseMicroseconds = 300000;
    return r;
}

SatelliteWindDecoder::SatelliteWindDecoder(const Record& record, const WindType& type)
    : BufrFileDecoder(record), _type(type)
{
}

SatelliteWindDecoder::~SatelliteWindDecoder() {}

TextString SatelliteWindDecoder::getPatternFileName() const
{
    return _type.patternFile;
}

bool SatelliteWindDecoder::init()
{
    _dataTypeName = _type.dataTypeName;
    _timeout = 36000;
    _storeDir = TextString(std::getenv("QEV_DATA")) + _type.storePath;
    // init returns true whatever pointData gives back.
    pointData();
    return true;
}

NetcdfPointData* SatelliteWindDecoder::pointData()
{
    StoreTemplate read;
    // The descriptor dictionary is replaced only when fetchStore reports success; otherwise the
    // previous one stays.
    if (fetchStore(_pointData, _storeDir, _type.layout, read))
        _descriptorDict = read.names;
    return _pointData;
}

SeqOf<double> SatelliteWindDecoder::getObservationTimes(const ReportReader& reader,
                                                       SeqOf<LatLonCoord>& locations,
                                                       TextString& refusal)
{
    static const TextString marked("DTG");
    SeqOf<double> times;
    SeqOf<int> kept;
    SeqOf<LatLonCoord> keptLocations;
    const SeqOf<BufrValues>& values = _decodedValues;
    const SeqOf<int> indices = _locationIndices;
    // Only as many winds as both lists hold are looked at: with 5 indices and 4 locations the
    // fifth index is dropped, and the lists below are replaced even when every time was read.
    for (int i = 0; i < indices.length() && i < locations.length(); ++i) {
        const int e = indices[i];
        // The time group used is the YEAR element nearest the wind's value in the wind's scope; a
        // scope without one is reported as outside.
        const int year = reader.nearest(reader.scopeOf(e), YEAR);
        AbsTime t;
        const TimeGroupStatus status = year == ReportReader::NONE
                                           ? TIME_GROUP_OUTSIDE
                                           : readTimeGroup(values, year, values[e].getSubset(), t);
        if (status != TIME_GROUP_OK) {
            if (_bulletinLog.admit(_type.decoderSource, "The time group of the ob at value"))
                QEV_LOG(LogStream::PROBLEM, _type.decoderSource)
                    << "The time group of the ob at value " << e << " "
                    << timeGroupProblem(status) << ".  Skipping to next observation."
                    << std::endl;
            // A wind at a time the store cannot hold keeps its bulletin.
            if (unheldTime(status) && refusal.length() == 0)
                refusal = ("The time group of the ob at value " + std::to_string(e) + " " +
                           timeGroupProblem(status) + ".")
                              .c_str();
            continue;
        }
        // The year is marked only after its time group was read, so skipped winds leave their
        // values unmarked.
        _decodedValues[year].setCharValue(marked);
        times.append(static_cast<double>(roundToMinute(t).seconds()));
        kept.append(e);
        keptLocations.append(locations[i]);
    }
    // The kept indices and locations stay aligned one to one, so later code can pair them by
    // position.
    if (kept.length() != indices.length()) {
        _locationIndices = kept;
        locations = keptLocations;
    }
    return times;
}

void SatelliteWindDecoder::setDataTime(int t)
{
    const AbsTime at(t);
    // The reference time and both ends of the valid range are the same instant.
    _dataTime = DataTime(at, 0, TimeRange(at, at), at, 0, 0x300);
}

TextString SatelliteWindDecoder::bulletinIdentity() const
{
    // FNV-1a over each value's subset, descriptor, value and text.
    uint64_t hash = FNV1A_START;
    const auto mix = [&hash](const void* data, size_t n) { hash = fnv1a(hash, data, n); };
    for (int i = 0; i < _decodedValues.length(); ++i) {
        const BufrValues& v = _decodedValues[i];
        const int fields[] = {v.getSubset(), v.getDescriptor()};
        const float value = v.getValue();
        const TextString text = v.getCharValue();
        mix(fields, sizeof fields);
        mix(&value, sizeof value);
        // Each text is mixed with its terminating null, so "ab" then "c" hashes differently from
        // "a" then "bc".
        mix(text.c_str(), static_cast<size_t>(text.length()) + 1);
    }
    // The file name is left out: a bulletin requeued from the bad-file
    // directory under a suffixed name, or delivered again under another
    // name, is the same bulletin and must not be stored twice.
    char identity[48];
    // The count, a space and 16 hex digits take at most 28 characters, within the buffer.
    std::snprintf(identity, sizeof identity, "%d %016llx", _decodedValues.length(),
                  static_cast<unsigned long long>(hash));
    return identity;
}

bool SatelliteWindDecoder::sendNotification()
{
    // Sent once the commit has brought the winds to the disk.
    DiskCommit::announce(_type.productKey, _dataTime, _type.decoderSource,
                         std::string(" and dataTime ") +
                             _dataTime.refTime().toString(TIME_FORMAT).c_str());
    return true;
}
