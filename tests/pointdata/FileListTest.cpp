// Handles and the file list: closing and syncing by max_open, the clientless
// list, files that other processes add or remove, files that are not
// netCDF, resynchronisation, and a writer killed in the middle of its work.
#include "PointDataTestSupport.h"

#include "ClassicHeader.h"
#include "DiskCommit.h"
#include "PointRecordSet.h"

#include "LogCapture.h"
#include "LogStream.h"
#include "TempTree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace {

const int T0 = 1173895200; // 2007-03-14 18:00:00 UTC

class FileList : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEV_REQUIRE_NCGEN();
        dir = tree.mkdirs("store");
        std::string error;
        ASSERT_TRUE(Cdl::make(idStoreCdl(), dir + "/template", &error)) << error;
    }

    // Gives the directory a modification time of its own, as another
    // process's change would.
    void touchDirectory(long seconds, long nanoseconds = 0)
    {
        struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    }

    // A data file made by "another process": the template's layout with an
    // attribute that tells it apart.
    void otherProcessFile(const std::string& name)
    {
        std::string error;
        ASSERT_TRUE(Cdl::make(edited(idStoreCdl(), {{"// global attributes:\n",
                                                     "// global attributes:\n  :madeBy = \"other\" ;\n"}}),
                              dir + "/" + name, &error))
            << error;
    }

    static bool madeByOther(const std::string& path)
    {
        int ncid = -1;
        size_t length = 0;
        bool found = nc_open(path.c_str(), NC_NOWRITE, &ncid) == NC_NOERR &&
                     nc_inq_attlen(ncid, NC_GLOBAL, "madeBy", &length) == NC_NOERR;
        nc_close(ncid);
        return found;
    }

    TempTree tree;
    FakeStoreClock clock;
    std::string dir;
};

TEST_F(FileList, ClosesFilesBeyondMaxOpenAndSyncsTheNewest)
{
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    const int t10 = T0 - 8 * 3600, t11 = T0 - 7 * 3600, t12 = T0 - 6 * 3600;
    Placed h10 = place(store, {"A"}, {double(t10)}, false);
    Placed h11 = place(store, {"A"}, {double(t11)}, false);
    Placed h12 = place(store, {"A"}, {double(t12)}, false);
    ASSERT_TRUE(h10.handle && h11.handle && h12.handle);
    EXPECT_EQ(in.clients(), 3);

    LogStream::setFilter("NetcdfPointData", LogStream::TTY, LogStream::DEBUG, true);
    LogCapture log;
    EXPECT_TRUE(store->releaseHandle(h12.handle));
    EXPECT_TRUE(store->releaseHandle(h11.handle));
    EXPECT_TRUE(store->releaseHandle(h10.handle));
    LogStream::setFilter("NetcdfPointData", LogStream::TTY, LogStream::DEBUG, false);
    EXPECT_EQ(log.count("In releaseHandle, NC_SYNC_WORKS_FOR_WRITING = 1"), 3);
    EXPECT_EQ(in.fileInfo(AbsTime(t10))->file, nullptr);
    EXPECT_EQ(in.fileInfo(AbsTime(t10))->handle, nullptr);
    EXPECT_NE(in.fileInfo(AbsTime(t11))->file, nullptr);
    EXPECT_NE(in.fileInfo(AbsTime(t12))->file, nullptr);
    EXPECT_EQ(in.clients(), 0);
    // What a release synced is in the file for any reader.
    EXPECT_EQ(readRows(dir + "/20070314_1100", "staticIds")[0], "A");

    EXPECT_TRUE(store->releaseHandle(h11.handle));
    EXPECT_TRUE(log.contains("releasing handle with no clients " + dir + "/20070314_1100"));
    int stray = 0;
    EXPECT_FALSE(store->releaseHandle(nullptr));
    EXPECT_FALSE(store->releaseHandle(&stray));
    EXPECT_EQ(in.clients(), 0);
}

