// A disk that fails under the store (errors given to the store's own file
// calls and the netCDF library's): a journal that cannot be read or written
// anew, a failed sync of a data file, a committed data file that cannot be
// opened or read.  None costs a committed record, none leaves a record of
// zero bytes counted, and the records stored meanwhile are there once.
#include "PointDataTestSupport.h"

#include "DiskCommit.h"
#include "IoFaults.h"
#include "LogCapture.h"
#include "NetcdfIo.h"
#include "TempTree.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int T0 = 1173895200; // 2007-03-14 18:00:00 UTC

// The station layout with records larger than a page (a profile of 1100
// levels), as the model soundings have, and room for 32 stations.
std::string soundingCdl()
{
    std::string lastRecords;
    for (int i = 0; i < 32; ++i)
        lastRecords += i == 0 ? "-1" : ", -1";
    return edited(idStoreCdl(), {{"maxStaticIds = 4", "maxStaticIds = 32"},
                                 {"staNameLen = 6 ;", "staNameLen = 6 ;\n  levels = 1100 ;"},
                                 {"float temperature(recNum) ;",
                                  "float temperature(recNum) ;\n  float profile(recNum, levels) ;"},
                                 {"lastRecord = -1, -1, -1, -1", "lastRecord = " + lastRecords}});
}

std::string station(int k)
{
    return "S" + std::to_string(100 + k).substr(1);
}

// Stations from .. to - 1, the range given.
std::vector<std::string> stations(int from, int to)
{
    std::vector<std::string> ids;
    for (int k = from; k < to; ++k)
        ids.push_back(station(k));
    return ids;
}

class DiskErrors : public StoresUnderFaults {
protected:
    void TearDown() override
    {
        StoresUnderFaults::TearDown();
        std::string why;
        DiskCommit::commit(why);
    }

    // A new store directory of the layout.
    void makeStore(const std::string& name)
    {
        dir = tree.mkdirs(name);
        file = dir + "/20070314_1800";
        std::string error;
        ASSERT_TRUE(Cdl::make(soundingCdl(), dir + "/template", &error)) << error;
    }
    // The store as a new process finds it.
    NetcdfPointData* reopen()
    {
        NetcdfPointData::forgetAllStores();
        return NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    }
    // The records of the stations at a time; the record numbers given.
    std::vector<int> store(NetcdfPointData* s, const std::vector<std::string>& ids,
                           int time = T0 + 60)
    {
        std::vector<int> records;
        for (const std::string& id : ids) {
            const Placed p = place(s, {id}, {double(time)});
            records.push_back(p.handle ? p.record : -1);
        }
        return records;
    }
    static std::vector<int> counting(int from, int to)
    {
        std::vector<int> n;
        for (int k = from; k < to; ++k)
            n.push_back(k);
        return n;
    }
    static void commit(bool expected = true)
    {
        std::string why;
        EXPECT_EQ(DiskCommit::commit(why), expected) << why;
    }
    // Every record of the hour's file holds its station and its time.
    void expectRecords(const std::vector<std::string>& ids)
    {
        EXPECT_EQ(readRows(file, "stationId"), ids);
        EXPECT_EQ(readInts(file, "invTime"), std::vector<int>(ids.size(), T0 + 60));
    }

    TempTree tree;
    FakeStoreClock clock;
    std::string dir, file;
};

