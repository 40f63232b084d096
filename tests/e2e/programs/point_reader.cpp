// A reader of point-data directories beside a decoder that writes them, as
// a display or a user's script reads them; the tests start it as a child.
//
//     point_reader files|store STOP_FILE POINT_ROOT DIR...
//
// files: opens every data file of each directory (below POINT_ROOT) again
// and again with the netCDF library, reads its record count and the key
// and value variables of every record it counts, and names every half
// record.  It also holds the first data file of each directory open (with
// netCDF and a descriptor of its own), locked by flock and by fcntl and
// mapped, until it stops, as other readers do.
//
// store: keeps one read-only NetcdfPointData per directory for its whole
// life (check interval CHECK_SECONDS) and asks each, again and again, for
// the handles of every time and the records of each handle, reads the
// records' variables through the handles' netCDF ids, names every half
// record, and names a failed query and a store that shows fewer records
// than it showed before (a file left out of its view).
//
// A record is half written when one of its key variables is given and one
// of its value variables, or another of its key variables, is not (a
// record whose keys are all unwritten is an empty slot).  A numeric value
// is not given when it holds its fill value or 0 (a file written without
// fill holds zeros); the values read are ones the sample bulletins give for
// every record, never 0.  A key is not given when it holds its fill value
// (a position may be 0).
//
// Once STOP_FILE exists, files makes one more pass (its "FINAL" line
// counts what it read there), and store queries until every store shows
// the records its files count (read directly) or DEADLINE_SECONDS after
// the stop has passed.  The last line is "DONE ..."; the exit code is 0
// when nothing was named.
#include "AbsTime.h"
#include "NetcdfPointData.h"
#include "PointRecordSet.h"
#include "SeqOfPtr.h"
#include "TimeRange.h"

#include <netcdf.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const int CHECK_SECONDS = 2;
const int DEADLINE_SECONDS = CHECK_SECONDS + 13;
// Half records and failures named one by one; the others are counted.
const long NAMED = 20;

// The variables of a store's records: keys, and values every sample
// record gives.  Only the first element of a (record, level) variable is
// read.
struct Variables {
    const char* dir; // the directory's first component
    std::vector<std::string> keys, values;
};
const Variables VARIABLES[] = {
    {"acars", {"tailNumber", "timeObs"}, {"timeObs", "latitude", "temperature", "windSpeed"}},
    {"CSW", {"latitude", "longitude", "validTime"}, {"validTime", "windDir", "windSpd"}},
    {"QuikScat", {"latitude", "longitude", "validTime"}, {"validTime", "windDir", "windSpd"}},
    {"prof", {"stationId", "timeObs"}, {"timeObs", "latitude", "numLevels", "heights"}},
    {"CAP", {"stationId", "timeObs"}, {"timeObs", "latitude", "numLevels", "heights"}},
    {"model",
     {"stationId", "refTime", "validTime"},
     {"validTime", "latitude", "numProfLvls", "pressure"}},
};

const Variables* variablesOf(const std::string& dir)
{
    for (const Variables& v : VARIABLES)
        if (dir.compare(0, dir.find('/'), v.dir) == 0)
            return &v;
    return nullptr;
}

long halfRecords = 0, failures = 0;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::putchar('\n');
    std::fflush(stdout);
}

void failure(const std::string& what)
{
    if (++failures <= NAMED)
        say("FAILED %s", what.c_str());
}

// Whether the first element of each record first .. first + count - 1 of
// a variable is given (zero: whether a 0 is); false when it cannot be read
// (why says so).
bool given(int ncid, const std::string& name, size_t first, size_t count, std::vector<char>& out,
           std::string& why, bool zero = false)
{
    int var = -1, ndims = 0;
    nc_type type = NC_NAT;
    int status = nc_inq_varid(ncid, name.c_str(), &var);
    if (status == NC_NOERR)
        status = nc_inq_var(ncid, var, nullptr, &type, &ndims, nullptr, nullptr);
    size_t start[NC_MAX_VAR_DIMS] = {first}, counts[NC_MAX_VAR_DIMS] = {count};
    for (int d = 1; d < ndims; ++d)
        counts[d] = 1;
    out.assign(count, 0);
    if (status == NC_NOERR && type == NC_CHAR) {
        std::vector<char> text(count);
        status = nc_get_vara_text(ncid, var, start, counts, text.data());
        for (size_t r = 0; r < count; ++r)
            out[r] = text[r] != '\0';
    } else if (status == NC_NOERR) {
        std::vector<double> values(count);
        double fill = NC_FILL_DOUBLE;
        if (nc_get_att_double(ncid, var, "_FillValue", &fill) != NC_NOERR)
            fill = type == NC_FLOAT   ? NC_FILL_FLOAT
                   : type == NC_INT   ? NC_FILL_INT
                   : type == NC_SHORT ? NC_FILL_SHORT
                   : type == NC_BYTE  ? NC_FILL_BYTE
                                      : NC_FILL_DOUBLE;
        status = nc_get_vara_double(ncid, var, start, counts, values.data());
        for (size_t r = 0; r < count; ++r)
            out[r] = values[r] != fill && (zero || values[r] != 0);
    }
    if (status != NC_NOERR)
        why = name + ": " + nc_strerror(status);
    return status == NC_NOERR;
}

