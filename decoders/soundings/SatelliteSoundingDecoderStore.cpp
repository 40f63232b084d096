// The satellite sounding decoders' storing: the located soundings of one
// file into the netCDF point-data store of the data type, one record per
// sounding (site id and observation time), then one notification per
// distinct time stored.
//
// One handle is held at a time: from the sounding's first write to the end
// of its walk, then given back, so that the store syncs the file after each
// sounding.
#include "SatelliteSoundingDecoder.h"

#include "AbsTime.h"
#include "BufrValues.h"
#include "ElementUnits.h"
#include "LogStream.h"
#include "NetcdfPointData.h"
#include "ReportPositions.h"
#include "Set.h"
#include "StationPlotInfo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>

// Every storing line goes out under the data type's store source name (POES or GOES), so the
// categories of storing lines can be switched on or off per data type.
#define STORE_LOG(category) QEV_LOG(LogStream::category, _settings.storeSource)

// The checks run from the cheapest to the costliest: an empty bulletin is dropped (0) even without
// configuration, and the data category is tested before the store is asked for, so a message that
// is not soundings never opens the store.
int SatelliteSoundingDecoder::write2NetcdfFile()
{
    // Held for the whole call, through every return below, so that the per-bulletin bounds of
    // BulletinLog::admit count this bulletin's lines.
    BulletinLog::Pass pass(_bulletinLog);
    // No values or no subset: dropped on purpose with its EVENT line, giving 0.
    if (_decodedValues.length() == 0 || _subsets <= 0)
        return BulletinLog::dropped(_settings.storeSource,
                                    "the bulletin holds no sounding; nothing to store.");
    // Without its configuration (no sites, no store) the decoder keeps the
    // file for a later look.
    if (!_initialized) {
        STORE_LOG(PROBLEM) << "The " << _settings.typeName << " sounding configuration is "
                           << "not loaded.  Not stored, keeping the file." << std::endl;
        return setAside(TextString("The ") + _settings.typeName +
                        " sounding configuration is not loaded.");
    }
    // A message of another kind (aircraft reports, winds) is no sounding,
    // whatever positions and times it holds.
    if (_dataCategory != SOUNDING_CATEGORY) {
        // snprintf cuts a longer text to the buffer, so the reason stays a valid string whatever
        // the type name.
        char why[160];
        std::snprintf(why, sizeof why,
                      "Not %s soundings: the message is of data category %d, satellite "
                      "soundings come in data category %d.",
                      _settings.typeName, _dataCategory, SOUNDING_CATEGORY);
        STORE_LOG(PROBLEM) << why << "  Not stored." << std::endl;
        // setAside gives the -1 result that sends the file to the bad-file directory.
        return setAside(why);
    }
    // A store that could not be had is asked for again, its template with it.
    readStoreTemplate();
    return storeAllSites();
}

// Both per-file results are emptied first: the soundings list, and the aside reason that
// setAsideAfterStoring fills only while it is empty, so a reason kept from an earlier file cannot
// set this one aside.
int SatelliteSoundingDecoder::storeAllSites()
{
    _soundings.setLength(0);
    _asideReason = TextString();
    const int located = storeSounding();
    // 0 or -1: the list is emptied because storeSounding may fail after it appended soundings (a
    // sounding lying inside the one before), and soundings() should not show such a partial walk.
    if (located <= 0) {
        _soundings.setLength(0);
        clearProfileArrays();
        return located;
    }
    // storeSounding left the last located sounding's count here; storeSite sets it again per
    // sounding from its levelCount.
    _numLevels = 0;
    getObservationTimes();
    const int result = storeSite();
    clearProfileArrays();
    return result;
}

