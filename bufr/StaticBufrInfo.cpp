/*
 * Loads BUFR tables B and D, the replicated descriptors, the table versions and the local centres
 * from files under $QEV_HOME/data into one store, and answers look-ups for a message's origin.
 * loadTables first reads all five files whole with LineFile, then passes each, in a fixed order,
 * to its parser. Where a load stops is kept in _unreadError, _unreadPath and _unreadStamp, and
 * _generation moves on every change. Table B lines fill both the TableBEntry records and a working
 * [scale, reference, width] copy, which getTableBCoding reads. elementFor and sequenceFor use
 * sourceFor to choose between the loaded tables, BufrTableVersions and a refusal.
 */
#include "StaticBufrInfo.h"

#include "LineFile.h"
#include "LogStream.h"
#include "LogText.h"
#include "environmentNotes.h"
#include "StringTokenizer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The '|'-separated fields of a line; runs of '|' are one separator, so no
// field is empty.  The line's newline stays part of its last field.
SeqOf<TextString> splitFields(const TextString& line)
{
    SeqOf<TextString> fields;
    StringTokenizer tokenizer(line, "|", false);
    // The first empty token ends the list: "301001|1001|\n" gives "301001", "1001" and "\n".
    for (TextString field = tokenizer.nextToken(); field.length() > 0;
         field = tokenizer.nextToken())
        fields.append(field);
    return fields;
}

long toLong(const TextString& text)
{
    // Base 10, skipping leading blanks and stopping at the first non-digit: "12\n" gives 12, and a
    // field without digits gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}

int toInt(const TextString& text)
{
    return static_cast<int>(toLong(text));
}

TextString withoutNewline(const TextString& line)
{
    int n = line.length();
    // Drops only one final '\n', so log lines show the text without its line end.
    return n > 0 && line[n - 1] == '\n' ? line.subString(0, n - 1) : line;
}

bool opened(const LineFile& file, const char* table, const TextString& path)
{
    if (file.isRead())
        return true;
    QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
        << "Unable to open " << table << " file " << LogText(path)
        << StaticBufrInfo::homeUnsetNote() << std::endl;
    return false;
}

} // namespace

const char* const StaticBufrInfo::tableFiles[5] = {"bufrTableB", "bufrTableD", "replDescTbl",
                                                   "bufrTableVersions", "bufrLocalCentres"};

StaticBufrInfo* StaticBufrInfo::instance()
{
    static StaticBufrInfo store;
    return &store;
}

// Only centre 7 uses the local entries until a local-centres file is taken.
StaticBufrInfo::StaticBufrInfo() : _generation(0), _localCentres{7} {}

StaticBufrInfo::~StaticBufrInfo() {}

bool StaticBufrInfo::corrupted(const TextString& path, const TextString& what)
{
    QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
        << "Line corrupted in " << LogText(path) << "[" << LogText(withoutNewline(what)) << "]"
        << std::endl;
    // Always false, so a loader can end its load with return corrupted(...).
    return false;
}