// The last release of a file beyond max_open closes it.  A close that
// cannot write what is left says nothing, so the release syncs first: a
// value that cannot reach the disk (a file size limit, in a child with
// SIGXFSZ ignored) fails the release, with the reason logged.
TEST_F(FileList, AFileClosedAtReleaseWhoseValuesCannotReachTheDiskFailsTheRelease)
{
    const std::string file = dir + "/20070314_1000";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
        Placed held = place(store, {"A"}, {double(T0 - 8 * 3600)}, false);
        place(store, {"A"}, {double(T0 - 7 * 3600)});
        place(store, {"A"}, {double(T0 - 6 * 3600)});
        signal(SIGXFSZ, SIG_IGN);
        // Nothing from the first record on can be written.
        const struct rlimit limit = {std::filesystem::file_size(dir + "/template"), RLIM_INFINITY};
        int result = 0;
        {
            // Gone before _exit, which runs no destructor: nothing is left in
            // the temporary directory.
            LogCapture log;
            int var = -1;
            const size_t at = static_cast<size_t>(held.record);
            const float value = 12.5f;
            if (!held.handle || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
                nc_inq_varid(*held.handle, "temperature", &var) != NC_NOERR ||
                nc_put_var1_float(*held.handle, var, &at, &value) != NC_NOERR)
                result = 3;
            else if (store->releaseHandle(held.handle))
                result = 1;
            else
                result = log.contains("Could not sync " + file + ": File too large") ? 0 : 2;
        }
        _exit(result);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Neither its value nor the record reached the file: a record is
    // counted by the release that brings its values in.
    int ncid = -1, recordDim = -1;
    size_t records = 1;
    ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    EXPECT_EQ(nc_inq_unlimdim(ncid, &recordDim), NC_NOERR);
    EXPECT_EQ(nc_inq_dimlen(ncid, recordDim, &records), NC_NOERR);
    EXPECT_EQ(records, 0u);
    nc_close(ncid);
}

TEST_F(FileList, KeepsAtMostEightClientlessFilesOpenOverAllStores)
{
    NetcdfPointData::deleteAllStores(); // no other store's record on the list
    std::string error;
    ASSERT_TRUE(Cdl::make(idStoreCdl(), dir + "/20070314_0000", &error)) << error;
    std::string other = tree.mkdirs("other");
    for (const std::string& d : {dir, other}) {
        for (int h = 0; h < 5; ++h) {
            std::string to = d + "/20070314_0" + std::to_string(h) + "00";
            if (!TempTree::exists(to))
                std::filesystem::copy_file(dir + "/20070314_0000", to);
        }
        if (d != dir)
            std::filesystem::copy_file(dir + "/template", d + "/template");
    }
    // Five files of each of two read-only stores lose their last client,
    // the first store's oldest first.
    std::vector<NetcdfPointDataInspector> stores;
    std::vector<PointNetcdfFileInfo*> records;
    for (const std::string& d : {dir, other}) {
        stores.push_back({NetcdfPointData::getNetcdfPointData(d.c_str(), false, false)});
        ASSERT_NE(stores.back().store, nullptr);
        ASSERT_EQ(stores.back().fileTimes().length(), 5);
        for (int i = 4; i >= 0; --i) {
            PointNetcdfFileInfo* info = stores.back().fileInfo(stores.back().fileTimes()[i]);
            ASSERT_TRUE(stores.back().openFileInfo(info));
            info->clientCount = 1;
            records.push_back(info);
            EXPECT_TRUE(stores.back().store->releaseHandle(info->handle));
        }
    }
    EXPECT_EQ(NetcdfPointDataInspector::clientlessOpen(), 8);
    EXPECT_EQ(NetcdfPointDataInspector::clientlessCount(), 8);
    // The two oldest, both of the first store, were closed through its own
    // handle table.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i]->handle != nullptr, i >= 2) << i;
    EXPECT_EQ(stores[0].handleCount(), 3);
    EXPECT_EQ(stores[1].handleCount(), 5);
}