// A journal that cannot be read, and one that cannot be written anew, when
// the store is opened, and one that cannot be opened for want of
// descriptors to note the first placement: the store places nothing (one
// line when it stops, one when it stores again), and stores once the
// journal can be used; a normal start then finds every record, none twice.
TEST_F(DiskErrors, AStoreWhoseJournalCannotBeUsedStoresNothingUntilItCan)
{
    const std::string aside = "passJournal." + std::to_string(getpid());
    const struct {
        IoFaults::Call call;
        std::string suffix;
        int error;
        int skip;
        std::string why;
    } faults[] = {
        {IoFaults::READ, "/passJournal", EIO, 0, "Could not read @/passJournal: Input/output error"},
        {IoFaults::WRITE, aside, ENOSPC, 0,
         "Could not write @/" + aside + ": No space left on device"},
        {IoFaults::OPEN, "passJournal", EMFILE, 1,
         "Could not open @/passJournal: Too many open files"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.why);
        makeStore("store" + std::to_string(&fault - faults));
        EXPECT_EQ(store(reopen(), stations(0, 2)), counting(0, 2));
        commit();

        IoFaults::fail(fault.call, fault.suffix, fault.error, -1, fault.skip);
        LogCapture log;
        NetcdfPointData* s = reopen();
        ASSERT_NE(s, nullptr);
        const unsigned refused = NetcdfPointData::journalRefusals();
        EXPECT_EQ(store(s, stations(2, 4)), std::vector<int>(2, -1));
        EXPECT_EQ(NetcdfPointData::journalRefusals(), refused + 2);
        NetcdfPointData::retryJournals();
        std::string why = fault.why;
        why.replace(why.find('@'), 1, dir);
        EXPECT_EQ(log.count(why + "; the store " + dir + " stores nothing until its pass journal "
                            "can be used: its bulletins wait in their ingest directory"),
                  1)
            << log.text();

        IoFaults::clear();
        const unsigned recovered = NetcdfPointData::journalRecoveries();
        NetcdfPointData::retryJournals();
        EXPECT_EQ(NetcdfPointData::journalRecoveries(), recovered + 1);
        EXPECT_TRUE(log.contains("PROBLEM: The pass journal of " + dir +
                                 " can be used again: the store stores again"))
            << log.text();
        EXPECT_EQ(store(s, stations(2, 4)), counting(2, 4));
        commit();
        reopen();
        expectRecords(stations(0, 4));
    }

    // Records past the last commit that the store takes back when it opens
    // the file again, while the journal cannot be opened to note it for want
    // of a descriptor: the hour's records wait, not refused, and are placed
    // once it opens, with no restart.
    makeStore("takeBack");
    EXPECT_EQ(store(reopen(), stations(0, 2)), counting(0, 2));
    commit();
    EXPECT_EQ(store(reopen(), stations(2, 4)), counting(2, 4));
    IoFaults::fail(IoFaults::OPEN, "passJournal", EMFILE, -1, 1);
    LogCapture log;
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    const unsigned waited = NetcdfPointData::shortageRefusals();
    EXPECT_EQ(store(s, stations(4, 5)), std::vector<int>{-1});
    EXPECT_GT(NetcdfPointData::shortageRefusals(), waited);
    EXPECT_TRUE(log.contains("The data file " + file + " cannot be opened for now (Too many open "
                             "files): records of its time wait until it can be"))
        << log.text();
    IoFaults::clear();
    NetcdfPointData::retryShortFiles();
    EXPECT_EQ(store(s, stations(4, 5)), counting(2, 3));
    commit();
    reopen();
    expectRecords({station(0), station(1), station(4)});
    EXPECT_FALSE(log.contains("BUG")) << log.text();
}

// A failed sync of an hour's file (the commit fails, its bulletins set
// aside), then a commit of other records into the same file: in the state
// a power loss leaves, where the pages dirty at the failure never reached
// the disk, the file holds only records that were written, and the
// bulletins put back store what is missing, once.  The same holds for an
// old hour's file that the store closes after each record.
TEST_F(DiskErrors, AFailedSyncTrustsNothingTheFileHeldSinceItsLastCommit)
{
    makeStore("store");
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(store(s, stations(0, 10)), counting(0, 10));
    commit();
    const std::string synced = TempTree::readFile(file);

    EXPECT_EQ(store(s, stations(10, 20)), counting(10, 20));
    IoFaults::fail(IoFaults::SYNC, "/20070314_1800", EIO, 1);
    IoFaults::watch("/20070314_1800");
    LogCapture log;
    commit(false);
    const std::string atFailure = TempTree::readFile(file);

    // Taken back once the failed commit has run: the second its readers
    // keep passes while other bulletins are stored, and a record placed
    // after it waits for nothing.
    EXPECT_TRUE(log.contains("10 records of " + file + " past the 10 that its last commit "
                             "counted were taken back (the file could not be synced"))
        << log.text();
    const int paused = FakeStoreClock::paused();
    FakeStoreClock::seconds() += 1;
    EXPECT_EQ(store(s, stations(20, 25)), counting(10, 15));
    EXPECT_EQ(FakeStoreClock::paused(), paused);
    commit();
    NetcdfPointData::forgetAllStores();
    const std::string disk = IoFaults::crashState(synced, atFailure, TempTree::readFile(file),
                                                  IoFaults::pagesWritten());
    IoFaults::clear();
    // The take-back shortened the file to the records it counts: those it
    // took back are no longer the file's, however the disk kept them.
    EXPECT_LT(TempTree::readFile(file).size(), atFailure.size());
    tree.write("store/20070314_1800", disk);

    std::vector<std::string> held = stations(0, 10);
    for (const std::string& id : stations(20, 25))
        held.push_back(id);
    s = reopen();
    expectRecords(held);
    EXPECT_EQ(store(s, stations(10, 20)), counting(15, 25));
    commit();
    reopen();
    for (const std::string& id : stations(10, 20))
        held.push_back(id);
    expectRecords(held);

    // An old hour's file, closed after each record it takes, whose records
    // come before and after those of 65 later hours in one commit: its
    // failed sync fails the commit all the same, and its records since its
    // last commit are taken back.
    makeStore("old");
    s = reopen();
    EXPECT_EQ(store(s, stations(0, 5)), counting(0, 5));
    for (int hour = 1; hour <= 65; ++hour)
        store(s, {station(0)}, T0 + hour * 3600 + 60);
    EXPECT_EQ(store(s, stations(5, 10)), counting(5, 10));
    IoFaults::fail(IoFaults::SYNC, "/20070314_1800", EIO, 1);
    commit(false);
    EXPECT_EQ(store(s, stations(10, 12)), counting(0, 2));
}

