/*
 * Stores each wind of a decoded satellite-wind message as one record of the decoder's point-data
 * store, then notifies each distinct data time that received values. write2NetcdfFile drives
 * storeFile. storeFile checks the message kind, builds a ReportReader over the decoded values, and
 * finds one position and one wind per report (getLocations through findWinds, windPositions and
 * reportWind). It then asks the decoder for each wind's observation time and passes the matched
 * lists to storeAllSites. The first reason for setting the bulletin aside is kept in _refusal
 * across all these steps, and the ReportReader lives only for one call of write2NetcdfFile.
 */
#include "StoreHighDensityWinds.h"

#include "BufrDecoder.h"
#include "DataTime.h"
#include "ElementForms.h"
#include "ElementUnits.h"
#include "LogStream.h"
#include "LogText.h"
#include "NetcdfPointData.h"
#include "SatelliteWindDecoder.h"
#include "Set.h"
#include "windForms.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <sstream>
#include <vector>

// Every line goes out under the layout's source name, so the lines of the two data types are told
// apart.
#define STORE_LOG(category) QEV_LOG(LogStream::category, _layout.sourceName)

namespace {

// Used only to format times in log lines.
const char* const TIME_FORMAT = "%h %d %y %T GMT";
// Descriptors compared with each value's getDescriptor(); the two components are the third form a
// wind can take, beside the data type's own and other direction and speed pairs.
const int CONFIDENCE = 33007;
const int U_COMPONENT = 11003;
const int V_COMPONENT = 11004;

// Truncates toward zero to whole seconds before formatting, which is harmless since the text only
// goes into log lines.
TextString timeText(double seconds)
{
    return AbsTime(static_cast<int32_t>(seconds)).toString(TIME_FORMAT);
}

} // namespace

namespace {

// The lines of a wind store's writes, under its source name.
RecordWriter::Rules writeRules(const char* source)
{
    // Error line templates for the writer's failed variable lookups and inserts, given under the
    // same source name as the store's own lines.
    return {source,  "getVarId (%n) error: %e",
            "insertDecodedValues (%n) error: %e",
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, true, false};
}

} // namespace

StoreHighDensityWinds::StoreHighDensityWinds(SatelliteWindDecoder& decoder, const Layout& layout)
    : _decoder(decoder), _layout(layout), _writer(writeRules(layout.sourceName))
{
}

StoreHighDensityWinds::~StoreHighDensityWinds() {}

int StoreHighDensityWinds::write2NetcdfFile()
{
    // Held for the whole call, so every admit() on the bulletin log below happens within this one
    // bulletin's pass.
    BulletinLog::Pass pass(_decoder.bulletinLog());
    // An empty message is dropped before any reader is built, so storeFile can rely on at least
    // one value and one subset.
    if (_decoder.decodedValues().length() == 0 || _decoder.subsetCount() <= 0)
        return BulletinLog::dropped(_layout.sourceName,
                                    "the bulletin holds no wind; nothing to store.");
    // Both log levels are read once per message, so the helpers test a flag instead of asking the
    // logger for each value.
    _debug = BufrDecoder::logOn(LogStream::DEBUG, _layout.sourceName);
    _verbose = BufrDecoder::logOn(LogStream::VERBOSE, _layout.sourceName);
    const int result = storeFile();
    _reader.reset();    // the values it reads go with the next message
    return result;
}

// Logs the reason and sets the bulletin aside through the decoder; what setAside returns becomes
// the result of write2NetcdfFile on that path.
int StoreHighDensityWinds::refuse(const TextString& reason)
{
    STORE_LOG(PROBLEM) << reason << "  Not stored, skipping to next file." << std::endl;
    return _decoder.setAside(reason);
}