TEST_F(FileList, FindsFilesOfOtherProcessesAndNeverReplacesThem)
{
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    ASSERT_NE(place(store, {"A"}, {double(T0)}).handle, nullptr);

    // A copy appears and the directory's time moves: found at the next check.
    otherProcessFile("20070314_1900");
    touchDirectory(in.dirModTime() + 10);
    FakeStoreClock::seconds() += 61;
    LogCapture log;
    ASSERT_NE(place(store, {"A"}, {double(T0 + 3605)}).handle, nullptr);
    EXPECT_FALSE(log.contains("exists already"));
    EXPECT_TRUE(madeByOther(dir + "/20070314_1900"));
    EXPECT_EQ(readRows(dir + "/20070314_1900", "staticIds")[0], "A");

    // One the listing missed: found at its name, listed and used, with no
    // copy of the store's own made.
    otherProcessFile("20070314_2000");
    touchDirectory(in.dirModTime(), in.dirModTimeNs());
    ASSERT_NE(place(store, {"B"}, {double(T0 + 7205)}).handle, nullptr);
    EXPECT_FALSE(log.contains("exists already")) << log.text();
    EXPECT_TRUE(madeByOther(dir + "/20070314_2000"));
    EXPECT_EQ(readRows(dir + "/20070314_2000", "staticIds")[0], "B");
    for (const std::string& name : TempTree::listFiles(dir))
        EXPECT_NE(name.compare(0, 6, "scrfil"), 0) << name;
}

TEST_F(FileList, DropsVanishedFilesAndDetachesHeldHandles)
{
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    Placed held = place(store, {"A"}, {double(T0)}, false);
    ASSERT_NE(held.handle, nullptr);
    ASSERT_NE(place(store, {"A"}, {double(T0 + 3600)}).handle, nullptr);
    ASSERT_EQ(unlink((dir + "/20070314_1800").c_str()), 0);
    ASSERT_EQ(unlink((dir + "/20070314_1900").c_str()), 0);
    FakeStoreClock::seconds() += 61;

    // The next request sees both gone; the file without clients is made
    // again, the held handle no longer names any file.
    Placed again = place(store, {"A"}, {double(T0 + 3610)});
    ASSERT_NE(again.handle, nullptr);
    EXPECT_EQ(again.record, 0);
    EXPECT_TRUE(again.isNew);
    EXPECT_EQ(*held.handle, -1);
    EXPECT_EQ(in.fileInfo(AbsTime(T0)), nullptr);
    EXPECT_FALSE(store->releaseHandle(held.handle));
    EXPECT_EQ(in.clients(), 0);
}

// A reader leaves a data file that is not netCDF out of its view, and says
// so once; a writer keeps it aside under a name no listing takes, with one
// line, and can make the file of its time anew.
TEST_F(FileList, SetsAsideFilesThatAreNotNetcdfForThreeUpdates)
{
    tree.write("store/20070314_1500", "not a netCDF file");
    {
        LogCapture log;
        NetcdfPointData* writer = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(log.count("Format or ownership problems with the file " + dir +
                            "/20070314_1500 (NetCDF: Unknown file format): kept as " + dir +
                            "/20070314_1500.damaged; a new file is made for its time"),
                  1)
            << log.text();
        EXPECT_EQ(NetcdfPointDataInspector{writer}.fileTimes().length(), 0);
        EXPECT_EQ(TempTree::readFile(dir + "/20070314_1500.damaged"), "not a netCDF file");
        EXPECT_NE(place(writer, {"A"}, {double(T0 - 3 * 3600)}).handle, nullptr);
        EXPECT_EQ(readRows(dir + "/20070314_1500", "stationId"), std::vector<std::string>{"A"});
        NetcdfPointData::forgetAllStores();
    }
    tree.write("store/20070314_1500", "not a netCDF file");
    LogCapture log;
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), false, false);
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    const std::string message = "Format or ownership problems with the file " + dir + "/20070314_1500";
    EXPECT_EQ(log.count(message), 1);
    const int start = in.dirModTime();
    for (int update = 1; update <= 4; ++update) {
        touchDirectory(start + update);
        EXPECT_TRUE(in.updateFileInfo());
        EXPECT_EQ(in.fileTimes().length(), 0);
    }
    // Each query of a store whose every file is refused lists the directory
    // again: the file is said once while it is the same, again once another
    // takes its name.
    for (int query = 0; query < 40; ++query) {
        SeqOfPtr<int*> handles;
        EXPECT_FALSE(store->getHandlesForTimeRange(TimeRange(AbsTime(T0), 3600), handles));
        if (query == 20)
            tree.write("store/20070314_1500", "another file that is not netCDF");
    }
    EXPECT_EQ(log.count(message), 2) << log.text();
}