// A committed hour's file that cannot be opened, or read, once when the
// store is opened: it is not taken for damage, its time is refused while
// other hours are stored, and it keeps every record its commits counted,
// whether the same store reads it again or the next start does, and takes
// new ones after them.
TEST_F(DiskErrors, AFileThatCannotBeReadStaysWithItsCommittedRecords)
{
    for (const IoFaults::Call call : {IoFaults::OPEN, IoFaults::READ}) {
        SCOPED_TRACE(call == IoFaults::OPEN ? "open" : "read");
        makeStore(call == IoFaults::OPEN ? "unopened" : "unread");
        EXPECT_EQ(store(reopen(), stations(0, 4)), counting(0, 4));
        commit();

        IoFaults::fail(call, "20070314_1800", EIO, 1);
        LogCapture log;
        NetcdfPointData* s = reopen();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(log.contains("PROBLEM: Format or ownership problems with the file " + file +
                                 " (Input/output error): it stays where it is, and records of "
                                 "its time are refused until it can be read"))
            << log.text();
        EXPECT_FALSE(log.contains("kept as")) << log.text();
        EXPECT_EQ(store(s, {station(4)}), std::vector<int>{-1});
        // The next hours go on meanwhile, each made anew.
        for (int hour = 1; hour <= 3; ++hour)
            EXPECT_EQ(store(s, {station(4)}, T0 + hour * 3600 + 60), std::vector<int>{0});
        commit();

        if (call == IoFaults::READ)
            s = reopen();
        EXPECT_EQ(store(s, {station(4)}), std::vector<int>{4});
        commit();
        reopen();
        expectRecords(stations(0, 5));
        EXPECT_FALSE(TempTree::exists(file + ".damaged"));
    }

    // A file netCDF refuses is set aside as damaged only once its bytes
    // could all be read.
    makeStore("refused");
    tree.write("refused/20070314_1800", std::string(8192, 'x'));
    IoFaults::fail(IoFaults::READ, "refused/20070314_1800", EIO);
    LogCapture log;
    reopen();
    EXPECT_TRUE(log.contains("PROBLEM: Format or ownership problems with the file " + file +
                             " (Input/output error): it stays where it is"))
        << log.text();
    EXPECT_TRUE(TempTree::exists(file));
    IoFaults::clear();
    reopen();
    EXPECT_TRUE(log.contains("(NetCDF: Unknown file format): kept as " + file + ".damaged"))
        << log.text();
}

// A write of the data file that fails while records are placed, at each
// write from the first of the placement to the sync of the last release
// (netCDF writing a region out as it goes on to another, or its sync): the
// writer of the values goes on after a failed write as a decoder does, and
// netCDF may report the failure to a call that wrote nothing of the value
// lost.  The file, opened again as the disk holds it, counts only records
// whose key, time and every value reached it, and the stations stored
// again are each held once, whole.
TEST_F(DiskErrors, AFailedWriteWhileARecordIsPlacedCountsNoRecordThatIsNotWhole)
{
    const auto profileOf = [](const std::string& id) {
        return std::vector<float>(1100, 200.0f + std::stoi(id.substr(1)));
    };
    const auto storeWithProfiles = [&](NetcdfPointData* s, const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            Placed p = place(s, {id}, {double(T0 + 60)}, false);
            if (!p.handle)
                continue;
            const NetcdfIo io(*p.handle);
            const std::vector<float> values = profileOf(id);
            io.put(io.varId("profile"), NcPos{p.record, 0}, NcPos{1, 1100}, values.data());
            s->releaseHandle(p.handle);
        }
    };
    const auto expectWhole = [&](const std::vector<std::string>& counted) {
        int ncid = -1, var = -1;
        ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
        ASSERT_EQ(nc_inq_varid(ncid, "profile", &var), NC_NOERR);
        for (size_t r = 0; r < counted.size(); ++r) {
            std::vector<float> values(1100);
            const size_t start[2] = {r, 0}, count[2] = {1, 1100};
            EXPECT_EQ(nc_get_vara_float(ncid, var, start, count, values.data()), NC_NOERR);
            EXPECT_EQ(values, profileOf(counted[r])) << "record " << r << " " << counted[r];
        }
        nc_close(ncid);
    };
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE("writes before the failure: " + std::to_string(skip));
        makeStore("write" + std::to_string(skip));
        NetcdfPointData* s = reopen();
        storeWithProfiles(s, stations(0, 3));
        commit();
        IoFaults::fail(IoFaults::WRITE, "/20070314_1800", EIO, 1, skip);
        storeWithProfiles(s, stations(3, 6));
        const bool failed = IoFaults::failed() > 0;
        IoFaults::clear();
        const std::vector<std::string> counted = readRows(file, "stationId");
        EXPECT_EQ(readInts(file, "invTime"), std::vector<int>(counted.size(), T0 + 60));
        EXPECT_EQ(std::count(counted.begin(), counted.end(), ""), 0);
        expectWhole(counted);
        commit();
        storeWithProfiles(s, stations(3, 6));
        commit();
        reopen();
        std::vector<std::string> held = readRows(file, "stationId");
        expectWhole(held);
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, stations(0, 6));
        if (!failed || HasFailure())
            break;
    }
}