int StoreHighDensityWinds::storeFile()
{
    // Clears what the previous message left behind: the indices shared with getObservationTimes
    // and storeAllSites, the chosen winds, and the first reason.
    _decoder.locationIndices().setLength(0);
    _winds.clear();
    _refusal = TextString();
    // A message of another kind (another data category, or reports without
    // what makes one of the data type) is not stored as this one.
    const TextString other =
        notOfKind(_decoder.windType().kind, _decoder.dataCategory(), _decoder.decodedValues());
    if (other.length() > 0)
        return refuse(other);
    // The reader must exist before getLocations, because every helper below dereferences _reader.
    _reader.reset(new ReportReader(_decoder.decodedValues(), _decoder.readerLayout()));
    SeqOf<LatLonCoord> locations;
    // A reason found while locating winds (an ambiguous selection, a repeated latitude, no wind at
    // all) wins over the generic text that names the two position descriptors.
    if (getLocations(locations) == 0)
        return refuse(_refusal.length() > 0
                          ? _refusal
                          : TextString("No ob of the file has a usable position (latitude ") +
                                BulletinLog::descriptorText(_layout.latitudeDescriptor) +
                                " and longitude " +
                                BulletinLog::descriptorText(_layout.longitudeDescriptor) + ").");
    // Checked only after positions are found, so a message with no positioned wind is refused for
    // that and not for the missing store.
    if (!_decoder.pointData())
        return refuse("No point-data store for " + _decoder.storeDirectory() + ".");
    TextString pastLimit;
    // getObservationTimes drops every wind without a usable time from locations and from
    // locationIndices, so times, locations and indices stay in step. pastLimit receives the first
    // out-of-range reason.
    SeqOf<double> times = _decoder.getObservationTimes(*_reader, locations, pastLimit);
    if (times.length() == 0)
        return refuse(pastLimit.length() > 0
                          ? pastLimit
                          : TextString("No ob of the file has an observation time."));
    // A time reason counts only when no position reason came first, which keeps _refusal as the
    // earliest reason found.
    if (_refusal.length() == 0)
        _refusal = pastLimit;
    // When the store returns 1 but a reason was noted (a refused wind, a level given as height, a
    // dropped time), the bulletin is still set aside with that reason.
    const int result = storeAllSites(locations, times);
    // Winds were stored: the bulletin is set aside with the reason (its
    // line names it), but it is not "not stored".
    return _refusal.length() > 0 && result == 1 ? _decoder.setAside(_refusal) : result;
}

void StoreHighDensityWinds::findWinds(int scope, std::vector<int>& winds) const
{
    const ReportReader& r = *_reader;
    if (r.first(scope, _layout.latitudeDescriptor) != ReportReader::NONE ||
        (_layout.standInLatitude != 0 &&
         r.first(scope, _layout.standInLatitude) != ReportReader::NONE)) {
        winds.push_back(scope);
        return;
    }
    for (int child : r.children(scope))
        findWinds(child, winds);
}

// For each latitude in the scope, scans the plain values up to the next latitude (or the scope's
// end) and keeps the latitudes followed by a wind element. Example: latitudes at values 10 and 20,
// a scope ending at 30, and a wind speed only at 24 gives {20}. When none is followed by a wind,
// all latitudes are returned, so repeats still reach the caller's count.
std::vector<int> StoreHighDensityWinds::windPositions(int scope, int latitude) const
{
    const ReportReader& r = *_reader;
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    const std::vector<int> all = r.all(scope, latitude);
    std::vector<int> followed;
    for (size_t k = 0; k < all.size(); ++k) {
        const int end = k + 1 < all.size() ? all[k + 1] : r.end(scope);
        for (int v = all[k] + 1; v < end; ++v) {
            if (r.plain(v) && isWindElement(values[v].getDescriptor())) {
                followed.push_back(all[k]);
                break;
            }
        }
    }
    return followed.empty() ? all : followed;
}

bool StoreHighDensityWinds::isWindElement(int d) const
{
    // A layout descriptor of 0 marks an element the data type lacks, so d == 0 must never match
    // one.
    return d != 0 && (d == _layout.windDirection || d == _layout.windSpeed ||
                      d == _layout.otherDirection || d == _layout.otherSpeed ||
                      d == U_COMPONENT || d == V_COMPONENT);
}