// An hour file of a template with `records` records, as bytes: record r
// holds the keys a writer gives it (id "K<r>", position 10 + r / 100,
// 20 + r / 100, its times T0 + 60 r, 0 for record `timeless`), netCDF's fill
// values elsewhere.
static std::string hourFile(const std::string& templatePath, const std::string& path,
                            size_t records, size_t timeless = SIZE_MAX)
{
    std::filesystem::copy_file(templatePath, path);
    int ncid = -1, var = -1;
    nc_type type = NC_NAT;
    EXPECT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    // The key variables of the project's templates.
    for (const std::string name : {"latitude", "longitude", "invTime", "tailNumber", "siteId",
                                   "stationId", "timeObs", "validTime", "refTime"}) {
        for (size_t r = 0; nc_inq_varid(ncid, name.c_str(), &var) == NC_NOERR &&
                           nc_inq_vartype(ncid, var, &type) == NC_NOERR && r < records;
             ++r) {
            const std::string id = "K" + std::to_string(r);
            const size_t at[2] = {r, 0}, count[2] = {1, id.size()};
            const double value = name == "latitude" ? 10 + r / 100.0
                                 : name == "longitude" ? 20 + r / 100.0
                                 : r == timeless ? 0 : T0 + 60.0 * r;
            EXPECT_EQ(type == NC_CHAR ? nc_put_vara_text(ncid, var, at, count, id.c_str())
                                      : nc_put_var1_double(ncid, var, at, &value),
                      NC_NOERR);
        }
    }
    EXPECT_EQ(nc_close(ncid), NC_NOERR);
    const std::string bytes = TempTree::readFile(path);
    std::filesystem::remove(path);
    return bytes;
}

// The records of its one data file a reader serves in a record set of all
// times, each checked to hold the keys the test gave record r: id "K<r>"
// (where the layout has ids, else latitude 10 + r / 100) and time T0 + 60 r.
static std::set<int> served(NetcdfPointData* reader)
{
    const TimeRange all(AbsTime(T0 - 86400), AbsTime(T0 + 864000), true);
    std::set<int> records;
    SeqOfPtr<int*> handles;
    if (!reader->getHandlesForTimeRange(all, handles) || handles.length() != 1)
        return records;
    std::unique_ptr<PointRecordSet> set(reader->selectTimeRange(all, handles[0], nullptr));
    EXPECT_NE(set, nullptr);
    for (int s = 0, k = 0; set && s < set->firsts.length(); ++s)
        for (int r = set->firsts[s]; r < set->firsts[s] + set->counts[s]; ++r, ++k) {
            records.insert(r);
            const TextString id = ("K" + std::to_string(r)).c_str();
            EXPECT_TRUE(set->times[k] == T0 + 60 * r &&
                        (set->ids.length() > 0 ? set->ids[k] == id
                                               : set->lats[k] == float(10 + r / 100.0)))
                << r;
        }
    EXPECT_TRUE(reader->releaseHandles(handles));
    return records;
}

// The bytes with a big-endian word put at offset.
static std::string withWord(std::string bytes, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(word >> (24 - 8 * i));
    return bytes;
}