// Names the half records among records first .. first + count - 1 of an
// open file; times (one per record, or null) are the reader's own times
// of them, 0 for none.  Returns the records that hold a key, or -1 when a
// variable could not be read (named as a failure).
long checkRecords(int ncid, const std::string& dir, const std::string& file, size_t first,
                  size_t count, const long* times = nullptr)
{
    const Variables* v = variablesOf(dir);
    if (!v || count == 0)
        return 0;
    std::vector<char> keyed(count, 0), flags;
    std::vector<std::string> missing(count), keyMissing(count);
    std::string why;
    for (const std::string& name : v->keys) {
        if (!given(ncid, name, first, count, flags, why, true)) {
            failure("reading " + file + ": " + why);
            return -1;
        }
        for (size_t r = 0; r < count; ++r) {
            keyed[r] |= flags[r];
            if (!flags[r] && keyMissing[r].empty())
                keyMissing[r] = name;
        }
    }
    for (const std::string& name : v->values) {
        if (!given(ncid, name, first, count, flags, why)) {
            failure("reading " + file + ": " + why);
            return -1;
        }
        for (size_t r = 0; r < count; ++r)
            if (!flags[r] && missing[r].empty())
                missing[r] = name;
    }
    long keyedRecords = 0;
    for (size_t r = 0; r < count; ++r) {
        keyedRecords += keyed[r];
        if (keyed[r] && times && times[r] == 0 && missing[r].empty())
            missing[r] = "the record's time in the record set";
        if (keyed[r] && !keyMissing[r].empty())
            missing[r] = "its key " + keyMissing[r];
        if (keyed[r] && !missing[r].empty() && ++halfRecords <= NAMED)
            say("HALF %s record %zu: %s is not given", file.c_str(), first + r, missing[r].c_str());
    }
    return keyedRecords;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The data files of a directory (their names a time stamp), sorted.
std::vector<std::string> dataFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() == 13 && name[8] == '_' &&
                name.find_first_not_of("0123456789_") == std::string::npos)
                files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

long recordCount(int ncid)
{
    int dim = -1;
    size_t records = 0;
    if (nc_inq_unlimdim(ncid, &dim) != NC_NOERR || nc_inq_dimlen(ncid, dim, &records) != NC_NOERR)
        return -1;
    return static_cast<long>(records);
}

// The records the data files of a directory count, read directly.
long countedRecords(const std::string& dir)
{
    long total = 0;
    for (const std::string& path : dataFiles(dir)) {
        int ncid = -1;
        if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR)
            continue;
        total += std::max(0L, recordCount(ncid));
        nc_close(ncid);
    }
    return total;
}

// A data file held by another reader: open in netCDF and by a descriptor,
// flocked, fcntl-locked and mapped.
struct Held {
    int ncid = -1, fd = -1;
    void* map = MAP_FAILED;
    size_t length = 0;

    bool hold(const std::string& path)
    {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0 ||
            nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR ||
            flock(fd, LOCK_SH | LOCK_NB) != 0 || fcntl(fd, F_SETLK, &lock) != 0)
            return false;
        length = static_cast<size_t>(st.st_size);
        map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        return map != MAP_FAILED;
    }
    ~Held()
    {
        if (map != MAP_FAILED)
            munmap(map, length);
        if (ncid >= 0)
            nc_close(ncid);
        if (fd >= 0)
            close(fd);
    }
};

int readFiles(const std::string& stop, const std::string& root,
              const std::vector<std::string>& dirs)
{
    std::map<std::string, std::unique_ptr<Held>> held;
    long looks = 0, records = 0, halfBefore = 0;
    say("READY");
    for (bool last = false; !last; ++looks) {
        last = exists(stop);
        halfBefore = halfRecords;
        records = 0;
        for (const std::string& dir : dirs)
            for (const std::string& path : dataFiles(root + "/" + dir)) {
                if (!held.count(dir)) {
                    std::unique_ptr<Held> h(new Held);
                    if (h->hold(path)) {
                        say("HOLDING %s", path.c_str());
                        held[dir] = std::move(h);
                    }
                }
                int ncid = -1;
                if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
                    say("UNREADABLE %s", path.c_str());
                    continue;
                }
                const long n = recordCount(ncid);
                if (n > 0)
                    records += std::max(0L, checkRecords(ncid, dir, path, 0, size_t(n)));
                nc_close(ncid);
            }
    }
    say("FINAL records=%ld half=%ld", records, halfRecords - halfBefore);
    say("DONE looks=%ld half=%ld failures=%ld", looks, halfRecords, failures);
    return halfRecords == 0 && failures == 0 ? 0 : 1;
}