// Picks the ambiguity the report's selection names (or the only one giving a wind), then that
// ambiguity's first usable form. It returns WIND with value indices in wind, NO_WIND, or REFUSED
// with the reason in why.
StoreHighDensityWinds::WindFound StoreHighDensityWinds::reportWind(int scope, int latitude,
                                                                   ReportWind& wind,
                                                                   TextString& why) const
{
    const ReportReader& r = *_reader;
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    // The elements of an ambiguity: the three forms of its wind, each
    // direction and speed, then its likelihood.
    const int elements[7] = {_layout.windDirection, _layout.windSpeed, _layout.otherDirection,
                             _layout.otherSpeed,    U_COMPONENT,       V_COMPONENT,
                             _layout.likelihood};
    // Slots 0 to 5 hold the three direction and speed pairs, and slot 6 holds the likelihood; each
    // slot is a value index or NONE.
    typedef std::array<int, 7> Ambiguity;
    // Only the six wind slots count, so a likelihood alone never makes an ambiguity.
    auto holdsWind = [](const Ambiguity& a) {
        return std::any_of(a.begin(), a.begin() + 6, [](int i) { return i != ReportReader::NONE; });
    };
    // True when the slot has a value and ElementForms does not treat that value as missing.
    auto given = [&values](int i) {
        return i != ReportReader::NONE && ElementForms::given(values[i].getValue());
    };
    std::vector<Ambiguity> ambiguities;
    // Only a data type with a selection element looks for several ambiguities.
    if (_layout.selection != 0) {
        // The repetitions of a delayed replication, each its wind.
        for (int child : r.children(scope)) {
            Ambiguity a;
            for (int k = 0; k < 7; ++k)
                a[k] = elements[k] != 0 ? r.first(child, elements[k]) : ReportReader::NONE;
            if (holdsWind(a))
                ambiguities.push_back(a);
        }
        // Else a fixed replication written out: the n-th of each element.
        if (ambiguities.empty()) {
            // n is taken from the six wind slots only; a shorter list gives NONE in its slot.
            // Example: three directions, three speeds and two likelihoods make three ambiguities,
            // and the third one's likelihood is NONE.
            std::vector<int> each[7];
            size_t n = 0;
            for (int k = 0; k < 7; ++k) {
                if (elements[k] != 0)
                    each[k] = r.all(scope, elements[k]);
                if (k < 6)
                    n = std::max(n, each[k].size());
            }
            for (size_t j = 0; j < n; ++j) {
                Ambiguity a;
                for (int k = 0; k < 7; ++k)
                    a[k] = j < each[k].size() ? each[k][j] : ReportReader::NONE;
                ambiguities.push_back(a);
            }
        }
    }
    // Without a selection element, or when no replication was found, the report's nearest values
    // form its single ambiguity.
    if (ambiguities.empty()) {
        Ambiguity a;
        for (int k = 0; k < 7; ++k)
            a[k] = elements[k] != 0 ? r.nearest(scope, elements[k]) : ReportReader::NONE;
        if (!holdsWind(a))
            return NO_WIND;
        ambiguities.push_back(a);
    }
    size_t chosen = 0;
    // The selection is looked up even when the ambiguity came from the nearest values. A report
    // without a selection value keeps ambiguity 0.
    const int index =
        _layout.selection != 0 ? r.nearest(scope, _layout.selection) : ReportReader::NONE;
    if (index != ReportReader::NONE) {
        std::ostringstream text;
        text << BulletinLog::descriptorText(_layout.selection) << " (the selected wind vector) "
             << "of the ob at value " << latitude << " is ";
        if (!given(index)) {
            // Without doubt only where no more than one ambiguity gives a wind.
            std::vector<size_t> winds;
            // Counts the ambiguities in which any wind slot is given; the likelihood is not looked
            // at.
            for (size_t j = 0; j < ambiguities.size(); ++j)
                if (std::any_of(ambiguities[j].begin(), ambiguities[j].begin() + 6, given))
                    winds.push_back(j);
            if (winds.size() > 1) {
                text << "missing, and " << winds.size() << " of its " << ambiguities.size()
                     << " wind ambiguities give a wind.";
                why = text.str().c_str();
                return REFUSED;
            }
            // When no ambiguity gives a wind, the first is taken, and the form search below then
            // returns NO_WIND.
            chosen = winds.empty() ? 0 : winds.front();
        } else {
            const double selected = values[index].getValue();
            // The selection is one-based: 2 with three ambiguities picks index 1. The values 0, 4
            // and 1.5 are refused.
            if (selected < 1 || selected > static_cast<double>(ambiguities.size()) ||
                selected != std::floor(selected)) {
                text << selected << ", which names none of its " << ambiguities.size()
                     << " wind ambiguities.";
                why = text.str().c_str();
                return REFUSED;
            }
            chosen = static_cast<size_t>(selected) - 1;
        }
    }
    const Ambiguity& a = ambiguities[chosen];
    // The first form given whole, else the first given in part.
    int form = -1;
    // Pass 0 needs both halves of a form and pass 1 needs either half, with forms tried as own,
    // other, components. Example: own direction given, own speed missing and the other pair whole
    // gives form 1; if only the own direction is given anywhere, pass 1 gives form 0 with a
    // missing speed.
    for (int pass = 0; pass < 2 && form < 0; ++pass)
        for (int f = 0; f < 3 && form < 0; ++f)
            if (pass == 0 ? given(a[2 * f]) && given(a[2 * f + 1])
                          : given(a[2 * f]) || given(a[2 * f + 1]))
                form = f;
    if (form < 0)
        return NO_WIND;
    // Reset so nothing from an earlier call remains. components marks form 2, and ownForm marks
    // form 0, whose elements are stored as they are.
    wind = ReportWind();
    wind.direction = a[2 * form];
    wind.speed = a[2 * form + 1];
    wind.components = form == 2;
    wind.ownForm = form == 0;
    wind.likelihood = a[6];
    return WIND;
}