// Hour files of every store's layout, damaged: counts past the file's end
// (raised, 2^24, 2^31 - 1), cut short, the streaming mark, cut where the
// variable list begins, a dimension name of 8 KB, a flipped dimension
// length.  A reader leaves the file out with one line naming it and serves
// the good hour beside it whole.  A writer keeps the records that lie whole
// in a file whose count runs past its end, and keeps any other aside as
// damaged.  Records that are not whole (run over by zeros, a crash state's,
// one without its time) are in no answer of a reader, with one line for the
// file however often it reads it again, and a writer neither chains a new
// record of that station to one nor names it in its table.
TEST_F(FileList, DamagedHeadersOfEveryLayoutAreLeftOutAndTheGoodHourServed)
{
    namespace fs = std::filesystem;
    const size_t RECORDS = 24;
    for (const fs::directory_entry& e :
         fs::directory_iterator(std::string(QEV_SOURCE_DIR) + "/data/templates")) {
        SCOPED_TRACE(e.path().filename().string());
        const std::string layout = "layouts/" + e.path().stem().string();
        const std::string store = tree.mkdirs(layout);
        std::string error;
        ASSERT_TRUE(Cdl::make(TempTree::readFile(e.path().string()), store + "/template", &error))
            << error;
        const std::string good = hourFile(store + "/template", store + "/made", RECORDS);
        ClassicHeader header;
        ASSERT_EQ(header.check(reinterpret_cast<const unsigned char*>(good.data()), good.size(),
                               good.size()),
                  ClassicHeader::GOOD)
            << header.reason();
        ASSERT_EQ(header.recordCount(), RECORDS);
        const uint32_t nameLength = static_cast<uint8_t>(good[19]);
        // The damage, and the records a writer keeps (-1: kept aside).
        const struct {
            const char* what;
            std::string bytes;
            int kept;
        } damages[] = {
            {"count raised", withWord(good, 4, RECORDS + 76), int(RECORDS)},
            {"count 2^24", withWord(good, 4, 1u << 24), int(RECORDS)},
            {"count 2^31 - 1", withWord(good, 4, 0x7FFFFFFF), int(RECORDS)},
            {"cut short", good.substr(0, header.recordStart() + header.recordSize() * RECORDS / 2),
             int(RECORDS / 2)},
            {"streaming count", withWord(good, 4, 0xFFFFFFFF), -1},
            {"cut at the variables", good.substr(0, header.variablesAt()), -1},
            {"name of 8 KB", withWord(good, 16, 8192), -1},
            {"flipped dimension length",
             withWord(good, 20 + (nameLength + 3) / 4 * 4, 0x40000000), -1},
        };
        const std::string bad = store + "/20070314_1700";
        for (const auto& damage : damages) {
            SCOPED_TRACE(damage.what);
            for (const bool writable : {false, true}) {
                for (const std::string& name : TempTree::listFiles(store))
                    if (name != "template")
                        fs::remove(store + "/" + name);
                tree.write(layout + "/20070314_1800", good);
                tree.write(layout + "/20070314_1700", damage.bytes);
                LogCapture log;
                NetcdfPointData* s = NetcdfPointData::getNetcdfPointData(store.c_str(), writable, false);
                ASSERT_NE(s, nullptr);
                NetcdfPointDataInspector in{s};
                const bool kept = writable && damage.kept >= 0;
                EXPECT_EQ(log.count(kept ? "records of " + bad + " past its end were taken back"
                                         : "PROBLEM: Format or ownership problems with the file " +
                                               bad + " (its header"),
                          1)
                    << log.text();
                ASSERT_EQ(in.fileTimes().length(), kept ? 2 : 1);
                ASSERT_NE(in.fileInfo(AbsTime(T0)), nullptr);
                EXPECT_EQ(in.fileInfo(AbsTime(T0))->recordCount, int(RECORDS));
                if (kept) {
                    EXPECT_EQ(in.fileInfo(AbsTime(T0 - 3600))->recordCount, damage.kept);
                }
                EXPECT_EQ(TempTree::exists(bad + ".damaged"), writable && !kept);
                NetcdfPointData::forgetAllStores();
            }
        }

        // Records 8 to 16 run over by zeros (a page the disk lost), three
        // records of a crash state after them and record 2 without its time.
        const size_t size = header.recordSize(), start = header.recordStart();
        std::string zeroed = hourFile(store + "/template", store + "/made", RECORDS, 2);
        std::fill(&zeroed[start + size * 8 + size / 2], &zeroed[start + size * 16 + size / 3], 0);
        zeroed.resize(start + size * (RECORDS + 3), '\0');
        fs::remove(bad);
        tree.write(layout + "/20070314_1800", withWord(zeroed, 4, RECORDS + 3));
        LogCapture log;
        NetcdfPointData* reader = NetcdfPointData::getNetcdfPointData(store.c_str(), false, false);
        std::set<int> whole;
        for (int read = 1; read <= 3; ++read, FakeStoreClock::seconds() += 61) {
            whole = served(reader);
            const struct timespec changed[2] = {{T0 + read, 0}, {T0 + read, 0}};
            utimensat(AT_FDCWD, (store + "/20070314_1800").c_str(), changed, 0);
        }
        for (int r : {0, 2, 7, 12, 16, 23, 24})
            EXPECT_EQ(whole.count(r), r == 0 || r == 7 || r == 23 ? 1u : 0u) << r;
        EXPECT_EQ(log.count(" records of " + store + "/20070314_1800 are not whole"), 1);
        SeqOf<DataTime> times;
        EXPECT_TRUE(reader->getStoreDataTimes(times, -1) && times[0].refTime().seconds() >= T0);
        const PointFileStructure* s = NetcdfPointDataInspector{reader}.structure();
        NetcdfPointData* writer = NetcdfPointData::getNetcdfPointData(store.c_str(), true, false);
        const Placed p = place(writer, {"K2"}, s->timeVariables.length() == 1
                                                   ? std::vector<double>{T0 + 3000.0}
                                                   : std::vector<double>{T0, T0 + 3000.0});
        if (s->hasChaining()) {
            ASSERT_TRUE(p.isNew);
            EXPECT_EQ(readInts(store + "/20070314_1800", "prevRecord")[p.record], -1);
            for (int r : readInts(store + "/20070314_1800", "lastRecord"))
                EXPECT_TRUE(r < 0 || r == p.record || whole.count(r)) << r;
        }
        NetcdfPointData::forgetAllStores();
    }
}