// Walks every value once. Each latitude that ReportPositions accepts starts a candidate; it must
// be followed by its longitude in the same subset, must lie near a site, and must not start inside
// the values of the located sounding before it. A located sounding gets its level count, its time
// and, only when timed and with levels, its gathered levels.
int SatelliteSoundingDecoder::storeSounding()
{
    resetValueFlags();
    _soundings.setLength(0);
    _siteIndex = -1;
    int result = 0;
    // -1 lets the first located sounding pass the inside test whatever its position.
    int previousEnd = -1;    // the end of the last located sounding's values
    const int n = _decodedValues.length();
    const ReportPositions positions(_decodedValues, _settings.latitudeDescriptor,
                                    _settings.longitudeDescriptor, _settings.standInLatitude,
                                    _settings.standInLongitude);
    // The soundings met, and those without a position among them.
    int candidates = 0;
    int unplaced = 0;
    // Those that lie near no site, and those that take the record (site and
    // minute) of one before them.
    int outside = 0;
    SharedRecords shared;
    const SeqOf<BufrValues>& all = _decodedValues;
    for (int i = 0; i < n; ++i) {
        const int longitudeDescriptor = positions.longitudeAfter(i);
        if (longitudeDescriptor == 0)
            continue;
        // Taken anew for each sounding: the time's mark is written into the
        // values below.
        const BufrValues* const values = all.elements();
        const BufrValues& latitude = values[i];
        const int subset = latitude.getSubset();
        ++candidates;
        // elementAt checks both that i + 1 lies inside the values and that it is in the latitude's
        // subset, so a latitude ending one subset is never paired with the next subset's first
        // value.
        if (!elementAt(i + 1, subset, longitudeDescriptor)) {
            ++unplaced;
            if (_bulletinLog.admit(_settings.storeSource, "No longitude after the latitude"))
                STORE_LOG(PROBLEM) << "No longitude ("
                                   << BulletinLog::descriptorText(longitudeDescriptor)
                                   << ") after the latitude at value " << i
                                   << "; the sounding has no position." << std::endl;
            continue;
        }
        const float lat = latitude.getValue();
        const float lon = values[i + 1].getValue();
        // A missing latitude or longitude counts the candidate as unplaced; checkLocation then
        // refuses it with its own bounded line.
        const bool placed = ElementForms::given(lat) && ElementForms::given(lon);
        if (!placed)
            ++unplaced;
        TextString siteId;
        if (!checkLocation(lat, lon, siteId)) {
            // Adds 1 only for a sounding with both coordinates that no site matched; an unplaced
            // one adds 0, so outside and unplaced never count the same sounding.
            outside += placed;
            continue;
        }
        // Example: the located sounding at value 10 ends at 40 (its next year value); a located
        // latitude at 25 fails the file. Only located soundings set previousEnd, so an unlocated
        // latitude inside a sounding is passed over without failing.
        if (i < previousEnd) {
            // previousEnd is above -1 only after a sounding was appended, so the list holds at
            // least one entry here.
            const int inside = _soundings[_soundings.length() - 1].valueIndex;
            STORE_LOG(PROBLEM) << "The sounding at value " << i << " lies inside the sounding at "
                               << "value " << inside
                               << ", no year value between them.  The file is not stored."
                               << std::endl;
            char why[160];
            std::snprintf(why, sizeof why,
                          "The sounding at value %d lies inside the sounding at value %d: no "
                          "year (0 04 001) between them.",
                          i, inside);
            // The soundings appended so far are emptied by storeAllSites; nothing of the file
            // reaches the store.
            return setAside(why);
        }
        previousEnd = soundingEnd(i);
        result = 1;
        Sounding s;
        s.valueIndex = i;
        s.markedEnd = i;
        s.subset = subset;
        s.siteId = siteId;
        // POES gives -1 for a sounding without pressure values.
        s.levelCount = std::max(0, getProfileCount(i, s.subset));
        AbsTime time;
        // observationTime logs why a sounding has none.
        s.timed = observationTime(i, time);
        s.time = s.timed ? static_cast<double>(time.seconds()) : 0.0;
        // Only timed soundings take a record, so only they can share one.
        if (s.timed)
            shared.take(s);
        if (s.timed) {
            // Every level value has its slot, also where a profile gives
            // more than the pressures count.
            int levels = 0;
            TextString otherForm;
            // surveyLevels gives the most level values one profile gives, the converting form per
            // profile, and the first form that does not convert with the words naming it.
            surveyLevels(i, levels, s.forms, s.otherForm, otherForm);
            // Example: the data type counts 40 levels from the pressures, but the temperatures
            // give 42 level values: the record gets 42 slots so no level value is dropped.
            s.levelCount = std::max(s.levelCount, levels);
            if (s.otherForm != 0) {
                // The same admit key as endSingles' line, so both kinds of "only as" line share
                // one bound per bulletin.
                if (_bulletinLog.admit(_settings.storeSource, "only as"))
                    STORE_LOG(PROBLEM) << otherForm << "  Stored without it." << std::endl;
                setAsideAfterStoring(otherForm);
            }
        }
        _soundings.append(s);
        // _siteIndex points at the sounding just appended: buildLevels gathers it as the current
        // one.
        ++_siteIndex;
        // Set before buildLevels, whose level arrays are _numLevels long.
        _numLevels = s.levelCount;
        // A sounding without levels is still kept and later stored with its single values; its
        // markedEnd stays at its latitude, so none of its values counts as a profile value.
        if (_numLevels == 0) {
            if (_bulletinLog.admit(_settings.storeSource, _settings.noLevelsPrefix))
                STORE_LOG(PROBLEM) << _settings.noLevelsPrefix << lat << ", " << lon
                                   << _settings.noLevelsEnding << std::endl;
        } else if (s.timed) {
            // A sounding without a time is not stored: its levels would
            // take time and memory for nothing.
            buildLevels(i);
        }
    }
    if (result != 0) {
        logLeftOut(candidates, outside, shared);
        return result;
    }
    // Nothing located: dropped on purpose only when every sounding has a
    // position outside this localization.
    if (candidates > 0 && unplaced == 0) {
        char why[128];
        std::snprintf(why, sizeof why,
                      "0 of %d soundings lie in this localization; nothing to store.", candidates);
        return BulletinLog::dropped(_settings.storeSource, why);
    }
    char why[192];
    // No latitude of either accuracy was followed by a longitude anywhere in the values.
    if (candidates == 0)
        std::snprintf(why, sizeof why,
                      "No sounding has a position (latitude %s followed by its longitude %s).",
                      BulletinLog::descriptorText(_settings.latitudeDescriptor).c_str(),
                      BulletinLog::descriptorText(_settings.longitudeDescriptor).c_str());
    else
        std::snprintf(why, sizeof why,
                      "%d of the %d soundings have no position and the others lie outside "
                      "this localization.",
                      unplaced, candidates);
    if (candidates == 0)
        STORE_LOG(PROBLEM) << "The file holds no sounding position (latitude "
                           << BulletinLog::descriptorText(_settings.latitudeDescriptor)
                           << " followed by its longitude "
                           << BulletinLog::descriptorText(_settings.longitudeDescriptor)
                           << ").  Not stored." << std::endl;
    else
        STORE_LOG(PROBLEM) << unplaced << " of the " << candidates << " soundings of the file "
                           << "have no position and the others lie outside this localization."
                           << "  Not stored." << std::endl;
    return setAside(why);
}