// A data file that cannot be opened for want of descriptors refuses the
// records of its time for that request only, counted for the flow to leave
// their bulletins for a later pass: the next request opens it again.
TEST_F(DiskErrors, AFileThatCannotBeOpenedForWantOfDescriptorsIsTriedAgainAtOnce)
{
    makeStore("descriptors");
    EXPECT_EQ(store(reopen(), stations(0, 2)), counting(0, 2));
    commit();
    IoFaults::fail(IoFaults::OPEN, "20070314_1800", EMFILE, 2);
    LogCapture log;
    NetcdfPointData* s = reopen();
    const unsigned shortages = NetcdfPointData::shortageRefusals();
    EXPECT_EQ(store(s, {station(2)}), std::vector<int>{-1});
    EXPECT_EQ(NetcdfPointData::shortageRefusals(), shortages + 1) << log.text();
    EXPECT_EQ(store(s, {station(2)}), std::vector<int>{2}) << log.text();
    // The commit opens the file again to sync it although every other
    // descriptor the limit allows is taken.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit low = limit;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        taken.push_back(fd);
    commit();
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    s = reopen();
    expectRecords(stations(0, 3));

    // The next hour's file, which cannot be made from the template for that
    // reason though the template opens for the retry: its wait and the
    // failed copy are said once, however often it is tried again.
    IoFaults::fail(IoFaults::OPEN, "scrfil." + std::to_string(getpid()), EMFILE);
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(store(s, {station(0)}, T0 + 3660), std::vector<int>{-1});
        NetcdfPointData::retryShortFiles();
    }
    EXPECT_EQ(log.count("Template copy command failed"), 1) << log.text();
    EXPECT_EQ(log.count("/20070314_1900 cannot be made for now"), 1) << log.text();
    IoFaults::clear();
    EXPECT_EQ(store(s, {station(0)}, T0 + 3660), std::vector<int>{0}) << log.text();
}

// A reader that cannot open a data file (a disk error) leaves it out of its
// view until its next check, which lists the directory again though the
// directory has not changed: a check interval later it finds every record.
TEST_F(DiskErrors, AReaderFindsAFileAgainWithinACheckIntervalOnceItReads)
{
    makeStore("read");
    EXPECT_EQ(store(reopen(), stations(0, 3)), counting(0, 3));
    commit();
    NetcdfPointData::forgetAllStores();

    IoFaults::fail(IoFaults::OPEN, "20070314_1800", EIO, 1);
    LogCapture log;
    NetcdfPointData* reader = NetcdfPointData::getNetcdfPointData(dir.c_str(), false, false);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(log.contains("Format or ownership problems with the file " + file +
                             " (Input/output error)"))
        << log.text();
    const TimeRange hour(AbsTime(T0), AbsTime(T0 + 3599));
    auto records = [&] {
        SeqOfPtr<int*> handles;
        int n = 0;
        if (reader->getHandlesForTimeRange(hour, handles))
            for (int i = 0; i < handles.length(); ++i)
                if (PointRecordSet* set = reader->selectTimeRange(hour, handles[i], nullptr)) {
                    n += set->recordCount();
                    delete set;
                }
        reader->releaseHandles(handles);
        return n;
    };
    FakeStoreClock::seconds() += 61;
    EXPECT_EQ(records(), 3) << log.text();
}

} // namespace