bool StaticBufrInfo::loadTables()
{
    // Moved at the start, so even a load that takes nothing marks what was derived as stale.
    ++_generation;
    // The paths are rebuilt on each load, so a QEV_HOME changed since the last load takes effect.
    _tableBPath = homePath("/data/bufrTableB");
    _tableDPath = homePath("/data/bufrTableD");
    _replDescPath = homePath("/data/replDescTbl");
    _versionsPath = homePath("/data/bufrTableVersions");
    _localCentresPath = homePath("/data/bufrLocalCentres");
    // A load after one that failed starts from empty tables: nothing of a
    // file that was taken in part stays beside its new content.
    const int lastError = _unreadError;
    const TextString lastPath = _unreadPath;
    if (lastError != 0) {
        _tableB = Dict<int, TableBEntry>();
        _tableBInfo = Dict<int, SeqOf<int> >();
        _charElements = Dict<long, long>();
        _tableD = Dict<int, SeqOf<int> >();
        // _versions and _localCentres are not emptied here; the centre set changes only when its
        // file parses to its end.
        _replDescSet = Set<long>();
    }
    // Every file is read whole before any is taken: one that cannot be read
    // whole or was caught while it was written leaves the tables as they
    // were (empty before the first load), never in part.  Then each is
    // taken in turn: one that is not there, or a line that cannot be
    // parsed, stops the load there.  A later load reads them all again.
    const TextString* const paths[5] = {&_tableBPath, &_tableDPath, &_replDescPath,
                                        &_versionsPath, &_localCentresPath};
    // Holds all five LineFiles until loadTables returns on any path, so the second loop parses
    // files that were already read whole.
    std::vector<std::unique_ptr<LineFile> > files;
    // The load stops at file i, for its error: said once while the same
    // file fails for the same reason.
    const auto stop = [&](int i) {
        const LineFile& file = *files[i];
        const TextString& path = *paths[i];
        static const char* const names[5] = {"table B", "table D", "replicated descriptor table",
                                             "table versions", "local centres"};
        // Logs only when the error or the path differs from the last failure: the same missing
        // file on two loads in a row logs once.
        if (file.error() != lastError || !(path == lastPath)) {
            // A file that exists but could not be read whole gets the reason line; one that is not
            // there gets the "Unable to open" line from opened.
            if (file.unreadable())
                QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
                    << "Unable to read " << LogText(path) << " whole ("
                    << WholeFile::reason(file.error()) << "): no BUFR table is loaded until it "
                    << "can be" << std::endl;
            else
                opened(file, names[i], path);
        }
        // Recorded for unreadable(), unreadablePath() and changedSinceLoad.
        _unreadError = file.error();
        _unreadPath = path;
        _unreadStamp = file.stamp();
        return false;
    };
    // Only an unreadable file stops this pass; a file that is not there passes, so the second pass
    // takes the files before it and then stops at it.
    for (int i = 0; i < 5; ++i) {
        files.emplace_back(new LineFile(*paths[i]));
        if (files.back()->unreadable())
            return stop(i);
    }
    for (int i = 0; i < 5; ++i) {
        if (!files[i]->isRead())
            return stop(i);
        // A line that cannot be parsed: the file is read again once it
        // changed.
        _unreadError = WholeFile::NOT_PARSED;
        _unreadPath = *paths[i];
        _unreadStamp = files[i]->stamp();
        // The order of i matches paths and names: B, D, replicated descriptors, versions, local
        // centres.
        const bool loaded = i == 0   ? loadTableB(*files[0])
                            : i == 1 ? loadTableD(*files[1])
                            : i == 2 ? loadReplicatedDescriptors(*files[2])
                            : i == 3 ? _versions.load(*files[3], _versionsPath)
                                     : loadLocalCentres(*files[4]);
        // What earlier files stored stays; the next load starts from empty tables because
        // _unreadError is now nonzero.
        if (!loaded)
            return false;
    }
    _unreadError = 0;
    _unreadPath = TextString();
    return true;
}

bool StaticBufrInfo::changedSinceLoad() const
{
    // True unless WholeFile::stillUnparsed finds that the recorded reason, path and stamp still
    // hold.
    return !WholeFile::stillUnparsed(_unreadError, _unreadPath, _unreadStamp);
}

// descriptor|description|units|scale|reference|width, one element a line.
// A line of further whole groups of six stores its last group.  A line whose
// scale, reference or width the decoding arithmetic cannot hold
// (TableBEntry::codingFault) is left out, logged.
bool StaticBufrInfo::loadTableB(LineFile& file)
{
    if (!opened(file, "table B", _tableBPath))
        return false;
    TextString line;
    while (file.readLine(line, true)) {
        const SeqOf<TextString> fields = splitFields(line);
        int n = fields.length();
        // The line keeps its newline, which ends the width field and is ignored by strtol; 6 or 12
        // fields pass, 7 fail.
        if (n < 6 || n % 6 != 0)
            return corrupted(_tableBPath, line);
        // f points at the last group of six: with 12 fields it points at fields 6 to 11.
        const TextString* f = fields.elements() + (n - 6);
        int descriptor = toInt(f[0]);
        TextString description = f[1];
        TextString units = f[2];
        description.stripTrailingBlanks();
        units.stripTrailingBlanks();
        const long scale = toLong(f[3]);
        const long reference = toLong(f[4]);
        const long width = toLong(f[5]);
        // A non-empty message rejects only this element; the rest of the file is still read.
        const std::string fault = TableBEntry::codingFault(scale, reference, width);
        if (!fault.empty()) {
            QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
                << "Table B line [" << LogText(withoutNewline(line)) << "] of "
                << LogText(_tableBPath) << ": " << fault << "; the element is not loaded"
                << std::endl;
            continue;
        }

        SeqOf<int> info;
        info.append(static_cast<int>(scale));
        info.append(static_cast<int>(reference));
        info.append(static_cast<int>(width));
        // The working copy is stored before the entry itself, even when storeTableB then fails.
        _tableBInfo.insert(descriptor, info);
        // Units beginning with "CCITT IA5" mark a character element, and its width is recorded as
        // well.
        if (std::strncmp(units.c_str(), "CCITT IA5", 9) == 0)
            _charElements.insert(descriptor, width);
        if (!storeTableB(descriptor, description, units, static_cast<int>(scale),
                         static_cast<int>(reference), static_cast<int>(width))) {
            QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
                << "Unable to create table B dictionary " << LogText(_tableBPath) << std::endl;
            return false;
        }
    }
    return true;
}