// Keyed by the site id text and the time, already rounded to the minute, so two soundings of one
// site in the same minute meet the same key. Example: soundings at values 10 and 80 at site 123,
// same minute: the second emplace finds value 10, so count becomes 1, first is the one at 80 and
// firstEarlier 10. The entry then points at 80, the sounding whose values the record now holds.
void SatelliteSoundingDecoder::SharedRecords::take(const Sounding& s)
{
    const auto taken = _taken.emplace(std::make_pair(std::string(s.siteId.c_str()), s.time),
                                      s.valueIndex);
    if (taken.second)
        return;
    if (++count == 1) {
        first = s;
        firstEarlier = taken.first->second;
    }
    taken.first->second = s.valueIndex;
}

// The located count includes the untimed soundings, since they are in the list. The radius shown
// is the one findSite searched: a grid resolution of 80 gives "no site within 40 km".
void SatelliteSoundingDecoder::logLeftOut(int candidates, int outside,
                                          const SharedRecords& shared) const
{
    const int located = _soundings.length();
    if (outside > 0)
        STORE_LOG(EVENT) << located << " of " << candidates
                         << " soundings lie in this localization; the " << outside
                         << " outside it (no site within " << 0.5f * _gridResolution << " km) "
                         << (outside == 1 ? "is" : "are") << " not stored." << std::endl;
    if (shared.count > 0)
        STORE_LOG(EVENT) << shared.count << " of the " << located
                         << " soundings in this localization "
                         << (shared.count == 1 ? "takes" : "take")
                         << " the record of an earlier one at the same site and minute and "
                         << (shared.count == 1 ? "is" : "are")
                         << " stored over it (the first: the sounding at value "
                         << shared.first.valueIndex << " over the one at value "
                         << shared.firstEarlier << ", site " << shared.first.siteId << "  "
                         << timeText(shared.first.time) << ")." << std::endl;
}

// A missing coordinate gives a bounded PROBLEM line, while a sounding outside the localization
// gives only a VERBOSE line, since most soundings of a bulletin can lie outside it.
bool SatelliteSoundingDecoder::checkLocation(float latitude, float longitude, TextString& siteId)
{
    if (!ElementForms::given(latitude) || !ElementForms::given(longitude)) {
        if (_bulletinLog.admit(_settings.storeSource, _settings.missingLocation))
            STORE_LOG(PROBLEM) << _settings.missingLocation << std::endl;
        return false;
    }
    if (!findSite(latitude, longitude, siteId)) {
        STORE_LOG(VERBOSE) << _settings.locationPrefix << latitude << ", " << longitude
                           << _settings.notLocalEnding << std::endl;
        return false;
    }
    STORE_LOG(VERBOSE) << _settings.locationPrefix << latitude << ", " << longitude
                       << _settings.locatedEnding << siteId << std::endl;
    return true;
}