// Returns 1 when at least one wind is kept, else 0. Each kept wind appends its position to
// locations and its latitude's value index to the decoder's locationIndices, in step, and _winds
// is keyed by that index.
int StoreHighDensityWinds::getLocations(SeqOf<LatLonCoord>& locations)
{
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    SeqOf<int>& indices = _decoder.locationIndices();
    const ReportReader& r = *_reader;
    std::vector<int> winds;
    for (int s = 0; s < _decoder.subsetCount(); ++s)
        if (r.subsetScope(s) != ReportReader::NONE)
            findWinds(r.subsetScope(s), winds);
    int found = 0;
    int windless = 0;
    for (int scope : winds) {
        // The report's own position: of the data type's accuracy, else of
        // the other.
        int latitude = _layout.latitudeDescriptor;
        int longitude = _layout.longitudeDescriptor;
        if (r.first(scope, latitude) == ReportReader::NONE) {
            latitude = _layout.standInLatitude;
            longitude = _layout.standInLongitude;
        }
        const std::vector<int> positions = windPositions(scope, latitude);
        const int i = positions.front();
        ReportWind wind;
        TextString why;
        // The wind is sought before repeated latitudes are checked, so a windless or refused
        // report is logged and counted even if its position is also ambiguous.
        const WindFound windFound = reportWind(scope, i, wind, why);
        if (windFound == NO_WIND) {
            ++windless;
            if (_decoder.bulletinLog().admit(_layout.sourceName, "has no wind of its own"))
                STORE_LOG(PROBLEM) << "The ob at value " << i << " has no wind of its own ("
                                   << windElementsText()
                                   << ").  Skipping to next observation." << std::endl;
            continue;
        }
        if (windFound == REFUSED) {
            if (_decoder.bulletinLog().admit(_layout.sourceName, "the selected wind vector"))
                STORE_LOG(PROBLEM) << why << "  Skipping to next observation." << std::endl;
            if (_refusal.length() == 0)
                _refusal = why;
            continue;
        }
        // A report with its latitude more than once is skipped with a reason only, not a PROBLEM
        // line. The subset in the text is one-based.
        const int given = static_cast<int>(positions.size());
        if (given > 1) {
            if (_refusal.length() == 0) {
                std::ostringstream why;
                why << BulletinLog::descriptorText(latitude) << " given " << given
                    << " times in the report of subset " << values[i].getSubset() + 1
                    << " with no qualifier or replication to tell which is the wind's own.";
                _refusal = why.str().c_str();
            }
            continue;
        }
        const int s = values[i].getSubset();
        // The longitude must be the very next value, in the same subset, with the matching
        // descriptor; a latitude at the last value fails the bounds test first.
        if (i + 1 >= values.length() || values[i + 1].getSubset() != s ||
            values[i + 1].getDescriptor() != longitude) {
            if (_decoder.bulletinLog().admit(_layout.sourceName, "No longitude after the latitude"))
                STORE_LOG(PROBLEM) << "No longitude (" << BulletinLog::descriptorText(longitude)
                                   << ") after the latitude at value " << i
                                   << ".  Skipping to next observation." << std::endl;
            continue;
        }
        const float lat = values[i].getValue();
        const float lon = values[i + 1].getValue();
        if (!checkLocation(lat, lon))
            continue;
        locations.append(LatLonCoord(lat, lon));
        indices.append(i);
        // Keyed by the latitude index, which storeAllSites reads back from locationIndices.
        _winds[i] = wind;
        found = 1;
    }
    // The generic no-wind reason is set only when every report found was windless and no earlier
    // reason exists.
    if (!found && windless > 0 && windless == static_cast<int>(winds.size()) &&
        _refusal.length() == 0)
        _refusal = TextString("No wind in any report: none gives ") + windElementsText() +
                   ", of its own.";
    return found;
}

// Rejects a missing coordinate, and then any position outside the store's range. The negated range
// test also rejects NaN, since every comparison with NaN is false.
bool StoreHighDensityWinds::checkLocation(const float& lat, const float& lon)
{
    if (lat == LatLonCoord::MISSING || lon == LatLonCoord::MISSING) {
        if (_decoder.bulletinLog().admit(_layout.sourceName, "Missing lat/lon coordinates"))
            STORE_LOG(PROBLEM) << "Missing lat/lon coordinates for this ob.  Skipping to next "
                                  "observation."
                               << std::endl;
        return false;
    }
    // The store keeps positions of -90..90 and -180..180 only.
    if (!(lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180)) {
        if (_decoder.bulletinLog().admit(_layout.sourceName, "Lat/lon out of range"))
            STORE_LOG(PROBLEM) << "Lat/lon " << lat << ", " << lon << " out of range for this "
                               << "ob.  Skipping to next observation." << std::endl;
        return false;
    }
    return true;
}