// sequence|element|...|element| -- the list ends at the first field that
// converts to 0 (the newline after the final '|').
bool StaticBufrInfo::loadTableD(LineFile& file)
{
    if (!opened(file, "table D", _tableDPath))
        return false;
    TextString line;
    while (file.readLine(line, true)) {
        const SeqOf<TextString> fields = splitFields(line);
        // A line needs a sequence and at least one more field; the log shows the first field when
        // there is one.
        if (fields.length() < 2)
            return corrupted(_tableDPath, fields.length() > 0 ? fields[0] : line);
        SeqOf<int> elements;
        int k = 1;
        // "301001|1001|1002|\n" gives fields "301001", "1001", "1002" and "\n"; 1001 and 1002 are
        // kept, and "\n" converts to 0 at k = 3.
        for (; k < fields.length(); ++k) {
            int d = toInt(fields[k]);
            if (d == 0)
                break;
            elements.append(d);
        }
        // No field converted to 0, so the line lacked its closing '|': "301001|1001\n" gives
        // "1001\n", which reads as 1001, and k reaches 2.
        if (k == fields.length())
            return corrupted(_tableDPath, fields[0]);
        _tableD.insert(toInt(fields[0]), elements);
    }
    return true;
}

// One descriptor a line, read in pieces of at most five characters (the
// entries are at most five digits long; the piece holding only the line's
// newline enters 0).
bool StaticBufrInfo::loadReplicatedDescriptors(LineFile& file)
{
    if (!opened(file, "replicated descriptor table", _replDescPath))
        return false;
    char piece[6];
    // Reads the stream directly, not through readLine: "31001\n" arrives as "31001" and then "\n",
    // and the second piece inserts 0.
    while (std::fgets(piece, sizeof piece, file.handle())) {
        const SeqOf<TextString> fields = splitFields(TextString(piece));
        // Only a piece made up entirely of '|' characters gives no field.
        if (fields.length() == 0)
            return corrupted(_replDescPath, TextString(piece));
        _replDescSet.insert(std::strtol(fields[0].c_str(), nullptr, 10));
    }
    return true;
}

// One centre number a line; "//" begins a comment line.  The list replaces
// the one before only when the whole file was read.
bool StaticBufrInfo::loadLocalCentres(LineFile& file)
{
    if (!opened(file, "local centres", _localCentresPath))
        return false;
    std::set<int> centres;
    TextString line;
    // Read without the newline, so the line end does not trip strtol's end check.
    while (file.readLine(line, false)) {
        TextString text = line;
        text.stripLeadingBlanks();
        text.stripTrailingBlanks();
        // Blank lines, and lines that begin with "//" once leading blanks are stripped, are
        // skipped.
        if (text.length() == 0 || std::strncmp(text.c_str(), "//", 2) == 0)
            continue;
        char* end = nullptr;
        long centre = std::strtol(text.c_str(), &end, 10);
        // The whole text must be the number, from 0 to 65535: "98" passes, "98x" leaves end on
        // 'x', and "+7" fails the first-digit test.
        if (*end != '\0' || centre < 0 || centre > 65535 ||
            !std::isdigit(static_cast<unsigned char>(text[0])))
            return corrupted(_localCentresPath, line);
        centres.insert(static_cast<int>(centre));
    }
    // Assigned only after the last line, so a corrupted line leaves the set as it was.
    _localCentres = centres;
    ++_generation;
    return true;
}

