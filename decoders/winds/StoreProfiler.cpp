// The profiler decoder's storing: the stations of one decoded file into the
// netCDF point-data store of the file's network, one record per station and
// observation time, then one notification per distinct stored time.
//
// One handle is held at a time: a station's handle is given back after its
// writes, before the next station asks for its own.
#include "ProfBufrDecoder.h"

#include "AbsTime.h"
#include "ElementForms.h"
#include "ElementUnits.h"
#include "LogStream.h"
#include "NetcdfPointData.h"
#include "windForms.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>

// Each log line of this file goes out under the "StoreProfiler" name in the category given, as in
// STORE_LOG(PROBLEM).
#define STORE_LOG(category) QEV_LOG(LogStream::category, "StoreProfiler")

namespace {

// The form of every time this file logs, handed to AbsTime::toString by timeText.
const char* const TIME_FORMAT = "%h %d %y %T GMT";
// The time periods of a report (0 04 021 years to 0 04 026 seconds), and
// the one in minutes.
const int TIME_PERIOD_MINUTES = 4025;

// One line per level: head, then ", dataArray[" level "]= " value.
void traceProfile(int category, const std::string& head, const SeqOf<float>& profile)
{
    // The category is checked first, so that nothing is formatted and the per-level loop is
    // skipped when this category is off for this file.
    if (!BufrDecoder::logOn(category, "StoreProfiler"))
        return;
    // Each level is one line, with the index two wide and the value six wide, e.g. head ",
    // dataArray[ 3]=   12.5".
    for (int j = 0; j < profile.length(); ++j)
        QEV_LOG(category, "StoreProfiler") << head << ", dataArray[" << std::setw(2) << j
                                           << "]= " << std::setw(6) << profile[j] << std::endl;
}

// The variable name right-aligned in twelve characters, then " : ", used as the head of the
// profile traces in storeProfiles and storeArray.
std::string nameHead(const TextString& name)
{
    std::ostringstream head;
    head << std::setw(12) << name.c_str() << " : ";
    return head.str();
}

} // namespace

// Seconds are truncated toward zero and clamped to the int32_t range before AbsTime takes them, so
// -1.7 becomes -1 and 3e10 logs as the largest int32_t time instead of overflowing the cast.
TextString ProfBufrDecoder::timeText(double seconds)
{
    const double whole = std::trunc(seconds);
    const int32_t t = whole < INT32_MIN ? INT32_MIN
                      : whole > INT32_MAX ? INT32_MAX
                                          : static_cast<int32_t>(whole);
    return AbsTime(t).toString(TIME_FORMAT);
}

// The pass object lives for the whole call, so it spans storeFile's logging. A bulletin with no
// decoded values or no subsets is dropped through BulletinLog before any store is touched.
int ProfBufrDecoder::write2NetcdfFile()
{
    BulletinLog::Pass pass(_bulletinLog);
    if (_decodedValues.length() == 0 || _subsets <= 0)
        return BulletinLog::dropped("StoreProfiler",
                                    "the bulletin holds no station; nothing to store.");
    return storeFile();
}