// Asks the store for a file handle and record for one position at the time truncated to whole
// seconds, and records the file's timestamp name in the decoder so the writer can name the file.
// Returns null without a store or on refusal. It logs unless the store refused the whole pass, and
// it also logs when there is no store.
int* StoreHighDensityWinds::getHandle(const LatLonCoord& location, const double& time,
                                      int& record)
{
    NetcdfPointData* store = _decoder.pointData();
    const double seconds = std::trunc(time);
    int* handle = nullptr;
    if (store) {
        SeqOf<double> times(seconds);
        bool newRecord = false;
        handle = store->getFileHandleAndRecord(location, times, record, newRecord);
        _decoder.setNetcdfFileName(NetcdfPointData::lastFileTimeStamp());
    }
    // A bulletin the store refused as one stored already is set aside with
    // that reason alone.
    if (!handle && !(store && !store->passRefusal().empty()) &&
        _decoder.bulletinLog().admit(_layout.sourceName, "No handle for this lat/lon")) {
        STORE_LOG(PROBLEM) << "No handle for this lat/lon: " << location.lat << ", "
                           << location.lon << " and time: " << timeText(seconds) << std::endl;
    }
    return handle;
}

int StoreHighDensityWinds::storeAllSites(SeqOf<LatLonCoord>& locations, SeqOf<double>& times)
{
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    const SeqOf<int> indices = _decoder.locationIndices();
    // The smaller length guards the loop, although getObservationTimes leaves the lists equal.
    const int sites = indices.length() < times.length() ? indices.length() : times.length();
    if (_verbose) {
        for (int i = 0; i < sites; ++i)
            STORE_LOG(VERBOSE) << "MXR_STORE site [" << locations[i].lat << ", "
                               << locations[i].lon << "]" << std::endl;
    }
    // One flag per time; a site's flag is set from whether any of its values was stored, and it is
    // cleared again if its handle's release fails.
    SeqOf<bool> flags = makeSiteFlags(times.length());
    int result = 1;
    // The store notes the records of the pass, so that the bulletin stored
    // again after a pass that did not end takes them again.
    NetcdfPointData* store = _decoder.pointData();
    // The pass must begin before the first handle is asked for, so every record placed belongs to
    // it.
    if (store)
        store->beginPass(_decoder.bulletinIdentity(), BulletinLog::bulletinPath());
    // The handle of the site before, given back once the next site has its
    // record: the file then stays in use from one wind to the next, and the
    // store brings it up to date once, at the last release, instead of after
    // every wind (each new record is committed to the file as it is placed).
    int* previous = nullptr;
    // A release that fails (the last one of a file syncs it) leaves the
    // values of every wind stored through that handle not known to be on
    // the disk: none of them is notified, and the file is kept.
    std::vector<int*> through(static_cast<size_t>(sites), nullptr);
    // Releases the previous handle. On failure it sets result to -1 and clears the flags of sites
    // 0 to placed-1 that went through that same handle. Example: sites 0 to 2 use handle H and
    // site 3 gets a new one; if releasing H fails, flags 0 to 2 go false.
    auto givePreviousBack = [&](int placed) {
        int* const given = previous;
        if (giveBack(previous))
            return;
        result = -1;
        for (int j = 0; j < placed; ++j)
            if (through[j] == given)
                flags[j] = false;
    };
    for (int i = 0; i < sites; ++i) {
        const int idx = indices[i];
        const int subset = values[idx].getSubset();
        if (_debug)
            STORE_LOG(DEBUG) << "index: " << idx << ", subset: " << subset << ", latLon: "
                             << locations[i].lat << ", " << locations[i].lon
                             << ", time: " << timeText(times[i]) << std::endl;
        int record = 0;
        int* handle = getHandle(locations[i], times[i], record);
        // The new handle is taken before the previous one is released, which is the order that
        // keeps the file in use between winds.
        givePreviousBack(i);
        // A refusal of the whole pass stops the loop; the sites left keep no stored flag, and the
        // reason is applied after the pass ends.
        if (!handle && store && !store->passRefusal().empty())
            break;
        // A wind the store cannot hold is refused alone; its bulletin is set
        // aside once the others are stored.
        if (!handle && store && !store->recordRefusal().empty()) {
            std::ostringstream why;
            why << "The ob at value " << idx << " (" << locations[i].lat << ", "
                << locations[i].lon << "): " << store->recordRefusal() << ".";
            if (_decoder.bulletinLog().admit(_layout.sourceName, "The ob is not held"))
                STORE_LOG(PROBLEM) << why.str() << "  Skipping to next observation." << std::endl;
            if (_refusal.length() == 0)
                _refusal = why.str().c_str();
            continue;
        }
        // Any other missing handle marks the result failed, but the remaining sites are still
        // tried.
        if (!handle) {
            if (_decoder.bulletinLog().admit(_layout.sourceName, "No handle for"))
                STORE_LOG(PROBLEM) << "No handle for " << locations[i].lat << ", "
                                   << locations[i].lon << " for " << timeText(times[i])
                                   << ".  Skipping to next Station." << std::endl;
            result = -1;
            continue;
        }
        const int ncid = *handle;
        // The writer is pointed at this file before any insert, using the store directory and the
        // name set by getHandle.
        _writer.useFile(ncid, _decoder.storeDirectory() + "/" + _decoder.netcdfFileName());
        siteRecordPlaced(ncid, record, idx);
        bool stored = false;
        // The report's own values, its wind and confidence chosen apart.
        const int scope = _reader->scopeOf(idx);
        const ReportWind& wind = _winds[idx];
        // The report's own values, minus every confidence, wind element and likelihood. The chosen
        // confidence and likelihood are then added back, and the wind itself only when it is in
        // the data type's own form, so one of each is stored.
        std::vector<int> own = _reader->ownValues(scope);
        own.erase(std::remove_if(own.begin(), own.end(),
                                 [this, &values](int j) {
                                     const int d = values[j].getDescriptor();
                                     return d == CONFIDENCE || isWindElement(d) ||
                                            (d != 0 && d == _layout.likelihood);
                                 }),
                  own.end());
        for (int j : {windConfidence(scope, wind), wind.likelihood,
                      wind.ownForm ? wind.direction : ReportReader::NONE,
                      wind.ownForm ? wind.speed : ReportReader::NONE})
            if (j != ReportReader::NONE)
                own.push_back(j);
        // Run after the chosen values are appended, so it sees every value the record will get.
        checkLevel(idx, own);
        for (int j : own) {
            // The site counts as stored as soon as any storeSingleton call returns true.
            if (storeSingleton(ncid, record, j))
                stored = true;
            else
                valueRefused(j, locations[i]);
        }
        // A wind of another form goes into the store's variables.
        if (!wind.ownForm) {
            double direction = windForms::MISSING, speed = windForms::MISSING;
            auto value = [&values](int j) {
                return j == ReportReader::NONE ? windForms::MISSING
                                               : static_cast<double>(values[j].getValue());
            };
            int directionUnit = _layout.windDirection, speedUnit = _layout.windSpeed;
            // Components are turned into direction and speed and taken in the units of the data
            // type's own descriptors. The other form keeps its own unit descriptors, and both are
            // written into the own direction and speed variables.
            if (wind.components) {
                windForms::directionSpeed(value(wind.direction), value(wind.speed), direction,
                                          speed);
            } else {
                direction = value(wind.direction);
                speed = value(wind.speed);
                directionUnit = _layout.otherDirection;
                speedUnit = _layout.otherSpeed;
            }
            if (storeWindAs(ncid, record, _layout.windDirection, directionUnit, direction))
                stored = true;
            if (storeWindAs(ncid, record, _layout.windSpeed, speedUnit, speed))
                stored = true;
        }
        flags[i] = stored;
        if (_debug)
            STORE_LOG(DEBUG) << std::endl;
        // Kept so it can be released once the next site has its handle; through remembers it in
        // case that release fails.
        previous = through[i] = handle;
    }
    // The last handle is released after the loop. Since the last release of a file syncs it, this
    // can still clear flags.
    givePreviousBack(sites);
    if (store)
        store->endPass(result == 1);
    // A refusal of the whole pass replaces the result with the set-aside.
    if (store && !store->passRefusal().empty())
        result = _decoder.setAside(store->passRefusal().c_str());
    // times[0] exists because storeFile refuses a message with no times.
    STORE_LOG(EVENT) << "MXR_STORE of " << times.length() << " site(s) for "
                     << timeText(times[0]) << std::endl;
    notifyNewDataTimes(flags, times);
    return result;
}