// Without a site table no sounding is located, so a file of placed soundings is dropped as lying
// outside. The search radius is half the grid resolution, in kilometres.
bool SatelliteSoundingDecoder::findSite(float latitude, float longitude, TextString& siteId)
{
    if (!_siteTable)
        return false;
    const float point[2] = {latitude, longitude};
    const PlotInfoStation* site =
        findStationInRadius(*_siteTable, point, 0.5f * _gridResolution, 0.0f);
    if (!site)
        return false;
    // The site's number as decimal text; 16 characters hold any int with its sign and terminator.
    char id[16];
    std::snprintf(id, sizeof id, "%d", site->id);
    siteId = id;
    return true;
}

// Every timed sounding is announced first; then each gets a handle and record, its "numLevels",
// then every value from its latitude to its end, the handle given back after each. A failure of
// the store makes the result -1; otherwise untimed soundings, then the first aside reason, set the
// file aside once all that could be stored is stored.
int SatelliteSoundingDecoder::storeSite()
{
    int result = 1;
    for (int i = 0; i < _soundings.length(); ++i) {
        const Sounding& s = _soundings[i];
        if (s.timed)
            STORE_LOG(EVENT) << _settings.storingPrefix << s.siteId << "  " << timeText(s.time)
                             << " ......" << std::endl;
    }
    // Profile writes are noted per descriptor and sounding index; emptied per file, since the
    // indices start again at 0.
    clearRecords();
    // One flag per sounding, set once a value of it went into the file; only flagged soundings are
    // notified.
    SeqOf<bool> stored = makeStoredFlags(_soundings.length());
    // The soundings left out for want of a time; the others' failures are
    // the store's.
    int untimed = 0;
    bool storeFailed = false;
    const bool debug = logOn(LogStream::DEBUG, _settings.storeSource);
    const bool verbose = logOn(LogStream::VERBOSE, _settings.storeSource);
    for (int i = 0; i < _soundings.length(); ++i) {
        const Sounding s = _soundings[i];
        // markedProfile, getProfileArray, firstGiven and levelValueRefused all read the current
        // sounding through _siteIndex.
        _siteIndex = i;
        if (!s.timed) {
            if (_bulletinLog.admit(_settings.storeSource, "No observation time for the sounding"))
                STORE_LOG(PROBLEM) << "No observation time for the sounding at site " << s.siteId
                                   << " (value " << s.valueIndex << ").  Not stored."
                                   << std::endl;
            ++untimed;
            continue;
        }
        if (debug)
            STORE_LOG(DEBUG) << "index: " << s.valueIndex << ", subset: " << s.subset
                             << ", stnid: " << s.siteId << ", time: " << timeText(s.time)
                             << std::endl;
        int record = 0;
        int* handle = getHandle(s.siteId, s.time, record);
        // A sounding the store cannot hold is refused alone; the bulletin
        // is set aside once the others are stored.
        if (!handle && _store && !_store->recordRefusal().empty()) {
            const TextString why = "The sounding at site " + s.siteId + " (value " +
                                   std::to_string(s.valueIndex).c_str() +
                                   "): " + _store->recordRefusal().c_str() + ".";
            if (_bulletinLog.admit(_settings.storeSource, "The sounding is not held"))
                STORE_LOG(PROBLEM) << why << "  Not stored." << std::endl;
            setAsideAfterStoring(why);
            continue;
        }
        // No handle and no refusal: getHandle already logged it; the result becomes -1.
        if (!handle) {
            if (_bulletinLog.admit(_settings.storeSource, "No handle for"))
                STORE_LOG(PROBLEM) << "No handle for " << s.siteId << " for " << timeText(s.time)
                                   << _settings.noHandleEnding << std::endl;
            storeFailed = true;
            continue;
        }
        const int ncid = *handle;
        // putLvlCountsNetcdf writes this count and may cut it to what the store's profiles hold.
        _numLevels = s.levelCount;
        if (putLvlCountsNetcdf(ncid, record)) {
            // The walk stops at the sounding's own end, so values of the next sounding in the
            // subset go to that sounding's record.
            const int end = soundingEnd(s.valueIndex);
            // Counts the per-record forms over the same range as the walk, so singleForm can tell
            // a form given once from one given per level.
            beginSingles(s.valueIndex, end);
            for (int k = s.valueIndex; k < end; ++k) {
                bool written = false;
                // False only for a value with neither variable nor text; reported at VERBOSE only.
                if (!storeSingleton(ncid, record, k, written) && verbose) {
                    const BufrValues& v = _decodedValues[k];
                    TextString name;
                    if (!variableOf(v.getDescriptor(), name))
                        name = "\"\"";
                    STORE_LOG(VERBOSE) << "Unable to map netcdf file to descriptor "
                                       << v.getDescriptor() << "(" << name << ")"
                                       << ", decoded value=[" << v.getValue() << "] for "
                                       << s.siteId << " is undefined in the cdl." << std::endl;
                }
                if (written)
                    stored[i] = true;
            }
            // Runs after the walk: it names a form that does not convert only when no other value
            // filled its variable, which the walk decides.
            endSingles();
            if (debug)
                STORE_LOG(DEBUG) << std::endl;
        } else {
            // "numLevels" could not be written: none of the sounding's values are written, but the
            // handle is still given back below.
            storeFailed = true;
        }
        // Values the store could not bring to the disk are not stored: the
        // sounding is not notified and the file is kept.
        if (!_store->releaseHandle(handle)) {
            if (_bulletinLog.admit(_settings.storeSource, "Unable to give back the handle of"))
                STORE_LOG(PROBLEM) << "Unable to give back the handle of " << _storeDir << "/"
                                   << _netcdfFileName << " for " << s.siteId << std::endl;
            stored[i] = false;
            storeFailed = true;
        }
    }
    // Notifies before the result is chosen, so soundings that were stored are announced even when
    // the file is set aside or fails.
    notifyNewDataTimes(stored);
    // A storage failure is the record's failed write; soundings without a
    // time are named as such.
    if (storeFailed)
        result = -1;
    else if (untimed > 0)
        result = setAside(std::to_string(untimed).c_str() + TextString(" of the ") +
                          std::to_string(_soundings.length()).c_str() +
                          " soundings have no observation time (year to second, 0 04 001 to 0 04 006).");
    else if (_asideReason.length() > 0)
        result = setAside(_asideReason);
    return result;
}