bool StaticBufrInfo::storeTableB(int descriptor, const TextString& description,
                                 const TextString& units, int scale, int reference, int width)
{
    // Every setter succeeds; the checks stay for the day one does not.
    auto fail = [](const char* what, const auto& value) {
        QEV_LOG(LogStream::PROBLEM, "StaticBufrInfo")
            << what << value << "] into Table B Dictionary." << std::endl;
        return false;
    };
    TableBEntry entry;
    if (!entry.setDescriptor(descriptor))
        return fail("Unable to store descriptor [", descriptor);
    if (!entry.setDescription(description))
        return fail("Unable to store description [", description);
    if (!entry.setUnits(units))
        return fail("Unable to store units [", units);
    if (!entry.setScale(scale))
        return fail("Unable to store exponent [", scale);
    if (!entry.setReference(reference))
        return fail("Unable to store increment [", reference);
    if (!entry.setWidth(width))
        return fail("Unable to store bits [", width);
    _tableB.insert(descriptor, entry);
    ++_generation;
    return true;
}

bool StaticBufrInfo::getTableBInfo(int descriptor, SeqOf<int>& info) const
{
    return _tableBInfo.find(descriptor, nullptr, &info);
}

bool StaticBufrInfo::getTableBCoding(int descriptor, int& scale, int& reference,
                                     int& width) const
{
    SeqOf<int> info;
    // setTableBInfo can store a sequence of any length, so fewer than three numbers reads as no
    // coding.
    if (!getTableBInfo(descriptor, info) || info.length() < 3)
        return false;
    const SeqOf<int>& coding = info;
    scale = coding[0];
    reference = coding[1];
    width = coding[2];
    return true;
}

void StaticBufrInfo::setTableBInfo(int descriptor, const SeqOf<int>& info)
{
    _tableBInfo.insert(descriptor, info);
    // Changing the working copy moves _generation, as a load does.
    ++_generation;
}

bool StaticBufrInfo::getTableD(int descriptor, SeqOf<int>& elements) const
{
    return _tableD.find(descriptor, nullptr, &elements);
}

bool StaticBufrInfo::getTableBEntry(int descriptor, TableBEntry& entry) const
{
    return _tableB.find(descriptor, nullptr, &entry);
}

bool StaticBufrInfo::isCharacterElement(int descriptor, long& widthBits) const
{
    return _charElements.find(descriptor, nullptr, &widthBits);
}

bool StaticBufrInfo::isReplicatedDescriptor(int descriptor) const
{
    return _replDescSet.find(descriptor);
}

bool StaticBufrInfo::isLocalDescriptor(int descriptor)
{
    // % 100 drops F: 48001 (X 48) and 12192 (Y 192) are local, while 312001 (X 12, Y 1) is not.
    return (descriptor / 1000) % 100 >= 48 || descriptor % 1000 >= 192;
}

bool StaticBufrInfo::isCodeOrFlagTable(const TextString& units)
{
    const std::string kind = BufrTableVersions::unitsKind(units);
    return kind == "CODE TABLE" || kind == "FLAG TABLE";
}

bool StaticBufrInfo::usesLocalEntries(int centre) const
{
    return _localCentres.count(centre) > 0;
}

std::string StaticBufrInfo::notLocalTo(int descriptor, int centre) const
{
    return "Descriptor " + std::to_string(descriptor) + " is local to its originating centre " +
           std::to_string(centre) + ", whose local table is not loaded.";
}

int StaticBufrInfo::tablesKey(const Origin& origin) const
{
    // Versions after the newest loaded read every descriptor as it does.
    int version = origin.masterTableVersion < 0 ? _versions.base() : origin.masterTableVersion;
    // A version past the last one loaded is clamped, so versions 40 and 35 give the same key when
    // 35 is the last.
    if (_versions.loaded() && version > _versions.last())
        version = _versions.last();
    // Centre -1 counts as using the local entries, as it does in sourceFor.
    const bool local = origin.centre < 0 || usesLocalEntries(origin.centre);
    // Twice the shifted version, plus one bit for the local entries: version 13 with local entries
    // gives (13 + 2) * 2 + 1 = 31.
    return (version + 2) * 2 + (local ? 1 : 0);
}

bool StaticBufrInfo::baseCoding(int descriptor, ElementCoding& coding) const
{
    // The three numbers come from the working copy; the TableBEntry supplies only the units, for
    // codeOrFlag.
    if (!getTableBCoding(descriptor, coding.scale, coding.reference, coding.width))
        return false;
    long widthBits = 0;
    coding.character = isCharacterElement(descriptor, widthBits);
    TableBEntry entry;
    coding.codeOrFlag = getTableBEntry(descriptor, entry) && isCodeOrFlagTable(entry.getUnits());
    return true;
}