// Checks run in order: array table loaded, stores read, message category, station ids, station
// location, pre-processing. Each failure sets the file aside with its own reason. From location
// onward, every return clears the profile arrays and resets the reader.
int ProfBufrDecoder::storeFile()
{
    // The level counts of the previous file are cleared first, so a file set aside early leaves
    // none of them behind.
    _stationLevelCounts.setLength(0);
    // Without its array table the decoder cannot tell profiles: keep the file.
    if (!_initialised) {
        STORE_LOG(PROBLEM) << "The profiler array table is not loaded.  Not stored, keeping "
                              "the file."
                           << std::endl;
        return setAside("The profiler array table is not loaded.");
    }
    // A store that could not be had is asked for again, its template with it.
    readTemplate(_npnDir, _npnStore, _npnVarDict, _npnLevels);
    // Both networks' stores are asked for, whichever network this file belongs to; getHandle later
    // picks one of them by networkName.
    readTemplate(_capDir, _capStore, _capVarDict, _capLevels);
    // A message of another kind holds no profiles, whatever its elements.
    const TextString other = otherCategory();
    // A non-empty text from otherCategory is the reason the message holds no profiles. It is
    // logged when the bulletin log admits it and becomes the set-aside reason.
    if (other.length() > 0) {
        if (_bulletinLog.admit("StoreProfiler", "Not a wind profiler message"))
            STORE_LOG(PROBLEM) << other << "  Not stored." << std::endl;
        return setAside(other);
    }
    // With no station id, no row of the store can be named, so the file is set aside.
    const SeqOf<long> ids = getStationIds();
    if (ids.length() == 0) {
        STORE_LOG(PROBLEM) << "No station ids available for this data file."
                           << "  Not stored, skipping to next file." << std::endl;
        return setAside("No station ids: no WMO block number (0 01 001) followed by its station "
                        "number (0 01 002).");
    }
    // No station left to store: the file is set aside with the reason of
    // the first left out.
    auto noneStored = [this]() {
        // The reason prefers _refusal, then _noProfile, then the fixed text. Clearing the arrays
        // and resetting the reader here keeps the next file from seeing this one's state.
        STORE_LOG(PROBLEM) << "No station of this data file can be stored."
                           << "  Not stored, skipping to next file." << std::endl;
        clearProfileArrays();
        _reader.reset();
        return setAside(_refusal.length() > 0     ? _refusal
                        : _noProfile.length() > 0 ? _noProfile
                                                  : TextString("No station of the file can be "
                                                               "stored: none is at the top of "
                                                               "its subset."));
    };
    SeqOf<long> stations;
    // locateStations fills stations from ids; an empty result ends the file through noneStored.
    locateStations(ids, stations);
    if (stations.length() == 0)
        return noneStored();
    // On failure the reason names the first station id of the file.
    if (!preProcess()) {
        STORE_LOG(PROBLEM) << "Unable to pre-process profiler data sets for " << ids[0]
                           << ".  Not stored, skipping to next file." << std::endl;
        clearProfileArrays();
        _reader.reset();
        std::ostringstream why;
        why << "A profile value of station " << ids[0] << " has no level to go to.";
        return setAside(why.str().c_str());
    }
    // The records that are profiles.
    stations = _stationIds;
    // The list kept by pre-processing, only the records that are profiles, has replaced the
    // located one; when it is empty the file ends as if no station were found.
    if (stations.length() == 0)
        return noneStored();
    // Stations and times are indexed together by k in storeAllStations, which stops at the shorter
    // list.
    const SeqOf<double> times = getObservationTimes();
    STORE_LOG(EVENT) << "Storing data for station " << stations[0] << "  " << timeText(times[0])
                     << " ......" << std::endl;
    const int result = storeAllStations(stations, times);
    clearProfileArrays();
    _reader.reset();
    // A refusal recorded while storing (a station the store cannot hold, a failed unit conversion)
    // sets the whole file aside even after other stations were written. Otherwise
    // storeAllStations' result, 1 or -1, is returned.
    return _refusal.length() == 0 ? result : setAside(_refusal);
}