// Asks the store for the record of one site at one time; the file it picks becomes the
// RecordWriter's file, under the name the store gives as its last file time stamp.
int* SatelliteSoundingDecoder::getHandle(const TextString& siteId, double time, int& record)
{
    SeqOf<TextString> ids;
    ids.append(siteId);
    SeqOf<double> times;
    // Whole seconds, as the store's record times are compared.
    times.append(std::floor(time));
    // Kept for putLvlCountsNetcdf's lines, which name the site.
    _stationId = siteId;
    int* handle = nullptr;
    if (!_store) {
        STORE_LOG(PROBLEM) << "No point-data store in " << _storeDir << std::endl;
    } else {
        bool newRecord = false;
        handle = _store->getFileHandleAndRecord(ids, times, record, newRecord);
        if (handle) {
            _netcdfFileName = NetcdfPointData::lastFileTimeStamp();
            _writer.useFile(*handle, _storeDir + "/" + _netcdfFileName);
        }
    }
    // Without a store both lines are written: the one naming the store directory and this bounded
    // one.
    if (!handle) {
        if (_bulletinLog.admit(_settings.storeSource, "No handle for this station info"))
            STORE_LOG(PROBLEM) << "No handle for this station info: " << siteId
                               << " and time: " << timeText(time) << std::endl;
        return nullptr;
    }
    return handle;
}

// Example: pressure profiles of 100 levels and temperature profiles of 80 give 80. Only variables
// of rank 2 or more with a known length count; with none found the result is LONG_MAX, and no
// sounding is cut.
long SatelliteSoundingDecoder::levelCapacity(int ncid)
{
    long capacity = LONG_MAX;
    for (int i = 0; i < _profileVariables.length(); ++i) {
        RecordWriter::Variable v;
        if (_writer.at(ncid).find(_profileVariables[i], v, 0, true) && v.rank >= 2 &&
            v.length >= 0 && v.length < capacity)
            capacity = v.length;
    }
    return capacity;
}

// Writes the sounding's level count into its record, cut to what every profile variable holds:
// e.g. 120 levels in a store of 100 logs the cut, keeps "gives 120 levels, the store holds 100" as
// the aside reason, and writes 100.
bool SatelliteSoundingDecoder::putLvlCountsNetcdf(int ncid, int record)
{
    int varId = -1;
    if (!getVarId(ncid, "numLevels", varId)) {
        STORE_LOG(PROBLEM) << "putLvlCountsNetcdf(), nc_put_var1_int() error: "
                           << nc_strerror(NC_ENOTVAR) << std::endl;
        return false;
    }
    // A record holds what the level dimension of its profiles takes.
    const long capacity = levelCapacity(ncid);
    if (_numLevels > capacity) {
        if (_bulletinLog.admit(_settings.storeSource, "levels, the profiles of"))
            STORE_LOG(PROBLEM) << "The sounding at site " << _stationId << " has " << _numLevels
                               << " levels, the profiles of " << _netcdfFileName << " hold "
                               << capacity << ": only the first " << capacity << " are stored."
                               << std::endl;
        // The levels past the store's are kept in the bulletin, set aside.
        char why[160];
        std::snprintf(why, sizeof why,
                      "The sounding at site %s gives %d levels, the store holds %ld.",
                      _stationId.c_str(), _numLevels, capacity);
        setAsideAfterStoring(why);
        // capacity is below _numLevels here, an int, so the cast keeps its value.
        _numLevels = static_cast<int>(capacity);
    }
    // Only WRITTEN counts; any other result stops the sounding's values from being written.
    return _writer.putCount("numLevels", record, _numLevels) == RecordWriter::WRITTEN;
}