// A file of the template's layout stamp that lacks a variable of that
// layout (its position), or holds it with another type: refused by a reader
// and kept aside by a writer.  One that holds its variables in another
// order (as ncdump | ncgen may leave them), with that stamp or without it:
// read whole by both, and written by the writer.
TEST_F(FileList, AFileLackingAVariableOfItsLayoutIsRefused)
{
    const std::string bad = dir + "/20070314_1700";
    const std::string station = "  char stationId(recNum, staNameLen) ;\n";
    const std::string moved = edited(
        idStoreCdl(), {{station, ""},
                       {"lastInBin(nInventoryBins) ;\n", "lastInBin(nInventoryBins) ;\n" + station},
                       {"data:\n", "data:\n  stationId = \"K0\", \"K1\" ;\n"
                                   "  latitude = 10, 10.01 ;\n"
                                   "  timeObs = 1173895200, 1173895260 ;\n"
                                   "  invTime = 1173895200, 1173895260 ;\n"}});
    const std::pair<std::string, std::string> files[] = {
        {edited(idStoreCdl(), {{"  float latitude(recNum) ;\n", ""}}),
         " (it lacks variable latitude of its layout)"},
        {edited(idStoreCdl(), {{"float latitude", "double latitude"}}),
         " (it holds variable latitude with another type or shape than its layout's)"},
        {moved, ""},
        {edited(moved, {{"  :cdlDate = \"20070101\" ;\n", ""}}), ""}};
    for (const auto& [cdl, refusal] : files) {
        for (const bool writable : {false, true}) {
            SCOPED_TRACE(refusal + (writable ? ", writer" : ", reader") +
                         (cdl.find("cdlDate") == std::string::npos ? ", no cdlDate" : ""));
            std::string error;
            ASSERT_TRUE(Cdl::make(cdl, bad, &error)) << error;
            LogCapture log;
            NetcdfPointData* s = NetcdfPointData::getNetcdfPointData(dir.c_str(), writable, false);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(log.count("PROBLEM: Format or ownership problems with the file " + bad +
                                refusal),
                      refusal.empty() ? 0 : 1)
                << log.text();
            EXPECT_EQ(NetcdfPointDataInspector{s}.fileTimes().length(), refusal.empty());
            EXPECT_EQ(TempTree::exists(bad + ".damaged"), writable && !refusal.empty());
            EXPECT_TRUE(writable || served(s).size() == (refusal.empty() ? 2u : 0u));
            // The writer places a record of station K0 in it, chained to its first.
            const bool taken = writable && refusal.empty();
            const Placed p = taken ? place(s, {"K0"}, {T0 - 3000.0}) : Placed();
            EXPECT_EQ(p.record, taken ? 2 : -1);
            EXPECT_TRUE(p.record < 0 || readInts(bad, "prevRecord").at(p.record) == 0);
            NetcdfPointData::forgetAllStores();
            std::filesystem::remove(bad + ".damaged");
        }
    }
}

