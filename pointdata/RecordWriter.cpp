/*
 * Writes single values, text rows and profiles into the variables of an open netCDF file by name
 * and record. find resolves a name to its id, type, rank and second-dimension length once per file
 * and caches the result in _variables; units results are cached likewise in _units, and useFile
 * clears both caches when the file changes. Each put returns WRITTEN, returns SKIPPED for a
 * variable of unsuited type or rank, or returns FAILED after failed() stores the status and logs a
 * line built from one of the rule templates. Each writer clears ncerr just before its I/O and
 * passes it to failed as the status.
 */
#include "RecordWriter.h"

#include "LogStream.h"
#include "LogText.h"
#include "NetcdfIo.h"

#include <climits>
#include <cmath>
#include <vector>

// What a failure line may name.
struct RecordWriter::Line {
    // Each field feeds one placeholder of failed: %n name, %v varId, %r record, %t text, %c levels
    // and %l holds.
    const TextString* name = nullptr;
    int varId = -1;
    long record = 0;
    const TextString* text = nullptr;
    long levels = 0;
    long holds = 0;
};

namespace {

// The position [record, second, 0, ...] of a variable of that rank, and the
// count [1, n, 1, ...] of a row of n values along its second dimension;
// false for a rank the typed layer does not take.
bool rowPosition(int rank, long record, long second, long n, NcPos& start, NcPos& count)
{
    // A rank above MAX_RANK would not fit the position arrays of NcPos.
    if (rank < 1 || rank > NcPos::MAX_RANK)
        return false;
    start.rank = count.rank = rank;
    for (int i = 0; i < rank; ++i) {
        // For rank 3, record 5, second 2 and n 4, this gives start [5,2,0] and count [1,4,1]; for
        // rank 1, n is unused.
        start.v[i] = i == 0 ? record : i == 1 ? second : 0;
        count.v[i] = i == 1 ? n : 1;
    }
    return true;
}

bool isNumeric(nc_type type)
{
    // Any other type, such as NC_SHORT, makes number() return SKIPPED.
    return type == NC_INT || type == NC_FLOAT || type == NC_DOUBLE;
}

int clampedInt(float value)
{
    // NaN is the only value unequal to itself, and it maps to 0.
    if (value != value)
        return 0;
    // The value is clamped before the cast, because converting an out-of-range float to int is
    // undefined. 2147483647.0f rounds to 2^31, so 3e9 gives INT_MAX, while -2.5 truncates to -2.
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    if (value >= 2147483647.0f)
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

RecordWriter::RecordWriter(const Rules& rules) : _rules(rules) {}

void RecordWriter::useFile(int ncid, const TextString& path)
{
    // The same file under the same path keeps both caches.
    if (ncid == _ncid && path == _path)
        return;
    _ncid = ncid;
    _path = path;
    // Variable ids and units belong to one file, so both caches are dropped.
    _variables = Dict<TextString, Variable>();
    _units = Dict<TextString, std::pair<bool, TextString> >();
}

RecordWriter& RecordWriter::at(int ncid)
{
    // A different ncid also drops the path; the same ncid keeps everything.
    if (ncid != _ncid)
        useFile(ncid, TextString());
    return *this;
}

RecordWriter::Outcome RecordWriter::failed(const char* text, const Line& line, int status)
{
    // The status is stored even when text is null, which is how quiet failures are kept without a
    // log line.
    _status = status;
    if (!text)
        return FAILED;
    // A failed system call is NC_SYSERR, its cause noted by the layer.
    const std::string reason = status == NC_SYSERR  ? NetcdfIo::failureText(_ncid)
                               : status != NC_NOERR ? nc_strerror(status)
                                                    : "variable of another type or shape";
    std::string out;
    // Expands the template. Each %letter takes its field from line, %e takes the reason, an
    // unknown letter is copied together with its '%', and a '%' at the very end is copied as is.
    for (const char* c = text; *c; ++c) {
        if (*c != '%' || !c[1]) {
            out += *c;
            continue;
        }
        // The pre-increment moves past the letter, so the loop resumes after it.
        switch (*++c) {
        case 'n':
            if (line.name)
                out += LogText(*line.name).escaped();
            break;
        case 'v':
            out += std::to_string(line.varId);
            break;
        case 'r':
            out += std::to_string(line.record);
            break;
        case 't':
            // A text the bulletin gave.
            if (line.text)
                out += LogText(*line.text).escaped();
            break;
        case 'c':
            out += std::to_string(line.levels);
            break;
        case 'l':
            out += std::to_string(line.holds);
            break;
        case 'e':
            out += reason;
            break;
        default:
            out += '%';
            out += *c;
        }
    }
    QEV_LOG(LogStream::PROBLEM, _rules.source) << out << std::endl;
    return FAILED;
}

bool RecordWriter::find(const TextString& name, Variable& variable, long record, bool quiet)
{
    if (_variables.find(name, nullptr, &variable))
        return true;
    Variable found;
    int dims[NC_MAX_VAR_DIMS];
    // On a cache miss the variable is looked up in the file; quiet passes null text, so failed
    // only sets _status.
    int status = nc_inq_varid(_ncid, name.c_str(), &found.id);
    if (status == NC_NOERR)
        status = nc_inq_var(_ncid, found.id, nullptr, &found.type, &found.rank, dims, nullptr);
    if (status != NC_NOERR) {
        Line line;
        line.name = &name;
        line.record = record;
        failed(quiet ? nullptr : _rules.noVariable, line, status);
        return false;
    }
    // Only a variable of rank 2 or more gets a length, read from its second dimension.
    if (found.rank >= 2)
        found.length = NetcdfIo(_ncid).dimLength(dims[1]);
    // Only successful lookups are cached, so a missing name is looked up in the file again on
    // every call.
    _variables.insert(name, found);
    variable = found;
    return true;
}

int RecordWriter::varId(const TextString& name)
{
    Variable v;
    return find(name, v) ? v.id : -1;
}

bool RecordWriter::units(const TextString& name, TextString& units)
{
    std::pair<bool, TextString> known;
    // Failures are cached too (first false), so a missing variable or attribute is not looked up
    // again in this file; find runs quietly here.
    if (!_units.find(name, nullptr, &known)) {
        Variable v;
        known.first = find(name, v, 0, true) &&
                      NetcdfIo(_ncid).varTextAttribute(v.id, "units", known.second);
        _units.insert(name, known);
    }
    units = known.second;
    return known.first;
}

RecordWriter::Outcome RecordWriter::putNumber(const TextString& name, long record, double value,
                                              long index)
{
    return number(_rules.numberFailed, name, record, value, index);
}

RecordWriter::Outcome RecordWriter::putCount(const TextString& name, long record, int count)
{
    // A count takes the same double path as any number and is written at index 0.
    return number(_rules.countFailed, name, record, count, 0);
}

RecordWriter::Outcome RecordWriter::number(const char* failure, const TextString& name,
                                           long record, double value, long index)
{
    Variable v;
    if (!find(name, v, record))
        return FAILED;
    // SKIPPED leaves _status as it was and logs nothing.
    if (!isNumeric(v.type))
        return SKIPPED;
    NcPos at, count;
    ncerr = NC_NOERR;
    // A count of 1 addresses the single element [record, index, 0, ...].
    if (rowPosition(v.rank, record, index, 1, at, count) &&
        NetcdfIo(_ncid).put1Number(v.id, at, value)) {
        _status = NC_NOERR;
        return WRITTEN;
    }
    Line line;
    line.name = &name;
    line.varId = v.id;
    line.record = record;
    return failed(failure, line, ncerr);
}

RecordWriter::Outcome RecordWriter::putText(const TextString& name, long record,
                                            const TextString& text)
{
    Variable v;
    if (!find(name, v, record))
        return FAILED;
    // Text goes only into a char variable; rank 1 holds one character per record and is taken only
    // when firstCharacterAlone is set.
    if (v.type != NC_CHAR || v.rank < 1 || (v.rank == 1 && !_rules.firstCharacterAlone))
        return SKIPPED;
    Line line;
    line.name = &name;
    line.varId = v.id;
    line.record = record;
    line.text = &text;
    const NetcdfIo io(_ncid);
    ncerr = NC_NOERR;
    bool ok = false;
    if (v.rank == 1) {
        // Empty text writes a NUL.
        ok = io.put1(v.id, NcPos{record}, text.length() > 0 ? text[0] : '\0');
    } else {
        // An unknown width fails with NC_EBADDIM.
        if (v.length <= 0)
            return failed(_rules.textWidthUnread, line, NC_EBADDIM);
        // Longer text is refused unless cutLongText is set, in which case the copy loop keeps its
        // first v.length characters. The row is padded with NULs, so width 8 and "ABC" give ABC
        // followed by five NULs.
        if (text.length() > v.length && !_rules.cutLongText)
            return failed(_rules.textRefused, line, NC_EEDGE);
        std::vector<char> row(static_cast<size_t>(v.length), '\0');
        for (long k = 0; k < v.length && k < text.length(); ++k)
            row[static_cast<size_t>(k)] = text[static_cast<int>(k)];
        NcPos start, count;
        ok = rowPosition(v.rank, record, 0, v.length, start, count) &&
             io.put(v.id, start, count, row.data());
    }
    if (!ok)
        return failed(_rules.textFailed, line, ncerr);
    _status = NC_NOERR;
    return WRITTEN;
}

RecordWriter::Outcome RecordWriter::putProfile(const TextString& name, long record,
                                               const float* values, long n)
{
    Variable v;
    if (!find(name, v, record))
        return FAILED;
    Line line;
    line.name = &name;
    line.varId = v.id;
    line.record = record;
    line.levels = n;
    line.holds = v.length;
    // A rank below 2 reports NC_NOERR, so the %e reason reads as a variable of another type or
    // shape.
    if (v.rank < 2 || v.length < 0)
        return failed(_rules.profileFailed, line, v.rank < 2 ? NC_NOERR : NC_EBADDIM);
    // Too many levels log profileCut, and then the first v.length values are still written; n 50
    // with length 40 writes 40 values.
    if (n > v.length) {
        failed(_rules.profileCut, line, NC_EEDGE);
        n = v.length;
    }
    const NetcdfIo io(_ncid);
    NcPos start, count;
    bool ok = false;
    ncerr = NC_NOERR;
    // An n of 0, or a type other than float, double or int, leaves ok false and ends in
    // profileFailed.
    if (n > 0 && rowPosition(v.rank, record, 0, n, start, count)) {
        switch (v.type) {
        case NC_FLOAT:
            ok = io.put(v.id, start, count, values);
            break;
        case NC_DOUBLE: {
            // A double variable gets a widened copy and an int variable gets clamped values, while
            // a float variable takes the caller's array directly.
            const std::vector<double> wide(values, values + n);
            ok = io.put(v.id, start, count, wide.data());
            break;
        }
        case NC_INT: {
            std::vector<int> whole(static_cast<size_t>(n));
            for (long j = 0; j < n; ++j)
                whole[static_cast<size_t>(j)] = clampedInt(values[j]);
            ok = io.put(v.id, start, count, whole.data());
            break;
        }
        default:
            break;
        }
    }
    if (!ok)
        return failed(_rules.profileFailed, line, ncerr);
    _status = NC_NOERR;
    return WRITTEN;
}