// For each station in turn: get a handle (which sets _currentStore, _currentVarDict and the
// writer's file), write the level count, then the single values, the period length and the
// profiles, then give the handle back before the next station. stored[k] records whether anything
// of station k was written and released, and it drives the notifications.
int ProfBufrDecoder::storeAllStations(const SeqOf<long>& ids, const SeqOf<double>& times)
{
    for (int k = 0; k < times.length() && k < ids.length(); ++k)
        STORE_LOG(EVENT) << "MXR_STORE site " << ids[k] << "  " << timeText(times[k])
                         << " ......" << std::endl;
    // Every entry starts false, so a station skipped by continue is never notified.
    SeqOf<bool> stored;
    stored.setLength(times.length());
    for (int k = 0; k < times.length(); ++k)
        stored[k] = false;
    int result = 1;

    const SeqOf<BufrValues>& values = _decodedValues;
    // The loop bound is the least of the value index, the records, the ids and the times, so none
    // of them is read past its end.
    const int stations = std::min(_stationValueIndex.length(), static_cast<int>(_records.size()));
    for (int k = 0; k < stations && k < ids.length() && k < times.length(); ++k) {
        const int start = _stationValueIndex[k];
        const StationRecord& r = _records[static_cast<size_t>(k)];
        STORE_LOG(DEBUG) << "index: " << start << ", subset: " << values[start].getSubset()
                         << ", stnid: " << ids[k] << ", time: " << timeText(times[k])
                         << std::endl;
        int record = -1;
        // The store sets record to the station's row for this time; it stays -1 when no handle
        // comes back.
        int* handle = getHandle(ids[k], times[k], record);
        // A station the store cannot hold is refused alone; the bulletin is
        // set aside once the others are stored.
        if (!handle && _currentStore && !_currentStore->recordRefusal().empty()) {
            // One text serves both strings given to leaveOut: one ends in "; skipping." and the
            // other in ".".
            std::ostringstream line;
            line << "Station " << ids[k] << " at " << timeText(times[k]) << ": "
                 << _currentStore->recordRefusal();
            leaveOut("Station is not held", (line.str() + "; skipping.").c_str(),
                     (line.str() + ".").c_str());
            continue;
        }
        // With no handle and no store refusal, the station is skipped and the result becomes -1,
        // but the remaining stations are still stored.
        if (!handle) {
            if (_bulletinLog.admit("StoreProfiler", "No handle for"))
                STORE_LOG(PROBLEM) << "No handle for " << ids[k] << " for " << timeText(times[k])
                                   << "; skipping." << std::endl;
            result = -1;
            continue;
        }
        const int ncid = *handle;
        // putLvlCountsNetcdf reads _numLevels, so it must be set for each station before that
        // call.
        _numLevels = _stationLevelCounts[k];
        bool any = false;
        // Nothing else of the station is written when numLevels cannot be, either because the file
        // has no such variable or because the put failed.
        if (putLvlCountsNetcdf(ncid, record)) {
            // Its own single values: those of its period and station, not of
            // its levels or other groups.
            const std::vector<int> singles = singleValues(r);
            // A value with no variable in the dictionary is only logged at verbose; it does not
            // stop the station.
            for (int i : singles) {
                bool written = false;
                if (!storeSingleton(ncid, record, i, written)) {
                    TextString name;
                    // A descriptor with no name shows as two quote marks in the log.
                    if (!lookupElementName(values[i].getDescriptor(), name, _currentVarDict))
                        name = "\"\"";
                    STORE_LOG(VERBOSE)
                        << "Unable to map netcdf file to descriptor " << values[i].getDescriptor()
                        << "(" << name << ")" << ", decoded value=[" << values[i].getValue()
                        << "] for " << ids[k] << " is undefined in the cdl." << std::endl;
                }
                // any collects whether at least one value of the station reached the file.
                any = any || written;
            }
            // A negative periodSeconds means the record has no period. Otherwise the period is
            // written only if no single value gave one (see storePeriodLength).
            if (r.periodSeconds >= 0)
                any = storePeriodLength(ncid, record, r, singles) || any;
            any = storeProfiles(ncid, record, k) || any;
            STORE_LOG(DEBUG) << std::endl;
        }
        // What a failed sync leaves is not known to be in the file: not
        // notified, and the file is kept.
        if (!_currentStore->releaseHandle(handle)) {
            // A failed release clears any and sets the result to -1, so this station's time is not
            // notified.
            STORE_LOG(PROBLEM) << "Unable to give back the handle of " << ids[k] << " for "
                               << timeText(times[k]) << "; its data may not be stored."
                               << std::endl;
            any = false;
            result = -1;
        }
        stored[k] = any;
    }
    // Notifications go out only after every station's handle has been given back.
    notifyNewDataTimes(stored, times);
    return result;
}

// The id as text and the time truncated to whole seconds form the key the store uses to find or
// open the station's file and row. Only the networks "NPN" and "CAP" have a store; any other name
// leaves _currentStore null and returns null.
int* ProfBufrDecoder::getHandle(long id, double time, int& record)
{
    // Twenty-four characters hold any long in decimal, sign included.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", id);
    SeqOf<TextString> ids;
    ids.append(text);
    SeqOf<double> times;
    times.append(std::trunc(time));

    NetcdfPointData* store = nullptr;
    const Dict<TextString, TextString>* names = nullptr;
    const TextString* dir = nullptr;
    if (networkName() == "NPN") {
        store = _npnStore;
        names = &_npnVarDict;
        dir = &_npnDir;
    } else if (networkName() == "CAP") {
        store = _capStore;
        names = &_capVarDict;
        dir = &_capDir;
    }
    int* handle = nullptr;
    // _currentStore is set even when no handle comes back, so the caller can read its
    // recordRefusal.
    _currentStore = store;
    if (store) {
        bool newRecord = false;
        handle = store->getFileHandleAndRecord(ids, times, record, newRecord);
        if (handle) {
            // The file name is the last file stamp the store recorded, read right after the handle
            // is had. The writer is then pointed at dir/name for this handle.
            _netcdfFileName = NetcdfPointData::lastFileTimeStamp();
            // lookupElementName uses this dictionary for the rest of this station's writes.
            _currentVarDict = *names;
            _writer.useFile(*handle, *dir + "/" + _netcdfFileName);
        }
    }
    if (!handle) {
        if (_bulletinLog.admit("StoreProfiler", "No handle for this station info"))
            STORE_LOG(PROBLEM) << "No handle for this station info: " << text
                               << " and time: " << timeText(time) << std::endl;
        return nullptr;
    }
    return handle;
}