TEST_F(FileList, RebuildsAnInconsistentView)
{
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    Placed held = place(store, {"A"}, {double(T0)}, false);
    ASSERT_NE(held.handle, nullptr);
    ASSERT_NE(place(store, {"A"}, {double(T0 + 3600)}).handle, nullptr);
    // The record of a listed file goes missing.
    in.deleteFileInfo(in.fileInfo(AbsTime(T0 + 3600)));
    touchDirectory(in.dirModTime() + 5);
    LogCapture log;
    EXPECT_TRUE(in.updateFileInfo());
    EXPECT_TRUE(log.contains("Failed to lookup Mar 14 07 19:00:00 GMT in file dictionary while "
                             "checking latest time: " + dir));
    EXPECT_TRUE(log.contains("Resync count is now 1"));
    EXPECT_EQ(in.resyncCount(), 1);
    EXPECT_EQ(in.fileTimes().length(), 2);
    // The handle held across the rebuild no longer names a file.
    EXPECT_EQ(*held.handle, -1);
    EXPECT_FALSE(store->releaseHandle(held.handle));
    Placed p = place(store, {"A"}, {double(T0 + 3600)});
    EXPECT_EQ(p.record, 0);
    EXPECT_FALSE(p.isNew);
}

TEST_F(FileList, MendsBrokenChainsAndHalfWrittenTables)
{
    // Two records of 18:00; the table and the chains as the case gives them.
    struct Case {
        const char* what;
        int stations;         // nStaticIds
        const char* table;    // staticIds, then lastRecord
        const char* chains;   // prevRecord
        int record;           // what 72558 at 18:00 gets, -1 none
        std::string message;
    };
    const std::string file = dir + "/20070314_1800";
    const Case cases[] = {
        // A chain that turns on itself is mended as the table is.
        {"a chain pointing forward", 1, "\"72558\" ;\n  lastRecord = 1, -1, -1, -1", "-1, 1", 1,
         "The station table of " + file + " was left half written (a cycle in the chain of "
         "station 72558 at record 1); it is made again from its 2 records"},
        {"a table naming another station's record", 2,
         "\"10000\", \"72558\" ;\n  lastRecord = 1, 0, -1, -1", "-1, -1", 1,
         "Station 72558 of " + file + " named record 0, its newest record is 1"},
        // A new station's row written, its count not: the station's record
        // is found, not placed again beside it.
        {"a station beyond the table's count", 1,
         "\"10000\", \"72558\" ;\n  lastRecord = 0, 1, -1, -1", "-1, -1", 1,
         "The station table of " + file + " was left half written (a station beyond its count "
         "of 1); it is made again from its 2 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(Cdl::make(
            edited(idStoreCdl(),
                   {{"  nStaticIds = 0 ;\n", "  nStaticIds = " + std::to_string(c.stations) + " ;\n"},
                    {"  lastRecord = -1, -1, -1, -1 ;\n",
                     std::string("  staticIds = ") + c.table + " ;\n  stationId = \"10000\", \"72558\" ;\n"
                         "  timeObs = 1173895200, 1173895200 ;\n  invTime = 1173895200, 1173895200 ;\n"
                         "  prevRecord = " + c.chains + " ;\n"}}),
            file, &error))
            << error;
        LogCapture log;
        NetcdfPointData store(dir.c_str(), true, false);
        Placed p = place(&store, {"72558"}, {double(T0)});
        EXPECT_EQ(p.record, c.record);
        EXPECT_FALSE(p.isNew);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        EXPECT_EQ(NetcdfPointDataInspector{&store}.clients(), 0);
    }
}