// A value goes one of four ways: a profile value writes its whole saved profile once; a number
// with a single-value variable is converted to the variable's units and written if first given; a
// number of a per-record form goes through singleForm; a text goes into its char variable. A
// number aimed at a variable of levels is refused.
bool SatelliteSoundingDecoder::storeSingleton(int ncid, int record, int index, bool& written)
{
    written = false;
    const BufrValues& v = _decodedValues[index];
    const int descriptor = v.getDescriptor();
    TextString name;
    bool found = variableOf(descriptor, name);
    const bool debug = logOn(LogStream::DEBUG, _settings.storeSource);
    if (debug)
        STORE_LOG(DEBUG) << "subset: " << v.getSubset() << ", dvDescriptor (" << descriptor
                         << ")= <" << name << "> <" << v.getValue() << ">" << std::endl;
    // A profile value of the sounding stands for its profile, by name, and
    // goes to its profile's variable whatever its element.
    const ProfileDescriptor* profile = markedProfile(index);
    // A profile value's token is its profile name, never empty, so it always takes the profile
    // path below; other values carry their character value, empty for a number.
    const TextString token = profile ? profile->name : v.getCharValue();
    if (profile) {
        name = profile->variable;
        found = name.length() > 0;
    }
    // A value of one per record in another form of its quantity.
    const OtherForm* form = nullptr;
    // A number with no variable of its own may be another form of a value of one per record.
    if (!found && token.length() == 0) {
        form = singleForm(index);
        if (!form)
            return false;
        // One that does not convert is named after the walk (endSingles).
        if (!form->converts)
            return true;
        found = variableOf(form->into, name);
    }
    // A text without a variable is passed over as handled; a profile value whose profile has no
    // variable ends here too.
    if (!found)
        return token.length() > 0;
    if (debug)
        STORE_LOG(DEBUG) << "subset: " << v.getSubset() << ", dvDescriptor (" << descriptor
                         << ")= <" << name << "> <" << token << ">" << std::endl;

    if (token.length() == 0) {
        RecordWriter::Variable variable;
        // Rank 2 or more and not char marks a variable of levels; a char variable is also of rank
        // 2 (record and text length) and so is excluded.
        if (_writer.at(ncid).find(name, variable, record, true) && variable.rank >= 2 &&
            variable.type != NC_CHAR) {
            // A variable of levels takes a profile, never one value in one
            // of its levels.
            levelValueRefused(index, name);
            return true;
        }
        double value = v.getValue();
        TextString refusal;
        // A form is first converted into its target element, then the value into the variable's
        // units; a failure of either keeps the value out and sets the file aside, with
        // toVariable's own words when it gave any.
        if ((form && !ElementForms::convert(descriptor, form->into, value)) ||
            !ElementUnits::toVariable(form ? form->into : descriptor, value, _writer.at(ncid),
                                      name, _bulletinLog, _settings.storeSource, &refusal)) {
            setAsideAfterStoring(refusal.length() > 0
                                     ? refusal
                                     : "The value of " + BulletinLog::descriptorText(descriptor) +
                                           " cannot be stored in " + name + ".");
            return true;
        }
        // Only numbers are checked for a second, different value; a char variable takes its text
        // as it comes.
        if (variable.type != NC_CHAR && !firstGiven(index, name, value))
            return true;
        if (insertDecodedValues(ncid, record, name, token, static_cast<float>(value))) {
            STORE_LOG(DEBUG) << "Successful singleton store of " << name << std::endl;
            written = true;
        } else if (_bulletinLog.admit(_settings.storeSource, "Unable to store singleton value")) {
            STORE_LOG(PROBLEM) << "Unable to store singleton value for " << name << std::endl;
        }
        return true;
    }
    // A profile value: the whole profile is written once, at the first of
    // its values met.
    const SeqOf<int>& flags = _valueFlags;
    // The first value of a profile element met in this sounding writes the whole profile; later
    // values of that element are then skipped.
    if (findRecord(descriptor, _siteIndex) ||
        (index < flags.length() && flags.elements()[index] != 0))
        return true;
    SeqOf<float> values;
    getProfileArray(index, values);
    // A value of no saved profile writes nothing but counts as handled.
    if (values.length() == 0)
        return true;
    const bool verbose = logOn(LogStream::VERBOSE, _settings.storeSource);
    for (int j = 0; verbose && j < values.length(); ++j)
        STORE_LOG(VERBOSE) << descriptor << " : " << token << " : " << name << " : "
                           << v.getSubset() << ", dataArray[" << j << "]= " << values[j]
                           << std::endl;
    written = storeArray(ncid, record, name, values);
    if (debug)
        STORE_LOG(DEBUG) << "after call to storeArray...." << std::endl;
    return true;
}