// Searches the array table for a descriptor whose array name is ARRAY_NAMES[array] and that has a
// variable in the current dictionary; the first match gives name. It returns false when none does,
// and storeProfiles then skips the element.
bool ProfBufrDecoder::arrayVariable(int array, TextString& name) const
{
    for (int i = 0; i < _arrayTable.count(); ++i) {
        TextString arrayName;
        const int d = _arrayTable.key(i);
        if (_arrayTable.find(d, nullptr, &arrayName) && arrayName == ARRAY_NAMES[array] &&
            lookupElementName(d, name, _currentVarDict))
            return true;
    }
    return false;
}

// Returns false only when the descriptor has no variable name; otherwise it returns true, with
// written telling whether a value went in. A profile value carrying text counts as handled, and so
// does a failed unit conversion, whose reason may be left in _refusal.
bool ProfBufrDecoder::storeSingleton(int ncid, int record, int index, bool& written)
{
    written = false;
    const BufrValues& value = _decodedValues[index];
    const int d = value.getDescriptor();
    const int s = value.getSubset();
    // A profile value (pre-processing marked it with its array's name) goes
    // with its profile; any other value, a text element's too, on its own.
    TextString arrayName;
    int array = -1;
    const bool profileValue = levelElement(d, arrayName, array);
    const TextString c = value.getCharValue();
    TextString name;
    const bool found = lookupElementName(d, name, _currentVarDict);
    STORE_LOG(DEBUG) << "subset: " << s << ", dvDescriptor (" << d << ")= <" << name << "> <"
                     << value.getValue() << ">" << std::endl;
    // A level element of an array that carries text is left for its profile.
    if (profileValue && c.length() > 0)
        return true;
    if (!found)
        return false;
    STORE_LOG(DEBUG) << "subset: " << s << ", dvDescriptor (" << d << ")= <" << name << "> <"
                     << c << ">" << std::endl;
    // v is converted in place to the variable's units, then narrowed to float at the insert.
    double v = value.getValue();
    if (!ElementUnits::toVariable(d, v, _writer.at(ncid), name, _bulletinLog, "StoreProfiler",
                                  &_refusal))
        return true;
    written = insertDecodedValues(ncid, record, name, c, static_cast<float>(v));
    if (written)
        STORE_LOG(DEBUG) << "Successful singleton store of " << name << std::endl;
    else if (_bulletinLog.admit("StoreProfiler", "Unable to store singleton value"))
        STORE_LOG(PROBLEM) << "Unable to store singleton value for " << name << std::endl;
    return true;
}

// The period is written only when no single value of the record gives a time period with a value
// present, so a reported period is never overwritten by the derived one.
bool ProfBufrDecoder::storePeriodLength(int ncid, int record, const StationRecord& r,
                                        const std::vector<int>& singles)
{
    for (int i : singles) {
        const BufrValues& value = _decodedValues[i];
        if (ElementForms::gives(value.getDescriptor(), ElementForms::TIME_PERIOD) &&
            ElementForms::given(value.getValue()))
            return false;
    }
    TextString name;
    if (!lookupElementName(TIME_PERIOD_MINUTES, name, _currentVarDict))
        return false;
    // Ending at the observation time: negative, in minutes.
    double minutes = -static_cast<double>(r.periodSeconds) / 60.0;
    // The period ends at the observation time, so it is negative in minutes: a periodSeconds of
    // 3600 gives -60 before conversion to the variable's units.
    return ElementUnits::toVariable(TIME_PERIOD_MINUTES, minutes, _writer.at(ncid), name,
                                    _bulletinLog, "StoreProfiler", &_refusal) &&
           insertDecodedValues(ncid, record, name, TextString(), static_cast<float>(minutes));
}