// Collects the confidence values of the scope and of each enclosing scope, nearest first, then
// those qualifying the wind's speed, then its direction. The first one given wins; otherwise the
// first found is used, or NONE when there are none.
int StoreHighDensityWinds::windConfidence(int scope, const ReportWind& wind) const
{
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    const ReportReader& r = *_reader;
    std::vector<int> given;
    for (int s = scope; s != ReportReader::NONE; s = r.parent(s)) {
        const std::vector<int> own = r.all(s, CONFIDENCE);
        given.insert(given.end(), own.begin(), own.end());
    }
    for (int i : {wind.speed, wind.direction}) {
        const std::vector<int> quality = r.qualityOf(i, CONFIDENCE);
        given.insert(given.end(), quality.begin(), quality.end());
    }
    for (int i : given)
        if (ElementForms::given(values[i].getValue()))
            return i;
    return given.empty() ? ReportReader::NONE : given.front();
}

bool StoreHighDensityWinds::giveBack(int*& handle)
{
    // A null handle counts as released, which covers the first site and sites without a handle.
    // The handle is nulled either way, so a failed one is never released twice.
    const bool released = !handle || _decoder.pointData()->releaseHandle(handle);
    if (!released)
        STORE_LOG(PROBLEM) << "Unable to give back the handle of a record of "
                           << _decoder.storeDirectory() << std::endl;
    handle = nullptr;
    return released;
}