TEST_F(FileList, AWriterKilledMidRunLeavesFilesThatReadAgain)
{
    // Enough room for every station of the run.
    std::string cdl = edited(idStoreCdl(), {{"maxStaticIds = 4", "maxStaticIds = 300"},
                                            {"  lastRecord = -1, -1, -1, -1 ;\n", ""}});
    std::string error;
    ASSERT_TRUE(Cdl::make(cdl, dir + "/template", &error)) << error;
    const std::string file = dir + "/20070314_1800";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
        std::string why;
        for (int i = 0; store && i < 1000000; ++i) {
            char id[8];
            snprintf(id, sizeof id, "S%04d", i % 250);
            place(store, {id}, {double(T0 + i / 250)});
            if (i % 500 == 499)
                DiskCommit::commit(why);
        }
        _exit(0);
    }
    // Kill it once it has written for a while.
    struct stat st;
    for (int wait = 0; wait < 400 && (stat(file.c_str(), &st) != 0 || st.st_size < 200000); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    int ncid = -1;
    ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    nc_close(ncid);
    LogCapture log;
    NetcdfPointData* store = new NetcdfPointData(dir.c_str(), true, false);
    Placed p = place(store, {"S0000"}, {double(T0)});
    EXPECT_EQ(p.record, 0) << log.text();
    EXPECT_FALSE(p.isNew);
    p = place(store, {"S0001"}, {double(T0 + 3500)});
    EXPECT_NE(p.handle, nullptr);
    EXPECT_TRUE(p.isNew);
    EXPECT_FALSE(log.contains("Format or ownership problems")) << log.text();
    EXPECT_FALSE(log.contains("unable to")) << log.text();
    delete store;
}

} // namespace

// A link planted at the name of the store's scratch copy (a directory others
// can write) is not followed: its target keeps its text.
TEST_F(FileList, ALinkAtTheScratchNameIsNotFollowed)
{
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    const std::string target = tree.write("elsewhere", "not the store's");
    ASSERT_EQ(symlink(target.c_str(), (dir + "/scrfil." + std::to_string(getpid())).c_str()), 0);
    LogCapture log;
    place(store, {"A"}, {double(T0)});
    EXPECT_EQ(TempTree::readFile(target), "not the store's");
}

// A FIFO laid at a data file's name holds no store: it is left out of the
// view, with its line, and the other times are placed.
TEST_F(FileList, AFifoAtADataFileNameHoldsNoStore)
{
    ASSERT_EQ(mkfifo((dir + "/20070314_1500").c_str(), 0666), 0);
    LogCapture log;
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(log.count("Format or ownership problems with the file " + dir + "/20070314_1500"),
              1)
        << log.text();
    EXPECT_NE(place(store, {"A"}, {double(T0)}).handle, nullptr);
    EXPECT_EQ(readRows(dir + "/20070314_1800", "stationId"), std::vector<std::string>{"A"});
}
