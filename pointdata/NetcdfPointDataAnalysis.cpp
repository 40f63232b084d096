// Template analysis: the layout of a point-data file (global attributes,
// dimensions, bookkeeping variables) turned into a PointFileStructure, and
// the five readers of template items it uses.
#include "NetcdfPointData.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"
#include "PointFileStructure.h"
#include "PointNetcdfFileInfo.h"
#include "StoreClock.h"
#include "splitFields.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// Every message logged through this macro is tagged with the "NetcdfPointData" component, at the
// log category given.
#define PD_LOG(category) QEV_LOG(LogStream::category, "NetcdfPointData")

namespace {

// Text attributes longer than this, from an override or from the file, are treated as unreadable
// by getTextAttribute.
const int MAX_TEXT_ATTRIBUTE = 999;
// This limit applies to the comma-separated variable lists that getVariableList reads, such as
// latLonVars, idVariables and timeVariables.
const int MAX_LIST_TEXT = 499;
const int MAX_LIST_FIELDS = 30;
// A list naming more variables than this is refused, though splitList is allowed to return up to
// MAX_LIST_FIELDS names.
const int MAX_LISTED_VARIABLES = 10;
// This is the most fields taken from a forecast_list attribute.
const int MAX_FORECASTS = 100;

// The report-missing switch: on outside an analysis; the analysis turns it
// on before each required item and off before each optional one, so that
// only missing required items are logged.
bool reportMissing = true;

// Turns the switch back on however the analysis ends.
struct SwitchRestorer {
    // buildStructure keeps one of these on its stack, so each of its many early returns leaves
    // reportMissing on.
    ~SwitchRestorer() { reportMissing = true; }
};

// The set is built on the first call and kept for the rest of the program; later calls return the
// same set. Its names are the store's own bookkeeping variables, which are kept out of the
// time-variable search and the data variable table.
const Set<TextString>& bookkeepingNames()
{
    static const Set<TextString>* names = [] {
        Set<TextString>* s = new Set<TextString>();
        for (const char* n : {"nStaticIds", "staticIds", "lastRecord", "invTime", "prevRecord",
                              "inventory", "globalInventory", "firstOverflow", "isOverflow",
                              "firstInBin", "lastInBin"})
            s->insert(n);
        return s;
    }();
    return *names;
}

// Without this exclusion, invTime (which contains "Tim") would count as a time-variable candidate.
bool isBookkeepingName(const TextString& name) { return bookkeepingNames().find(name); }

// An integer as "%d" reads it: optional white space and sign, then digits;
// false when there is no number or it does not fit an int.
bool readDecimal(const TextString& text, int& value)
{
    // Text after the digits is ignored: " -5" gives -5 and "12abc" gives 12. On false, value is
    // left untouched.
    const char* s = text.c_str();
    char* end = nullptr;
    // strtol only sets errno on overflow, so it is cleared first; otherwise a stale ERANGE would
    // reject a good number.
    errno = 0;
    long v = strtol(s, &end, 10);
    // A long can be wider than an int, so the int range is checked as well as ERANGE.
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The fields of a comma-separated text, white space cut (at most maxFields).
std::vector<TextString> splitList(const TextString& text, int maxFields)
{
    // splitFields receives a writable copy that includes the terminating null, so the caller's
    // TextString is not handed to it.
    std::vector<char> buffer(text.c_str(), text.c_str() + text.length() + 1);
    std::vector<char*> fields(static_cast<size_t>(maxFields));
    int n = splitFields(buffer.data(), fields.data(), maxFields, ',');
    std::vector<TextString> out;
    for (int i = 0; i < n; ++i)
        out.push_back(fields[static_cast<size_t>(i)]);
    return out;
}

// Returns an empty text when the variable cannot be inquired; it is used only to name variables in
// log messages.
TextString variableName(const NetcdfIo& io, int var)
{
    NetcdfIo::VarInfo info;
    return io.varInfo(var, info) ? info.name : TextString();
}

// Whether a bookkeeping variable has the type and shape the store reads and
// writes it with: its rank is the number of dims given, and each dimension is
// the record dimension (for -1) or at least the length given.  A mismatch is
// logged naming the variable.
bool checkShape(const NetcdfIo& io, int var, int recordDim, nc_type type,
                std::initializer_list<long> dims)
{
    NetcdfIo::VarInfo info;
    // The && short-circuits, so info.dims is never read when the inquiry failed or the rank
    // differs from the count of dims given.
    bool ok = io.varInfo(var, info) && info.type == type &&
              info.nDims == static_cast<int>(dims.size());
    int k = 0;
    for (long want : dims) {
        if (!ok)
            break;
        int d = info.dims[k++];
        // For example, {-1} needs a one-dimensional variable over the record dimension, and {}
        // needs a scalar. {maxStaticIds, totalIdLen} with 500 and 20 needs rank 2 with lengths of
        // at least 500 and 20.
        ok = want < 0 ? d == recordDim : io.dimLength(d) >= want;
    }
    if (!ok)
        PD_LOG(PROBLEM) << "Bad variable characteristics for variable "
                        << LogText(variableName(io, var)) << std::endl;
    return ok;
}

} // namespace

// Only an override at most maxLength long is taken; one of exactly maxLength passes. On false,
// value is unchanged.
bool NetcdfPointData::overrideText(const TextString& name, int maxLength, TextString& value) const
{
    TextString text;
    if (!_overrides.find(name, nullptr, &text) || text.length() > maxLength)
        return false;
    value = text;
    return true;
}

// A missing variable gives a negative id; it is logged only while reportMissing is on.
int NetcdfPointData::getVarId(int ncid, const TextString& name)
{
    int id = NetcdfIo(ncid).varId(name.c_str());
    if (id < 0 && reportMissing)
        PD_LOG(PROBLEM) << "Could not get variable id for " << LogText(name) << std::endl;
    return id;
}

// An override always wins over the file. A present override that is not an integer from 0 to
// INT_MAX gives -1 and does not fall back to the file's dimension: "0" gives 0, "-3" gives -1.
int NetcdfPointData::getDimSize(int ncid, const TextString& name)
{
    TextString text;
    if (_overrides.find(name, nullptr, &text)) {
        char* end = nullptr;
        errno = 0;
        long v = strtol(text.c_str(), &end, 10);
        if (end != text.c_str() && errno != ERANGE && v >= 0 && v <= INT_MAX)
            return static_cast<int>(v);
    } else {
        NetcdfIo io(ncid);
        long length = io.dimLength(io.dimId(name.c_str()));
        if (length >= 0 && length <= INT_MAX)
            return static_cast<int>(length);
    }
    if (reportMissing)
        PD_LOG(PROBLEM) << "Could not get size for " << LogText(name) << std::endl;
    return -1;
}

// Unlike getDimSize, an override that does not parse falls through to the file's attribute of that
// name. The result is 0 on success and -1 on failure.
int NetcdfPointData::getIntAttribute(int ncid, const TextString& name, int& value)
{
    TextString text;
    if (_overrides.find(name, nullptr, &text) && readDecimal(text, value))
        return 0;
    if (NetcdfIo(ncid).intAttribute(name.c_str(), value))
        return 0;
    if (reportMissing)
        PD_LOG(PROBLEM) << "Could not get value for " << LogText(name) << std::endl;
    return -1;
}

int NetcdfPointData::getTextAttribute(int ncid, const TextString& name, TextString& value)
{
    // status stays 1 when an override exists but is too long, so that case is logged as a bad
    // inquiry.
    int status = 1;
    if (_overrides.find(name)) {
        if (overrideText(name, MAX_TEXT_ATTRIBUTE, value))
            return 0;
    } else {
        // A non-zero status other than 1 is logged below as a value that could not be read.
        status = NetcdfIo(ncid).textAttribute(name.c_str(), MAX_TEXT_ATTRIBUTE, value);
        if (status == 0)
            return 0;
    }
    if (reportMissing) {
        if (status == 1)
            PD_LOG(PROBLEM) << "Bad inquiry about " << LogText(name) << " attribute" << std::endl;
        else
            PD_LOG(PROBLEM) << "Could not get value for " << LogText(name) << std::endl;
    }
    return -1;
}

// Reads a comma-separated list of variable names and checks each one: it must lie on the record
// dimension with rank 1 or 2, and all must share one rank and type. Ids are appended to ids,
// second-dimension lengths to lengths, and their sum goes to total. The result is the count of
// names, or -1. For example, two char variables of [rec][5] and [rec][3] give lengths {5,3} and a
// total of 8; one-dimensional variables give a total of 0.
int NetcdfPointData::getVariableList(int ncid, const TextString& attribute, SeqOf<int>& ids,
                                     int& total, SeqOf<int>& lengths)
{
    NetcdfIo io(ncid);
    // The outputs are reset first. total stays -1 only when the attribute could not be read; later
    // failures may leave it at 0 or -999, and ids partly filled.
    ids.setLength(0);
    lengths.setLength(0);
    total = -1;
    const bool isLatLonVars = attribute == "latLonVars";

    TextString text;
    int status = 1;
    if (_overrides.find(attribute))
        status = overrideText(attribute, MAX_LIST_TEXT, text) ? 0 : 1;
    else
        status = io.textAttribute(attribute.c_str(), MAX_LIST_TEXT, text);
    bool report = true;
    if (status != 0) {
        // A missing latLonVars falls back to the names in _latLonNames, and report is turned off
        // so that a failing fallback logs nothing.
        if (isLatLonVars) {
            text = _latLonNames;
            report = false;
        } else if (status == 1) {
            if (reportMissing)
                PD_LOG(PROBLEM) << "Bad inquiry about " << LogText(attribute) << " attribute"
                                << std::endl;
            return -1;
        } else {
            // Unlike the status-1 case, this branch logs even while reportMissing is off.
            PD_LOG(PROBLEM) << "Could not get value for " << LogText(attribute) << std::endl;
            return -1;
        }
    }

    // Another attribute whose text equals the current position names is also treated as a position
    // list. For example, idVariables of "latitude,longitude" gives a total of -999, which
    // buildStructure takes as ids built from positions.
    const bool latLon = isLatLonVars || text == _latLonNames;
    if (latLon) {
        // -999 marks a position list. Positions must be one-dimensional, so nothing is added to it
        // later.
        total = -999;
    } else {
        total = 0;
        if (text.length() == 0) {
            if (reportMissing)
                PD_LOG(PROBLEM) << "Attribute name is empty:  " << LogText(attribute) << std::endl;
            return -1;
        }
    }

    std::vector<TextString> names = splitList(text, MAX_LIST_FIELDS);
    if (latLon && names.size() != 2) {
        if (report)
            PD_LOG(PROBLEM) << "latLonVars attribute must contain two entries" << std::endl;
        return -1;
    }
    if (names.size() > static_cast<size_t>(MAX_LISTED_VARIABLES)) {
        if (report)
            PD_LOG(PROBLEM) << "Too many variables listed in  " << LogText(attribute) << std::endl;
        return -1;
    }

    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    io.inquire(nDims, nVars, nAtts, recordDim);
    // Positions must be one-dimensional floats. Other lists take their rank and type from the
    // first variable listed, so NC_NAT is only a placeholder until then.
    int wantDims = latLon ? 1 : -1;
    nc_type wantType = latLon ? NC_FLOAT : NC_NAT;
    for (const TextString& name : names) {
        int id = io.varId(name.c_str());
        if (id < 0) {
            if (report)
                PD_LOG(PROBLEM) << "Variable " << LogText(name) << " listed in "
                                << LogText(attribute) << " not found." << std::endl;
            return -1;
        }
        NetcdfIo::VarInfo info;
        if (!io.varInfo(id, info) || info.nDims < 1 || info.nDims > 2 ||
            info.dims[0] != recordDim) {
            if (report)
                PD_LOG(PROBLEM) << "Variable " << LogText(name) << " listed in "
                                << LogText(attribute) << " not sutable for time/id." << std::endl;
            return -1;
        }
        if (wantDims < 0) {
            wantDims = info.nDims;
            wantType = info.type;
        }
        if (info.nDims != wantDims || info.type != wantType) {
            if (report) {
                if (latLon)
                    PD_LOG(PROBLEM) << "latitude,longitude variables must have one "
                                    << "dimension and be float" << std::endl;
                else
                    PD_LOG(PROBLEM)
                        << "Variable " << LogText(name) << " listed in " << LogText(attribute)
                        << " not compatible with others." << std::endl;
            }
            return -1;
        }
        ids.append(id);
        // Only a two-dimensional variable adds to lengths and total, as in the example above.
        if (info.nDims == 2) {
            long length = io.dimLength(info.dims[1]);
            lengths.append(static_cast<int>(length));
            total += static_cast<int>(length);
        }
    }
    // Storing the names lets later lists with the same text be recognised as positions, and makes
    // them the fallback next time. A list such as " lat , lon " is kept as "lat,lon" after
    // splitList trims each field.
    if (isLatLonVars)
        _latLonNames = names[0] + "," + names[1];
    return static_cast<int>(names.size());
}

// Structures are cached by the file's cdlDate stamp. With info given, a cached one is checked
// against the file's layout, and counters are read into info. Otherwise a new structure is built,
// stamped with its key and layout, checked against the template and cached. A refusal by
// holdsLayout or holdsTemplateRoles returns nullptr with _layoutRefusal set; other failures return
// nullptr with it empty.
PointFileStructure* NetcdfPointData::analyzeStructure(int ncid, PointNetcdfFileInfo* info)
{
    NetcdfIo io(ncid);
    bookkeepingNames();

    // The layout stamp is optional: read it quietly.
    reportMissing = false;
    TextString cdlDate;
    // When the first quiet read fails, the call pauses, re-reads the header through sync where
    // allowed, and tries once more.
    if (getTextAttribute(ncid, "cdlDate", cdlDate) < 0) {
        StoreClock::pause(1);
        // netCDF reads the header of a file open read-only again: only
        // when it still holds to the format.
        std::string why;
        // A read-only file is synced only when checkHeader returns 0 for its path. Without info,
        // or for a writable store, it is synced directly.
        if (!info || _writable || NetcdfIo::checkHeader(info->path, why, _staticFile) == 0)
            io.sync();
        if (getTextAttribute(ncid, "cdlDate", cdlDate) < 0)
            cdlDate = "";
    }
    reportMissing = true;

    // The refusal is cleared, so a reason left from an earlier file never accompanies this call's
    // result.
    _layoutRefusal.clear();
    PointFileStructure* shared = nullptr;
    TextString key = cdlDate;
    const std::vector<PointFileStructure::Shape> layout = layoutOf(io);
    // Without info, a cached structure is returned as it is, with no layout check and no counters
    // read.
    if (_structures.find(cdlDate, nullptr, &shared) && info) {
        if (!holdsLayout(layout, *shared))
            return nullptr;
        // The structure's variable ids are used on the file: a file that
        // holds the layout's variables under other ids (written again by
        // another netCDF tool) has a structure of its own, shared by the
        // files that hold them as it does.
        if (layout.size() < shared->layout.size() ||
            !std::equal(shared->layout.begin(), shared->layout.end(), layout.begin())) {
            // The extended key appends each variable's name, type code and lengths, with the
            // record dimension as -1. If nothing is cached under it, shared stays null and a
            // structure is built under that key.
            key = cdlDate + "\n" + layoutText(layout).c_str();
            shared = nullptr;
            _structures.find(key, nullptr, &shared);
        }
    }
    if (shared) {
        // The structure is shared by many files, but the counters are read into each file's own
        // info.
        if (info && !readCounters(ncid, shared, info))
            return nullptr;
        return shared;
    }
    PointFileStructure* s = buildStructure(ncid, info);
    if (s) {
        // The layout stored here is the one later files are compared against, both by holdsLayout
        // and by the id-position check above.
        s->cdlDate = key;
        s->layout = layout;
        if (info && !holdsTemplateRoles(*s)) {
            // A refused structure is deleted rather than cached, so the next file with this key is
            // analysed again.
            delete s;
            return nullptr;
        }
        _structures.insert(key, s);
    }
    return s;
}

// Each variable gives "name type length...;", with -1 for the record dimension. For example, a
// record-only variable gives "prevRecord <type code> -1;".
std::string NetcdfPointData::layoutText(const std::vector<PointFileStructure::Shape>& layout)
{
    std::string text;
    for (const PointFileStructure::Shape& v : layout) {
        text += v.name + " " + std::to_string(v.type);
        for (long length : v.lengths)
            text += " " + std::to_string(length);
        text += ";";
    }
    return text;
}

// The layout has one Shape per variable, in id order, so a Shape's position equals its variable
// id; the id comparison in analyzeStructure relies on this. A variable that cannot be inquired
// still gets an empty Shape to keep the positions.
std::vector<PointFileStructure::Shape> NetcdfPointData::layoutOf(const NetcdfIo& io)
{
    std::vector<PointFileStructure::Shape> layout;
    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    if (!io.inquire(nDims, nVars, nAtts, recordDim))
        return layout;
    for (int var = 0; var < nVars; ++var) {
        NetcdfIo::VarInfo v;
        PointFileStructure::Shape shape;
        if (io.varInfo(var, v)) {
            shape.name = v.name.c_str();
            shape.type = v.type;
            for (int k = 0; k < v.nDims; ++k)
                shape.lengths.push_back(v.dims[k] == recordDim ? -1 : io.dimLength(v.dims[k]));
        }
        layout.push_back(shape);
    }
    return layout;
}

// Extra variables in the file are accepted. If the file holds the same name twice, emplace keeps
// the first one.
bool NetcdfPointData::holdsLayout(const std::vector<PointFileStructure::Shape>& held,
                                  const PointFileStructure& s)
{
    // Each variable of the layout, found by its name, of the same type and
    // shape (a file cut short or damaged may hold fewer), wherever it lies.
    std::map<std::string, const PointFileStructure::Shape*> byName;
    for (const PointFileStructure::Shape& v : held)
        byName.emplace(v.name, &v);
    for (const PointFileStructure::Shape& want : s.layout) {
        const auto found = byName.find(want.name);
        if (found == byName.end()) {
            _layoutRefusal = "it lacks variable " + want.name + " of its layout";
            return false;
        }
        if (!(*found->second == want)) {
            _layoutRefusal =
                "it holds variable " + want.name + " with another type or shape than its layout's";
            return false;
        }
    }
    return true;
}

// The checks run in order for position, then time, then key, and the first one lacking is named.
// Without a template structure, every layout is accepted.
bool NetcdfPointData::holdsTemplateRoles(const PointFileStructure& s)
{
    // A data file of a layout of its own still holds what the store's
    // template writes into every record: the position, the time and the
    // key.
    const PointFileStructure* t = _templateStructure;
    if (!t)
        return true;
    const char* lacks = t->latitude >= 0 && (s.latitude < 0 || s.longitude < 0) ? "position"
                        : t->timeVariables.length() > 0 && s.timeVariables.length() == 0
                            ? "time"
                        : t->idVariables.length() > 0 && s.idVariables.length() == 0 ? "key"
                                                                                     : nullptr;
    if (!lacks)
        return true;
    _layoutRefusal = std::string("it lacks the ") + lacks + " variables the store writes";
    return false;
}

PointFileStructure* NetcdfPointData::buildStructure(int ncid, PointNetcdfFileInfo* info)
{
    SwitchRestorer restoreSwitch;
    NetcdfIo io(ncid);
    // The unique_ptr frees the structure on each early return; release hands it to the caller only
    // at the end.
    std::unique_ptr<PointFileStructure> s(new PointFileStructure());

    reportMissing = true;
    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    if (!io.inquire(nDims, nVars, nAtts, recordDim) || recordDim < 0) {
        PD_LOG(PROBLEM) << "Could not get id of record dimension" << std::endl;
        return nullptr;
    }
    s->recordDim = recordDim;

    // Positions.
    reportMissing = false;
    // These names are reset before each build, so the fallback in getVariableList starts from them
    // rather than from names kept from an earlier file.
    _latLonNames = "latitude,longitude";
    SeqOf<int> listIds, listLengths;
    int listTotal = 0;
    // Positions are set only when exactly two ids come back; otherwise latitude and longitude keep
    // their defaults.
    if (getVariableList(ncid, "latLonVars", listIds, listTotal, listLengths) >= 0 &&
        listIds.length() == 2) {
        s->latitude = listIds[0];
        s->longitude = listIds[1];
    }

    // The static id table.
    int maxStaticIds = getDimSize(ncid, "maxStaticIds");
    // A missing or zero table is allowed only when the file has positions. _noRecordMapping is set
    // on the reader and is not cleared here.
    if (maxStaticIds <= 0) {
        if (s->latitude < 0) {
            PD_LOG(PROBLEM) << "Missing maxStaticIds dimension incompatible "
                            << " with no lat/lon data" << std::endl;
            return nullptr;
        }
        PD_LOG(EVENT) << "No maxStaticIds dimension means no record mapping" << std::endl;
        maxStaticIds = 0;
        _noRecordMapping = true;
    }
    s->maxStaticIds = maxStaticIds;

    s->prevRecord = getVarId(ncid, "prevRecord");
    // -999 is a marker distinct from a real variable id. It is set for a static file, or when a
    // global attribute is named prevRecord, and the prevRecord shape check below runs only for ids
    // of 0 or more.
    if (_staticFile && s->prevRecord >= 0)
        s->prevRecord = -999;
    if (s->prevRecord < 0 && io.hasGlobalAttribute("prevRecord"))
        s->prevRecord = -999;

    TextString text;
    // Only the exact text "false" turns metadata caching off.
    if (getTextAttribute(ncid, "cache_metadata", text) >= 0 && text == "false")
        s->cacheMetadata = false;

    reportMissing = maxStaticIds > 0;
    int totalIdLen = getDimSize(ncid, "totalIdLen");
    if (totalIdLen < 0) {
        if (maxStaticIds > 0)
            return nullptr;
        // Without a static table, a missing totalIdLen becomes -1 when prevRecord is not -1, and 0
        // otherwise.
        totalIdLen = s->prevRecord != -1 ? -1 : 0;
    }

    reportMissing = maxStaticIds > 0 && !_staticFile;
    int nBins = 1;
    // Static files always use one bin and never read nInventoryBins.
    if (!_staticFile) {
        nBins = getDimSize(ncid, "nInventoryBins");
        if (nBins < 0) {
            if (maxStaticIds > 0)
                return nullptr;
            nBins = 1;
        }
    }
    // This catches a bin count of 0, which can come from an override or from a zero-length
    // dimension.
    if (nBins < 1) {
        PD_LOG(PROBLEM) << "Number of inventory bins " << nBins << " is out of range"
                        << std::endl;
        return nullptr;
    }
    s->nInventoryBins = nBins;

    // Station ids.
    reportMissing = maxStaticIds > 0 || s->latitude < 0;
    SeqOf<int> idIds, idLengths;
    int idTotal = -1;
    // The idVariables list is fatal only when ids are required, which is with a static table or
    // without positions. When it is missing, idTotal stays -1 and ids are built from positions.
    if (getVariableList(ncid, "idVariables", idIds, idTotal, idLengths) < 0 && reportMissing)
        return nullptr;
    if (idTotal < 0) {
        s->latLonIds = true;
        // Ids built from positions need totalIdLen of at least 7 when there is a static table;
        // without one, it is set to 0.
        if (totalIdLen < 7) {
            if (maxStaticIds > 0) {
                PD_LOG(PROBLEM) << "totalIdLen dimension must be at least 7 for "
                                << "lat/lon ids" << std::endl;
                return nullptr;
            }
            totalIdLen = 0;
        }
    } else if (idTotal == 0) {
        // A total of 0 means every listed id variable is one-dimensional, so none has room for id
        // characters.
        PD_LOG(PROBLEM) << "No useable variables in idVariables attribute" << std::endl;
        return nullptr;
    } else {
        // For example, without a table, totalIdLen 5 and an idTotal of 8 give 9. A totalIdLen of 0
        // stays 0.
        if (maxStaticIds == 0 && totalIdLen != 0 && totalIdLen < idTotal)
            totalIdLen = idTotal + 1;
        if (maxStaticIds > 0 && totalIdLen < idTotal) {
            PD_LOG(PROBLEM) << "totalIdLen dimension too small for id data" << std::endl;
            return nullptr;
        }
        // Only the first id variable's shape is checked: char, on the record dimension, with a
        // second length of at least 1.
        if (!checkShape(io, idIds[0], recordDim, NC_CHAR, {-1, 1}))
            return nullptr;
    }
    s->totalIdLen = totalIdLen;
    s->idVariables = idIds;
    s->idLengths = idLengths;

    // Time variables.
    reportMissing = false;
    SeqOf<int> timeIds, timeLengths;
    int timeTotal = -1;
    // The result is not checked. A timeTotal of -1 is what triggers the search below, and a total
    // above 0 (two-dimensional time variables) is refused further on.
    getVariableList(ncid, "timeVariables", timeIds, timeTotal, timeLengths);
    if (timeTotal == -1 && !_staticFile) {
        int candidate = -1;
        int candidates = 0;
        // A candidate is a one-dimensional double on the record dimension, not a bookkeeping
        // variable, whose name contains "tim", "Tim" or "TIM". Exactly one candidate is needed;
        // two or more pick none.
        for (int v = 0; v < nVars; ++v) {
            NetcdfIo::VarInfo vi;
            if (!io.varInfo(v, vi) || vi.type != NC_DOUBLE || vi.nDims != 1 ||
                vi.dims[0] != recordDim || isBookkeepingName(vi.name))
                continue;
            if (strstr(vi.name.c_str(), "tim") || strstr(vi.name.c_str(), "Tim") ||
                strstr(vi.name.c_str(), "TIM")) {
                candidate = v;
                ++candidates;
            }
        }
        if (candidates == 1) {
            timeIds.append(candidate);
            PD_LOG(EVENT) << "Time variable defaults to " << LogText(variableName(io, candidate))
                          << std::endl;
        }
    }
    if (!_staticFile && timeIds.length() == 0) {
        // Having no time variable is fatal with two or more bins, or with a prevRecord other than
        // -1.
        if (nBins >= 2 || s->prevRecord != -1) {
            PD_LOG(PROBLEM) << "No time variables identified" << std::endl;
            return nullptr;
        }
        PD_LOG(EVENT) << "No time variables found, will just use "
                      << "file time stamp for time of data" << std::endl;
    }
    if (timeTotal > 0) {
        PD_LOG(PROBLEM) << "Time variables should have only record dimension" << std::endl;
        return nullptr;
    }
    if (_staticFile && timeIds.length() > 0) {
        PD_LOG(EVENT) << "Static data with time variables not meaningful" << std::endl;
        timeIds.setLength(0);
    }
    // Each time variable must be a double vector over the record dimension.
    for (int k = 0; k < timeIds.length(); ++k) {
        if (!checkShape(io, timeIds[k], recordDim, NC_DOUBLE, {-1}))
            return nullptr;
    }
    s->timeVariables = timeIds;
    const int nTimes = timeIds.length();

    // Forecasts.
    reportMissing = false;
    // The text "true" means record-based forecasts, which need a reference time and a valid time.
    // Any other text is taken as a dimension name.
    if (getTextAttribute(ncid, "have_forecasts", text) >= 0) {
        if (_staticFile) {
            PD_LOG(EVENT) << "Static data with forecast time not meaningful" << std::endl;
        } else if (text == "true") {
            if (nTimes < 2) {
                PD_LOG(PROBLEM) << "File with record based forecast times must "
                                << "have at least two time variables, for the "
                                << "reference and valid times, respectively" << std::endl;
                return nullptr;
            }
            s->recordForecasts = true;
            _forecasts = true;
        } else {
            int dim = io.dimId(text.c_str());
            // A name that resolves to no dimension, or to dimension 0, is ignored.
            if (dim >= 1) {
                long n = io.dimLength(dim);
                TextString listText;
                SeqOf<int> forecasts;
                if (getTextAttribute(ncid, "forecast_list", listText) >= 0) {
                    // Parsing stops at the first field that is not an integer or is negative. With
                    // a dimension length of 3, "0,6,12" gives {0,6,12}, but "0,x,12" gives {0},
                    // which is refused by the count check.
                    for (const TextString& field : splitList(listText, MAX_FORECASTS)) {
                        int f = 0;
                        if (!readDecimal(field, f) || f < 0)
                            break;
                        forecasts.append(f);
                    }
                }
                if (forecasts.length() != n) {
                    PD_LOG(PROBLEM) << "If have_forecasts names a dimension then"
                                    << " the forecast_list attribute must contain"
                                    << " that many comma delimited integers that are"
                                    << " forecast times represented by that dimension"
                                    << std::endl;
                    return nullptr;
                }
                s->forecastDim = dim;
                s->forecastList = forecasts;
                _forecasts = true;
            }
        }
    }

    // A -999 marker also fails this check, since only a real variable id is 0 or more.
    if (nTimes > 0 && maxStaticIds >= 1 && s->prevRecord < 0) {
        PD_LOG(PROBLEM) << "If there are static tables and time varying "
                        << "data, the prevRecord variable must exist" << std::endl;
        return nullptr;
    }
    // A static table without times turns an absent prevRecord into the -999 marker.
    if (maxStaticIds >= 1 && nTimes == 0 && s->prevRecord == -1)
        s->prevRecord = -999;
    if (s->prevRecord >= 0 && !checkShape(io, s->prevRecord, recordDim, NC_INT, {-1}))
        return nullptr;

    // File period, end offset and bins.
    const bool timed = !_staticFile && nTimes > 0;
    reportMissing = timed;
    int filePeriod = 0;
    int periodStatus = getIntAttribute(ncid, "filePeriod", filePeriod);
    if (periodStatus < 0) {
        if (timed)
            return nullptr;
        filePeriod = 0;
    }
    // The 60 to 86400 range check is skipped for static files, and for record-forecast files with
    // a readable, non-negative filePeriod. A file without times may not define a period; otherwise
    // it gets 60.
    if (!_staticFile && !(s->recordForecasts && periodStatus >= 0 && filePeriod >= 0)) {
        if (nTimes > 0) {
            if (filePeriod < 60 || filePeriod > 86400) {
                PD_LOG(PROBLEM) << "File period of " << filePeriod << " is out of range"
                                << std::endl;
                return nullptr;
            }
        } else if (periodStatus >= 0) {
            PD_LOG(PROBLEM) << "Having no time variable inconsistent with "
                            << "defining the file period" << std::endl;
            return nullptr;
        } else {
            filePeriod = 60;
        }
    }
    int fileEndOffset = 0;
    int endStatus = getIntAttribute(ncid, "fileEndOffset", fileEndOffset);
    if (endStatus < 0 && timed)
        return nullptr;
    // Example: a period of 21600, an end offset of 21600 and 7 bins give startOffset 0 and
    // binWidth 3600. The period then becomes 3600, and that is what is stored.
    if (s->recordForecasts) {
        if (fileEndOffset < filePeriod) {
            PD_LOG(PROBLEM) << "File end offset of " << fileEndOffset << " is out of range"
                            << std::endl;
            return nullptr;
        }
        s->startOffset = fileEndOffset - filePeriod;
        s->binWidth = nBins < 2 ? 3600 : filePeriod / (nBins - 1);
        filePeriod = s->binWidth;
        if (_reReadMask == 0 && filePeriod > 0)
            _filePeriod = filePeriod;
    } else if (_staticFile || (nTimes == 0 && endStatus < 0)) {
        // Static files, and untimed files without an end offset, use a fixed window from -30 to 30
        // with 60-second bins.
        s->startOffset = -30;
        fileEndOffset = 30;
        s->binWidth = 60;
    } else if (nTimes == 0) {
        PD_LOG(PROBLEM) << "Having no time variable inconsistent with "
                        << "defining the file end offset" << std::endl;
        return nullptr;
    } else {
        // Example: a period of 3600, an end offset of 1800 and 12 bins give startOffset -1799 and
        // binWidth 300. The division truncates, so 7 bins give 514.
        if (fileEndOffset < 0 || fileEndOffset >= filePeriod) {
            PD_LOG(PROBLEM) << "File end offset of " << fileEndOffset << " is out of range"
                            << std::endl;
            return nullptr;
        }
        if (_reReadMask == 0)
            _filePeriod = filePeriod;
        s->startOffset = fileEndOffset - filePeriod + 1;
        s->binWidth = filePeriod / nBins;
    }
    // A width below 1 can only come from truncation, for example a period of 60 with 100 bins.
    if (s->binWidth < 1) {
        PD_LOG(PROBLEM) << "Inventory bin width of " << s->binWidth << " seconds is out of range"
                        << std::endl;
        return nullptr;
    }
    s->filePeriod = filePeriod;
    s->fileEndOffset = fileEndOffset;

    // The static id table's variables.
    if (maxStaticIds >= 1) {
        reportMissing = true;
        // With a table, these five variables are required; inventory is required only with more
        // than one bin. Their shapes are then checked against maxStaticIds and totalIdLen.
        s->nStaticIds = getVarId(ncid, "nStaticIds");
        s->staticIds = getVarId(ncid, "staticIds");
        s->lastRecord = getVarId(ncid, "lastRecord");
        s->firstOverflow = getVarId(ncid, "firstOverflow");
        s->isOverflow = getVarId(ncid, "isOverflow");
        reportMissing = nBins > 1;
        s->inventory = getVarId(ncid, "inventory");
        if (s->nStaticIds < 0 || s->staticIds < 0 || s->lastRecord < 0 ||
            s->firstOverflow < 0 || s->isOverflow < 0 || (nBins > 1 && s->inventory < 0))
            return nullptr;
        if (!checkShape(io, s->nStaticIds, recordDim, NC_INT, {}) ||
            !checkShape(io, s->staticIds, recordDim, NC_CHAR, {maxStaticIds, totalIdLen}) ||
            !checkShape(io, s->lastRecord, recordDim, NC_INT, {maxStaticIds}) ||
            !checkShape(io, s->firstOverflow, recordDim, NC_INT, {}) ||
            !checkShape(io, s->isOverflow, recordDim, NC_INT, {-1}))
            return nullptr;
    }

    if (nTimes > 0) {
        // invTime is required with two or more time variables and optional with one. A type other
        // than double is checked as int, so any other type fails.
        reportMissing = nTimes >= 2;
        s->invTime = getVarId(ncid, "invTime");
        if (s->invTime < 0 && nTimes >= 2)
            return nullptr;
        if (s->invTime >= 0) {
            nc_type type = io.varType(s->invTime);
            if (!checkShape(io, s->invTime, recordDim, type == NC_DOUBLE ? NC_DOUBLE : NC_INT,
                            {-1}))
                return nullptr;
        }
    }

    reportMissing = false;
    s->logRewrites = getTextAttribute(ncid, "log_rewrites", text) >= 0 && text == "true";
    int maxOpen = 2;
    if (getIntAttribute(ncid, "max_open", maxOpen) < 0)
        maxOpen = 2;
    // The value is clamped to the range 1 to 30: 0 gives 1 and 50 gives 30. Missing gives 2.
    s->maxOpen = maxOpen < 1 ? 1 : maxOpen > 30 ? 30 : maxOpen;

    // Inventories.
    reportMissing = true;
    if (nBins > 1) {
        s->globalInventory = getVarId(ncid, "globalInventory");
        s->firstInBin = getVarId(ncid, "firstInBin");
        s->lastInBin = getVarId(ncid, "lastInBin");
        if (s->globalInventory < 0 || s->firstInBin < 0 || s->lastInBin < 0)
            return nullptr;
        NetcdfIo::VarInfo gi;
        bool inquired = io.varInfo(s->globalInventory, gi);
        // An int globalInventory is accepted only for up to 32 bins. A char one must be a vector
        // of at least nBins, and the per-id inventory then follows the same type.
        if (inquired && gi.type == NC_INT) {
            if (nBins > 32) {
                PD_LOG(PROBLEM) << "Inventory variables need to be chars when the "
                                << "number of bins is more than 32" << std::endl;
                return nullptr;
            }
            if (!checkShape(io, s->globalInventory, recordDim, NC_INT, {}))
                return nullptr;
        } else if (inquired && gi.type == NC_CHAR) {
            s->charInventories = true;
            if (!checkShape(io, s->globalInventory, recordDim, NC_CHAR, {nBins}))
                return nullptr;
        } else {
            PD_LOG(PROBLEM) << "Bad variable characteristics for variable "
                            << "globalInventory" << std::endl;
            return nullptr;
        }
        if (!checkShape(io, s->firstInBin, recordDim, NC_INT, {nBins}) ||
            !checkShape(io, s->lastInBin, recordDim, NC_INT, {nBins}))
            return nullptr;
        if (s->inventory >= 0) {
            bool ok = s->charInventories
                          ? checkShape(io, s->inventory, recordDim, NC_CHAR, {maxStaticIds, nBins})
                          : checkShape(io, s->inventory, recordDim, NC_INT, {maxStaticIds});
            if (!ok)
                return nullptr;
        }
    }

    // Counters are read before the data table; a failure here discards the build, so nothing is
    // cached.
    if (info && !readCounters(ncid, s.get(), info))
        return nullptr;

    // The table of data variables.
    std::vector<long> dimLengths(static_cast<size_t>(nDims > 0 ? nDims : 0));
    for (int d = 0; d < nDims; ++d)
        dimLengths[static_cast<size_t>(d)] = io.dimLength(d);
    // The table holds each variable whose first dimension is the record dimension, plus scalars,
    // except bookkeeping variables. An entry is the id, then the other dimension lengths (-999 for
    // the forecast dimension), then the type. So float [rec][3] gives {id, 3, type}, a record
    // vector gives {id, type}, and a scalar gives {id, 0, type}.
    for (int v = 0; v < nVars; ++v) {
        NetcdfIo::VarInfo vi;
        if (!io.varInfo(v, vi) || (vi.nDims > 0 && vi.dims[0] != recordDim) ||
            isBookkeepingName(vi.name))
            continue;
        SeqOf<int> entry(v);
        bool usable = true;
        for (int k = 1; k < vi.nDims && usable; ++k) {
            int d = vi.dims[k];
            // A dimension whose length cannot be read drops the whole variable from the table.
            usable = d >= 0 && d < nDims && dimLengths[static_cast<size_t>(d)] >= 0;
            if (usable)
                entry.append(d == s->forecastDim ? -999
                                                 : static_cast<int>(dimLengths[static_cast<size_t>(d)]));
        }
        if (!usable)
            continue;
        if (vi.nDims == 0)
            entry.append(0);
        entry.append(static_cast<int>(vi.type));
        s->variables.insert(vi.name, entry);
    }
    if (s->latitude >= 0 && s->longitude >= 0) {
        TextString latName = variableName(io, s->latitude);
        TextString lonName = variableName(io, s->longitude);
        // Positions stored under other names are also entered as "latitude" and "longitude", so
        // lookups by those names find them.
        if (latName != "latitude" || lonName != "longitude") {
            SeqOf<int> lat(s->latitude);
            lat.append(NC_FLOAT);
            SeqOf<int> lon(s->longitude);
            lon.append(NC_FLOAT);
            s->variables.insert("latitude", lat);
            s->variables.insert("longitude", lon);
        }
    }

    s->useCount = 0;
    return s.release();
}

// Stores the record count in info. Unless the reader derives bookkeeping itself, it also loads the
// global inventory and the static-table counters. A file without records gets zeroed counters, and
// a writable store's counters that run past the records are clamped and flagged stale.
// Out-of-range counters refuse the file.
bool NetcdfPointData::readCounters(int ncid, const PointFileStructure* s,
                                   PointNetcdfFileInfo* info)
{
    NetcdfIo io(ncid);
    long records = io.recordCount();
    if (records < 0 || records > INT_MAX) {
        PD_LOG(PROBLEM) << "unable to read record dimension" << std::endl;
        return false;
    }
    const int n = static_cast<int>(records);
    info->recordCount = n;
    // A reader makes the rest from the records when it reads the file.
    if (derivesBookkeeping())
        return true;
    if (info->readLevel < 1)
        info->readLevel = 1;

    // A file without records holds no station and no inventory, whatever its
    // template left in the counters.
    if (s->nInventoryBins > 1) {
        if (s->charInventories) {
            if (!info->charGlobalInventory)
                info->charGlobalInventory.reset(new char[static_cast<size_t>(s->nInventoryBins)]());
            if (n == 0) {
                memset(info->charGlobalInventory.get(), 0, static_cast<size_t>(s->nInventoryBins));
            } else if (!io.get(s->globalInventory, NcPos{0}, NcPos{s->nInventoryBins},
                               info->charGlobalInventory.get())) {
                PD_LOG(PROBLEM) << "unable to read global inventory" << std::endl;
                return false;
            }
        } else if (n == 0) {
            info->globalInventory = 0;
        } else if (!io.get1(s->globalInventory, NcPos{}, info->globalInventory)) {
            PD_LOG(PROBLEM) << "unable to read global inventory" << std::endl;
            return false;
        }
    }
    if (s->maxStaticIds > 0) {
        int nStaticIds = 0;
        int firstOverflow = -1;
        if (!io.get1(s->nStaticIds, NcPos{}, nStaticIds)) {
            PD_LOG(PROBLEM) << "unable to read nStaticIds" << std::endl;
            return false;
        }
        if (!io.get1(s->firstOverflow, NcPos{}, firstOverflow)) {
            PD_LOG(PROBLEM) << "unable to read firstOverflow" << std::endl;
            return false;
        }
        if (n == 0) {
            nStaticIds = 0;
            firstOverflow = -1;
        }
        // Counters past the records of a writable store's file were written
        // after the header the disk holds: mended from the records.
        const bool past = nStaticIds > n || (firstOverflow >= s->maxStaticIds && firstOverflow >= n);
        // Example: with 10 records and nStaticIds 12, a writable non-static store clamps it to 10
        // and clears firstOverflow. A read-only store falls through to the range check and refuses
        // the file.
        if (past && _writable && !_staticFile && nStaticIds >= 0 &&
            nStaticIds <= s->maxStaticIds) {
            if (!_remaking)
                logStaleBookkeeping(info, "counters of", "name", n,
                                    "nStaticIds of " + std::to_string(nStaticIds) +
                                        ", firstOverflow of " + std::to_string(firstOverflow) +
                                        ": ");
            info->bookkeepingStale = true;
            nStaticIds = std::min(nStaticIds, n);
            firstOverflow = -1;
        }
        if (nStaticIds < 0 || nStaticIds > s->maxStaticIds || nStaticIds > n) {
            PD_LOG(PROBLEM) << "nStaticIds of " << nStaticIds << " is out of range in "
                            << info->path << std::endl;
            return false;
        }
        // firstOverflow is out of range only when it is at least both maxStaticIds and the record
        // count. With maxStaticIds 100 and 50 records, 120 is refused but 80 passes.
        if (firstOverflow >= s->maxStaticIds && firstOverflow >= n) {
            PD_LOG(PROBLEM) << "firstOverflow of " << firstOverflow << " is out of range in "
                            << info->path << std::endl;
            return false;
        }
        info->nStaticIds = nStaticIds;
        info->firstOverflow = firstOverflow;
    }
    return true;
}