bool StoreHighDensityWinds::lookupVariable(int descriptor, TextString& name) const
{
    // Resolves a descriptor through the decoder's template dictionary; false means the store has
    // no variable for it.
    return BufrDecoder::lookupElementName(descriptor, name, _decoder.templateDict());
}

// Returns true on every path, so a descriptor without a variable, a value with character text, or
// a failed unit conversion still marks the site as stored.
bool StoreHighDensityWinds::storeSingleton(int ncid, int record, int index)
{
    const BufrValues& v = _decoder.decodedValues()[index];
    const int d = v.getDescriptor();
    TextString name;
    const bool found = lookupVariable(d, name);
    if (_debug)
        STORE_LOG(DEBUG) << "subset: " << v.getSubset() << ", dvDescriptor (" << d << ")= <"
                         << name << "> <" << v.getValue() << ">" << std::endl;
    if (!found)
        return true;
    const TextString token = v.getCharValue();
    if (_debug)
        STORE_LOG(DEBUG) << "subset: " << v.getSubset() << ", dvDescriptor (" << d << ")= <"
                         << name << "> <" << LogText(token) << ">" << std::endl;
    // Only values without character text go past this point, so the token is always empty below.
    if (token.length() > 0)
        return true;
    double value = v.getValue();
    // Converts the value in place into the variable's units; on failure the value is skipped, and
    // the conversion may set _refusal.
    if (!ElementUnits::toVariable(d, value, _writer.at(ncid), name, _decoder.bulletinLog(), source(),
                                  &_refusal))
        return true;
    if (insertDecodedValues(ncid, name, token, static_cast<float>(value), record)) {
        if (_debug)
            STORE_LOG(DEBUG) << "Successful singleton store of " << name << std::endl;
    } else if (_decoder.bulletinLog().admit(_layout.sourceName,
                                            "Unable to store singleton value")) {
        STORE_LOG(PROBLEM) << "Unable to store singleton value for " << name << std::endl;
    }
    return true;
}

// Finds the variable of the first pressure form; if the template has none, there is nothing to
// check. A given own value that writes into that variable ends the check. Otherwise the first
// given value that is any height form is named in a PROBLEM line and becomes the reason, if none
// exists yet.
void StoreHighDensityWinds::checkLevel(int latitude, const std::vector<int>& own)
{
    // The level of a wind is its pressure where the store holds one; a
    // wind that gives it only as a height (in any form) is named.
    const std::vector<const ElementForms::Form*> pressures =
        ElementForms::forms(ElementForms::PRESSURE);
    TextString pressure;
    if (!lookupVariable(pressures.front()->descriptor, pressure))
        return;
    const SeqOf<BufrValues>& values = _decoder.decodedValues();
    int height = ReportReader::NONE;
    for (int j : own) {
        const int d = values[j].getDescriptor();
        const bool given = ElementForms::given(values[j].getValue());
        TextString name;
        if (given && lookupVariable(d, name) && name == pressure)
            return;
        if (given && height == ReportReader::NONE && ElementForms::gives(d, ElementForms::HEIGHT))
            height = j;
    }
    if (height == ReportReader::NONE)
        return;
    std::ostringstream why;
    why << "The ob at value " << latitude << " gives its level only as "
        << BulletinLog::descriptorText(values[height].getDescriptor()) << " (a "
        << ElementForms::words(ElementForms::HEIGHT) << "), which the store does not hold (it takes the pressure " << pressure;
    for (size_t k = 0; k < pressures.size(); ++k)
        why << (k == 0 ? ", " : " or ") << BulletinLog::descriptorText(pressures[k]->descriptor);
    why << ").";
    if (_decoder.bulletinLog().admit(_layout.sourceName, "gives its level only as"))
        STORE_LOG(PROBLEM) << why.str() << "  Stored without it." << std::endl;
    if (_refusal.length() == 0)
        _refusal = why.str().c_str();
}