// For each array filled for station k, the profile is written to the variable of each element that
// filled it, or to the array's own variable when the element has none. The done list stops two
// elements that map to one variable from writing it twice.
bool ProfBufrDecoder::storeProfiles(int ncid, int record, int k)
{
    const StationRecord& r = _records[static_cast<size_t>(k)];
    const int s = _decodedValues[_stationValueIndex[k]].getSubset();
    bool written = false;
    for (int a = 0; a < NUM_ARRAYS; ++a) {
        // Arrays no element filled, or with no list entry for this station, are skipped, and so
        // are empty profiles.
        if (r.filledBy[a].empty() || k >= _stationProfiles[a].length())
            continue;
        const SeqOf<SeqOf<float> >& list = _stationProfiles[a];
        const SeqOf<float> profile = list[k];
        if (profile.length() == 0)
            continue;
        // The variable of each element that filled it (the array's own for
        // an element without one, a height above the station made above sea
        // level), each written once.
        std::vector<std::string> done;
        for (int d : r.filledBy[a]) {
            TextString name;
            // A negative descriptor has no variable of its own and goes straight to the array's
            // variable.
            if ((d < 0 || !lookupElementName(d, name, _currentVarDict)) &&
                !arrayVariable(a, name))
                continue;
            if (std::find(done.begin(), done.end(), name.c_str()) != done.end())
                continue;
            done.push_back(name.c_str());
            // The verbose head is built only when verbose logging is on.
            if (logOn(LogStream::VERBOSE, "StoreProfiler")) {
                std::ostringstream head;
                head << std::setw(6) << d << " : " << std::setw(12) << ARRAY_NAMES[a] << " : "
                     << std::setw(12) << name.c_str() << " : " << std::setw(2) << s;
                traceProfile(LogStream::VERBOSE, head.str(), profile);
            }
            // written becomes true when any element's variable took the profile.
            written = storeArray(ncid, record, name, profile) || written;
            STORE_LOG(DEBUG) << "after call to storeArray...." << std::endl;
            traceProfile(LogStream::DEBUG, nameHead(name), profile);
        }
    }
    return written;
}

// Character variables take the text. Any other type takes the number, and any result but FAILED
// counts as written.
bool ProfBufrDecoder::insertDecodedValues(int ncid, int record, const TextString& name,
                                          const TextString& text, float value)
{
    int varId = -1;
    if (!getVarId(ncid, name, varId))
        return false;
    RecordWriter::Variable v;
    _writer.find(name, v, record);
    if (v.type != NC_CHAR)
        return _writer.putNumber(name, record, value) != RecordWriter::FAILED;
    STORE_LOG(VERBOSE) << name << ", start[0]: " << record << ", dataToken: <" << text << ">"
                       << std::endl;
    return putTextValue(ncid, name, record, text);
}

bool ProfBufrDecoder::putTextValue(int ncid, const TextString& name, int record,
                                   const TextString& text)
{
    STORE_LOG(VERBOSE) << "<" << text << ">" << ", start[0]: " << record << std::endl;
    // For text, only WRITTEN counts as success, unlike numbers.
    return _writer.at(ncid).putText(name, record, text) == RecordWriter::WRITTEN;
}

// An empty profile writes nothing and returns false. Otherwise the variable must exist, and the
// whole profile goes into the record.
bool ProfBufrDecoder::storeArray(int ncid, int record, const TextString& name,
                                 const SeqOf<float>& profile)
{
    if (profile.length() == 0)
        return false;
    STORE_LOG(DEBUG) << "storeArray beginning...." << std::endl;
    traceProfile(LogStream::DEBUG, nameHead(name), profile);
    int varId = -1;
    return getVarId(ncid, name, varId) &&
           _writer.putProfile(name, record, profile.elements(), profile.length()) ==
               RecordWriter::WRITTEN;
}

// Writes _numLevels into "numLevels" for the record; returns false when the variable is absent or
// the put is not WRITTEN.
bool ProfBufrDecoder::putLvlCountsNetcdf(int ncid, int record)
{
    int varId = -1;
    return getVarId(ncid, "numLevels", varId) &&
           _writer.putCount("numLevels", record, _numLevels) == RecordWriter::WRITTEN;
}

// A negative id from the writer means the variable is not in the file.
bool ProfBufrDecoder::getVarId(int ncid, const TextString& name, int& varId)
{
    varId = _writer.at(ncid).varId(name);
    return varId >= 0;
}

bool ProfBufrDecoder::notifyNewDataTimes(const SeqOf<bool>& stored, const SeqOf<double>& times)
{
    std::set<int32_t> notified;
    for (int k = 0; k < times.length() && k < stored.length(); ++k) {
        if (!stored[k])
            continue;
        // Truncation here matches the one getHandle used for the record key.
        const AbsTime t(static_cast<int32_t>(std::trunc(times[k])));
        if (!notified.insert(t.seconds()).second)
            continue;
        setDataTime(t);
        sendNotification();
    }
    return true;
}