StaticBufrInfo::Source StaticBufrInfo::sourceFor(int descriptor, const Origin& origin,
                                                  std::string& why) const
{
    why.clear();
    // For local descriptors, only the centre decides; the master table version plays no part.
    if (isLocalDescriptor(descriptor)) {
        if (origin.centre < 0 || usesLocalEntries(origin.centre))
            return LOADED;
        why = notLocalTo(descriptor, origin.centre);
        return REFUSED;
    }
    const int version = origin.masterTableVersion;
    // A non-local descriptor goes to the versions only when a version is given and it is not the
    // base one; the centre plays no part.
    return version < 0 || version == _versions.base() ? LOADED : VERSIONS;
}

StaticBufrInfo::Lookup StaticBufrInfo::lookupOf(BufrTableVersions::Answer answer)
{
    // UNKNOWN maps to NOT_KNOWN, and every other answer maps to NOT_DEFINED.
    return answer == BufrTableVersions::UNKNOWN ? NOT_KNOWN : NOT_DEFINED;
}

StaticBufrInfo::Lookup StaticBufrInfo::elementFor(int descriptor, const Origin& origin,
                                                  ElementCoding& coding, std::string& why) const
{
    const Source source = sourceFor(descriptor, origin, why);
    if (source == REFUSED)
        return NOT_DEFINED;
    if (source == VERSIONS) {
        TableBEntry entry;
        const bool known = getTableBEntry(descriptor, entry);
        // Built even when the entry is missing, but passed only when known; otherwise the versions
        // get null.
        const BufrTableVersions::Element base{entry.getUnits(), entry.getScale(),
                                              entry.getReference(), entry.getWidth()};
        const BufrTableVersions::Element* own = nullptr;
        const BufrTableVersions::Answer answer = _versions.element(
            descriptor, origin.masterTableVersion, known ? &base : nullptr, own, why);
        // The version's own entry replaces the working copy entirely, and character is taken from
        // its units kind, not from _charElements.
        if (answer == BufrTableVersions::OWN) {
            coding.scale = own->scale;
            coding.reference = own->reference;
            coding.width = own->width;
            coding.character = BufrTableVersions::unitsKind(own->units) == "CCITT IA5";
            coding.codeOrFlag = isCodeOrFlagTable(own->units);
            return DEFINED;
        }
        // BASE falls through to the loaded tables, as LOADED does.
        if (answer != BufrTableVersions::BASE)
            return lookupOf(answer);
    }
    return baseCoding(descriptor, coding) ? DEFINED : NOT_DEFINED;
}

StaticBufrInfo::Lookup StaticBufrInfo::sequenceFor(int descriptor, const Origin& origin,
                                                   SeqOf<int>& elements, std::string& why) const
{
    const Source source = sourceFor(descriptor, origin, why);
    if (source == REFUSED)
        return NOT_DEFINED;
    if (source == VERSIONS) {
        SeqOf<int> base;
        const bool known = getTableD(descriptor, base);
        const SeqOf<int>* own = nullptr;
        const BufrTableVersions::Answer answer = _versions.sequence(
            descriptor, origin.masterTableVersion, known ? &base : nullptr, own, why);
        if (answer == BufrTableVersions::OWN) {
            elements = *own;
            return DEFINED;
        }
        if (answer != BufrTableVersions::BASE)
            return lookupOf(answer);
    }
    return getTableD(descriptor, elements) ? DEFINED : NOT_DEFINED;
}

TextString StaticBufrInfo::homePath(const TextString& file)
{
    // An unset QEV_HOME gives paths from the root, such as "/data/bufrTableB".
    const char* home = std::getenv("QEV_HOME");
    return TextString(home ? home : "") + file;
}

std::string StaticBufrInfo::homeUnsetNote()
{
    return unsetNote("QEV_HOME");
}

void StaticBufrInfo::makeDataPaths(const TextString& dir1, const TextString& dir2,
                                   TextString& path1, TextString& path2)
{
    const char* data = std::getenv("QEV_DATA");
    // As with homePath, an unset QEV_DATA counts as "", leaving dir1 and dir2 unchanged.
    TextString root(data ? data : "");
    path1 = root + dir1;
    path2 = root + dir2;
}