// Starts the per-record bookkeeping of one sounding: the first values given are forgotten, and
// each form of a value of one per record is counted over [begin, end), with the index of its first
// value that is not missing.
void SatelliteSoundingDecoder::beginSingles(int begin, int end)
{
    _given.clear();
    _singleForms.clear();
    for (const OtherForm& f : _otherForms)
        if (isSingleForm(f))
            _singleForms.push_back({&f, 0, -1});
    if (_singleForms.empty())
        return;
    const BufrValues* const values = _decodedValues.elements();
    // The range is clamped to the decoded values, so an end past them reads nothing outside.
    for (int k = std::max(begin, 0); k < end && k < _decodedValues.length(); ++k)
        for (SingleFormSeen& seen : _singleForms)
            if (values[k].getDescriptor() == seen.form->descriptor) {
                ++seen.count;
                const float value = values[k].getValue();
                if (seen.first < 0 && ElementForms::given(value))
                    seen.first = k;
            }
}

// A form given more than once (e.g. three times, once per level) is not taken as the record's
// value: the result is null for it, as for a descriptor that is no such form.
const SatelliteSoundingDecoder::OtherForm* SatelliteSoundingDecoder::singleForm(int index) const
{
    // A form the sounding gives more than once is of its levels, or of
    // something else than the record's one value.
    const int descriptor = _decodedValues[index].getDescriptor();
    for (const SingleFormSeen& seen : _singleForms)
        if (seen.form->descriptor == descriptor)
            return seen.count == 1 ? seen.form : nullptr;
    return nullptr;
}

// Keeps the first value each variable is given in this sounding. A different later value (say 120
// from one element, then 135 from another) is not written; it is named once per bulletin and the
// file is set aside, the record keeping 120. KEEP leaves the value unwritten without a line.
bool SatelliteSoundingDecoder::firstGiven(int index, const TextString& variable, double value)
{
    const int descriptor = _decodedValues[index].getDescriptor();
    FirstValues::Given held;
    switch (_given.offer(variable, value, descriptor, held)) {
    case FirstValues::WRITE:
        return true;
    case FirstValues::KEEP:
        return false;
    case FirstValues::CONFLICT:
        break;
    }
    const Sounding& s = _soundings[_siteIndex];
    std::ostringstream why;
    why << "The sounding at value " << s.valueIndex << " gives " << variable << " twice: "
        << held.value << " as " << BulletinLog::descriptorText(held.descriptor).c_str()
        << ", then " << static_cast<float>(value) << " as "
        << BulletinLog::descriptorText(descriptor).c_str() << "; the record holds the first.";
    if (_bulletinLog.admit(_settings.storeSource, "twice: "))
        STORE_LOG(PROBLEM) << why.str() << std::endl;
    setAsideAfterStoring(why.str().c_str());
    return false;
}

// Example: a cloud amount in oktas given once, with no cloud cover element filling the variable,
// is named and sets the file aside; if the sounding also gives the cloud cover, nothing is said.
void SatelliteSoundingDecoder::endSingles()
{
    // A form that does not convert names its quantity where the sounding
    // gives it in no other.
    for (const SingleFormSeen& seen : _singleForms) {
        // A form that converts was written by storeSingleton; one without a given value has
        // nothing to name.
        if (seen.form->converts || seen.first < 0)
            continue;
        TextString variable;
        if (!variableOf(seen.form->into, variable))
            continue;
        if (_given.holds(variable))
            continue;
        const Sounding& s = _soundings[_siteIndex];
        std::ostringstream why;
        why << "The sounding at value " << s.valueIndex << " gives its " << seen.form->quantity
            << " only as " << BulletinLog::descriptorText(seen.form->descriptor).c_str()
            << ", which the " << _settings.typeName << " store does not hold (it takes "
            << BulletinLog::descriptorText(seen.form->into).c_str() << ").";
        if (_bulletinLog.admit(_settings.storeSource, "only as"))
            STORE_LOG(PROBLEM) << why.str() << "  Stored without it." << std::endl;
        setAsideAfterStoring(why.str().c_str());
    }
}