// One query of a store as a display makes it: the handles of every time,
// each handle's records, their variables read through the handle.  The
// records the store shows, or -1 when the query failed.
long query(NetcdfPointData* store, const std::string& dir, const TimeRange& range)
{
    SeqOfPtr<int*> handles;
    if (!store->getHandlesForTimeRange(range, handles))
        return -1;
    long shown = 0;
    for (int i = 0; i < handles.length(); ++i) {
        PointRecordSet* set = store->selectTimeRange(range, handles[i], nullptr);
        if (!set)
            continue;
        const std::string file =
            dir + "/" + store->getFileTimeStamp(handles[i]).c_str() + " (through the store)";
        for (int s = 0, at = 0; s < set->handles.length(); at += set->counts[s], ++s) {
            const int count = set->counts[s];
            const long* times =
                set->times.length() >= at + count ? set->times.elements() + at : nullptr;
            if (checkRecords(*set->handles[s], dir, file, size_t(set->firsts[s]), size_t(count),
                             times) < 0)
                shown = -1;
        }
        if (shown >= 0)
            shown += set->recordCount();
        delete set;
    }
    if (!store->releaseHandles(handles))
        failure("releasing the handles of " + dir);
    return shown;
}

int readStores(const std::string& stop, const std::string& root,
               const std::vector<std::string>& dirs)
{
    std::vector<NetcdfPointData*> stores;
    for (const std::string& dir : dirs) {
        stores.push_back(
            NetcdfPointData::getNetcdfPointData((root + "/" + dir).c_str(), false, false));
        if (!stores.back()) {
            failure("no store of " + dir);
            return 1;
        }
        stores.back()->setCheckInterval(CHECK_SECONDS);
    }
    const TimeRange range(AbsTime(2000, 1, 1, 0, 0, 0), AbsTime(2037, 1, 1, 0, 0, 0));
    std::vector<long> shownBefore(dirs.size(), 0);
    typedef std::chrono::steady_clock Clock;
    Clock::time_point stopped;
    bool stopping = false, allSeen = false;
    long looks = 0, halfBefore = 0;
    say("READY");
    for (;; ++looks) {
        if (!stopping && exists(stop)) {
            stopping = true;
            stopped = Clock::now();
            halfBefore = halfRecords;
        }
        std::vector<long> shown(dirs.size());
        for (size_t i = 0; i < dirs.size(); ++i) {
            shown[i] = query(stores[i], dirs[i], range);
            if (shown[i] < 0 && shownBefore[i] > 0)
                failure("the query of " + dirs[i] + " after it showed " +
                        std::to_string(shownBefore[i]) + " records");
            else if (shown[i] >= 0 && shown[i] < shownBefore[i])
                failure(dirs[i] + " shows " + std::to_string(shown[i]) + " records after " +
                        std::to_string(shownBefore[i]));
            shownBefore[i] = std::max(shownBefore[i], shown[i]);
        }
        if (!stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const double waited = std::chrono::duration<double>(Clock::now() - stopped).count();
        std::vector<long> counted(dirs.size());
        allSeen = true;
        for (size_t i = 0; i < dirs.size(); ++i) {
            counted[i] = countedRecords(root + "/" + dirs[i]);
            allSeen = allSeen && shown[i] == counted[i];
        }
        if (allSeen) {
            say("ALL SEEN %.1f s after the stop", waited);
            break;
        }
        if (waited > DEADLINE_SECONDS) {
            for (size_t i = 0; i < dirs.size(); ++i)
                if (shown[i] != counted[i])
                    say("NOT ALL SEEN %s: the store shows %ld records, its files count %ld",
                        dirs[i].c_str(), shown[i], counted[i]);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    say("DONE looks=%ld half=%ld (%ld after the stop) failures=%ld", looks, halfRecords,
        stopping ? halfRecords - halfBefore : 0, failures);
    return halfRecords == 0 && failures == 0 && allSeen ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (std::strcmp(argv[1], "files") != 0 && std::strcmp(argv[1], "store") != 0)) {
        std::fprintf(stderr, "usage: %s files|store STOP_FILE POINT_ROOT DIR...\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> dirs(argv + 4, argv + argc);
    return std::strcmp(argv[1], "files") == 0 ? readFiles(argv[2], argv[3], dirs)
                                              : readStores(argv[2], argv[3], dirs);
}