// Writes the value, taken in the units of givenAs, into the variable of descriptor. Unlike
// storeSingleton, it returns false when that variable is absent, so the site stays unflagged
// unless some other value was stored.
bool StoreHighDensityWinds::storeWindAs(int ncid, int record, int descriptor, int givenAs,
                                        double value)
{
    TextString name;
    if (!lookupVariable(descriptor, name))
        return false;
    if (_debug)
        STORE_LOG(DEBUG) << "dvDescriptor (" << descriptor << ") from " << givenAs << "= <"
                         << name << "> <" << value << ">" << std::endl;
    if (!ElementUnits::toVariable(givenAs, value, _writer.at(ncid), name, _decoder.bulletinLog(),
                                  source(), &_refusal))
        return true;
    if (!insertDecodedValues(ncid, name, TextString(), static_cast<float>(value), record) &&
        _decoder.bulletinLog().admit(_layout.sourceName, "Unable to store singleton value"))
        STORE_LOG(PROBLEM) << "Unable to store singleton value for " << name << std::endl;
    return true;
}

TextString StoreHighDensityWinds::windElementsText() const
{
    // Names the elements a report must give for a wind, for log lines and reasons; the other pair
    // appears only when the layout has one.
    TextString text = BulletinLog::descriptorText(_layout.windDirection) + " or " +
                      BulletinLog::descriptorText(_layout.windSpeed) + ", ";
    if (_layout.otherDirection != 0)
        text += BulletinLog::descriptorText(_layout.otherDirection) + " or " +
                BulletinLog::descriptorText(_layout.otherSpeed) + ", ";
    return text + "or the components " + BulletinLog::descriptorText(U_COMPONENT) + " or " +
           BulletinLog::descriptorText(V_COMPONENT);
}

bool StoreHighDensityWinds::insertDecodedValues(int ncid, const TextString& varName,
                                                const TextString& dataToken, float value,
                                                int record)
{
    int varId = -1;
    // False only when the variable is absent or a numeric put reports FAILED. Character variables
    // get the token text and always count as inserted.
    if (!getVarId(ncid, varName, &varId))
        return false;
    RecordWriter::Variable variable;
    _writer.find(varName, variable, record);
    if (variable.type != NC_CHAR)
        return _writer.putNumber(varName, record, value) != RecordWriter::FAILED;
    if (_verbose)
        STORE_LOG(VERBOSE) << varName << ", start[0]: " << record << ", dataToken: <" << LogText(dataToken)
                           << ">" << std::endl;
    putTextValue(ncid, varName, record, dataToken);
    return true;
}

void StoreHighDensityWinds::putTextValue(int ncid, const TextString& varName, int record,
                                         const TextString& text)
{
    if (_verbose)
        STORE_LOG(VERBOSE) << "<" << LogText(text) << ">" << ", start[0]: " << record << std::endl;
    _writer.at(ncid).putText(varName, record, text);
}

bool StoreHighDensityWinds::getVarId(int ncid, const TextString& name, int* varId)
{
    *varId = _writer.at(ncid).varId(name);
    // A negative id means the open file has no variable of that name.
    return *varId >= 0;
}

SeqOf<bool> StoreHighDensityWinds::makeSiteFlags(int n)
{
    SeqOf<bool> flags;
    // A negative count gives an empty list rather than a negative length.
    flags.setLength(n > 0 ? n : 0);
    return flags;
}

bool StoreHighDensityWinds::notifyNewDataTimes(const SeqOf<bool>& flags,
                                               const SeqOf<double>& times)
{
    // Sends one notification per distinct data time among the flagged sites. Example: flagged
    // winds at 600, 600 and 660 seconds send two. setDataTime runs for every site before the flag
    // test, so the decoder is left with the last site's time.
    Set<DataTime> sent;
    for (int i = 0; i < flags.length() && i < times.length(); ++i) {
        _decoder.setDataTime(static_cast<int>(std::trunc(times[i])));
        if (!flags[i] || sent.find(_decoder.dataTime()))
            continue;
        sent.insert(_decoder.dataTime());
        _decoder.sendNotification();
    }
    return true;
}

// Does nothing here. storeAllSites calls it for each placed record and calls valueRefused for each
// value storeSingleton declines.
void StoreHighDensityWinds::siteRecordPlaced(int, int, int) {}

void StoreHighDensityWinds::valueRefused(int, const LatLonCoord&) {}