void SatelliteSoundingDecoder::levelValueRefused(int index, const TextString& variable)
{
    const BufrValues& v = _decodedValues[index];
    const float value = v.getValue();
    // Only a given value that passes the data type's level test (quietly) of a current sounding is
    // named; a missing one, or one beside the levels, is dropped without a line.
    if (!ElementForms::given(value) || !levelValue(index, false) || _siteIndex < 0 ||
        _siteIndex >= _soundings.length())
        return;
    const Sounding& s = _soundings[_siteIndex];
    // storeSounding already named this element for the sounding.
    if (v.getDescriptor() == s.otherForm)
        return;
    char why[192];
    std::snprintf(why, sizeof why,
                  "The sounding at value %d gives level values of %s, which the %s store's "
                  "profile %s does not take.",
                  s.valueIndex, BulletinLog::descriptorText(v.getDescriptor()).c_str(),
                  _settings.typeName, variable.c_str());
    if (_bulletinLog.admit(_settings.storeSource, "gives level values of"))
        STORE_LOG(PROBLEM) << why << "  Stored without them." << std::endl;
    setAsideAfterStoring(why);
}

// The variable must exist in the file. A number counts as stored for any result but FAILED; a text
// is always reported stored.
bool SatelliteSoundingDecoder::insertDecodedValues(int ncid, int record, const TextString& name,
                                                   const TextString& token, float value)
{
    int varId = -1;
    if (!getVarId(ncid, name, varId))
        return false;
    RecordWriter::Variable v;
    _writer.find(name, v, record);
    if (v.type != NC_CHAR)
        return _writer.putNumber(name, record, value) != RecordWriter::FAILED;
    STORE_LOG(VERBOSE) << name << ", start[0]: " << record << ", dataToken: <" << token << ">"
                       << std::endl;
    putTextValue(ncid, name, record, token);
    return true;
}

void SatelliteSoundingDecoder::putTextValue(int ncid, const TextString& name, int record,
                                            const TextString& text)
{
    STORE_LOG(VERBOSE) << "<" << text << ">" << ", start[0]: " << record << std::endl;
    _writer.at(ncid).putText(name, record, text);
}

// An empty profile writes nothing and gives false; otherwise only WRITTEN counts as written.
bool SatelliteSoundingDecoder::storeArray(int ncid, int record, const TextString& name,
                                          const SeqOf<float>& values)
{
    if (values.length() == 0)
        return false;
    STORE_LOG(DEBUG) << "storeArray beginning...." << std::endl;
    const bool debug = logOn(LogStream::DEBUG, _settings.storeSource);
    for (int j = 0; debug && j < values.length(); ++j)
        STORE_LOG(DEBUG) << name << " : " << ", dataArray[" << j << "]= " << values[j]
                         << std::endl;
    // A profile longer than the level dimension keeps its first levels
    // (putLvlCountsNetcdf said so).
    return _writer.at(ncid).putProfile(name, record, values.elements(), values.length()) ==
           RecordWriter::WRITTEN;
}

// A negative id means the file has no variable of that name.
bool SatelliteSoundingDecoder::getVarId(int ncid, const TextString& name, int& varId)
{
    varId = _writer.at(ncid).varId(name);
    return varId >= 0;
}

// Example: the first temperature value of sounding 2 finds no entry for sounding 2, notes it and
// gives false, so the profile is written; its later values find the note and give true.
bool SatelliteSoundingDecoder::findRecord(long descriptor, long sounding)
{
    long held = -1;
    if (_records.find(descriptor, nullptr, &held) && held == sounding)
        return true;
    _records.insert(descriptor, sounding);
    return false;
}

SeqOf<bool> SatelliteSoundingDecoder::makeStoredFlags(int n) const
{
    SeqOf<bool> flags;
    flags.setLength(n);
    return flags;
}

// For each stored timed sounding whose time was not yet sent, sendNotification runs with _dataTime
// set to that time: two soundings stored at the same minute give one notification. _dataTime is
// set for every timed sounding, so it ends as the last one's time.
int SatelliteSoundingDecoder::notifyNewDataTimes(const SeqOf<bool>& stored)
{
    Set<DataTime> sent;
    for (int i = 0; i < _soundings.length() && i < stored.length(); ++i) {
        const Sounding& s = _soundings[i];
        if (!s.timed)
            continue;
        // The stored times are whole seconds, so the cast to int32_t drops nothing.
        setDataTime(AbsTime(static_cast<int32_t>(s.time)));
        if (stored[i] && !sent.find(_dataTime)) {
            sent.insert(_dataTime);
            sendNotification();
        }
    }
    // Always 1, whatever was sent.
    return 1;
}
