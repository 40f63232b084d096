// Record placement into stores made from CDL, read back with the netCDF
// library: station tables, chains, inventory bins, overflow, rewrites, new
// files per period, location keys and forecast records.
#include "PointDataTestSupport.h"

#include "DiskCommit.h"

#include "LogCapture.h"
#include "TempTree.h"

#include <cmath>

namespace {

const int T0 = 1173895200; // 2007-03-14 18:00:00 UTC

class RecordPlacement : public ::testing::Test {
protected:
    void SetUp() override { QEV_REQUIRE_NCGEN(); }

    // Makes a fresh store directory for each call, so several stores in one test never share
    // files. The template is built from the CDL text, and any override text lands beside it as
    // template.override. The second argument of getNetcdfPointData is the write flag: opening the
    // same directory with false makes later placements fail with "Not set up for writing".
    NetcdfPointData* makeStore(const std::string& cdl, const std::string& overrides = "")
    {
        dir = tree.mkdirs("store" + std::to_string(++_stores));
        std::string error;
        EXPECT_TRUE(Cdl::make(cdl, dir + "/template", &error)) << error;
        // The override file has to exist before the store is opened, because the store reads it
        // with the template.
        if (!overrides.empty())
            tree.write("store" + std::to_string(_stores) + "/template.override", overrides);
        return NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    }

    // Places one record by latitude/longitude rather than by station id. It returns the record
    // index and whether the record is new. The handle is released straight away, so only the
    // record position matters to callers.
    Placed putAt(NetcdfPointData* store, float lat, float lon, double t)
    {
        SeqOf<double> times(t);
        Placed p;
        p.handle = store->getFileHandleAndRecord(LatLonCoord(lat, lon), times, p.record, p.isNew);
        if (p.handle) {
            EXPECT_TRUE(store->releaseHandle(p.handle));
        }
        return p;
    }

    TempTree tree;
    FakeStoreClock clock;
    std::string dir;
    // Counts the stores made so far. The count names their directories store1, store2 and so on,
    // which later tests refer to directly.
    int _stores = 0;
};

TEST_F(RecordPlacement, KeepsTheStationTablesChainsAndBins)
{
    // Setting log_rewrites makes the store list the index of every record placed a second time in
    // a .rewrites file next to the data file.
    std::string cdl = edited(idStoreCdl(), {{"// global attributes:\n",
                                             "// global attributes:\n  :log_rewrites = \"true\" ;\n"}});
    NetcdfPointData* store = makeStore(cdl);
    ASSERT_NE(store, nullptr);
    LogCapture log;
    struct Step {
        const char* id;
        int offset;
        int record;
        bool isNew;
    };
    // Every time falls within the same one-hour file. Repeating a station at the same time returns
    // its old record with isNew false. The table has four slots, so the fifth new station (55555)
    // goes to the overflow area as records 5 and 6.
    const Step steps[] = {
        {"72558", 10, 0, true},   {"72469", 20, 1, true},   {"72558", 610, 2, true},
        {"10000", 620, 3, true},  {"99999", 3000, 4, true}, {"55555", 3100, 5, true},
        {"55555", 3200, 6, true}, {"72558", 10, 0, false},  {"55555", 3100, 5, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.id) + " " + std::to_string(s.offset));
        Placed p = place(store, {s.id}, {double(T0 + s.offset)});
        ASSERT_NE(p.handle, nullptr) << log.text();
        EXPECT_EQ(p.record, s.record);
        EXPECT_EQ(p.isNew, s.isNew);
        // Every time here lies within one hour of T0, so each placement uses the same file.
        EXPECT_EQ(NetcdfPointData::lastFileTimeStamp(), "20070314_1800");
    }
    // One line for the file's overflow records, once they are committed.
    EXPECT_EQ(log.count("Static information area overflow in the file "), 0);
    std::string why;
    // The overflow line counted below appears only after this commit, never at placement time.
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    EXPECT_EQ(log.count("Static information area overflow in the file " + dir +
                        "/20070314_1800: 2 records were placed in its overflow area"),
              1)
        << log.text();

    const std::string file = dir + "/20070314_1800";
    // The static id table is kept sorted, so its order differs from the order in which stations
    // arrived.
    EXPECT_EQ(readRows(file, "staticIds"),
              (std::vector<std::string>{"10000", "72469", "72558", "99999"}));
    EXPECT_EQ(readInts(file, "nStaticIds"), std::vector<int>{4});
    // Each entry is the newest record of the station in the same slot of the sorted table. For
    // example, slot 2 is 72558, whose latest record is 2.
    EXPECT_EQ(readInts(file, "lastRecord"), (std::vector<int>{3, 1, 2, 4}));
    // Records chain backwards per station: record 2 points to 72558's earlier record 0, and
    // overflow record 6 points to 5. A first record has -1.
    EXPECT_EQ(readInts(file, "prevRecord"), (std::vector<int>{-1, -1, 0, -1, -1, -1, 5}));
    EXPECT_EQ(readInts(file, "isOverflow"), (std::vector<int>{0, 0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(readInts(file, "firstOverflow"), std::vector<int>{5});
    // Bins of 300 s: 10 and 20 s in bin 0, 610 and 620 in bin 2, the rest in bin 10.
    EXPECT_EQ(readInts(file, "inventory"), (std::vector<int>{4, 1, 5, 1 << 10}));
    // The file-wide mask is the OR of all the per-station masks.
    EXPECT_EQ(readInts(file, "globalInventory"), std::vector<int>{1 | 4 | 1 << 10});
    // firstInBin and lastInBin give the first and last record index in each of the 12 bins, with
    // -1 for an empty bin. For example, bin 10 spans records 4 to 6.
    EXPECT_EQ(readInts(file, "firstInBin"), (std::vector<int>{0, -1, 2, -1, -1, -1, -1, -1, -1, -1, 4, -1}));
    EXPECT_EQ(readInts(file, "lastInBin"), (std::vector<int>{1, -1, 3, -1, -1, -1, -1, -1, -1, -1, 6, -1}));
    EXPECT_EQ(readInts(file, "invTime"),
              (std::vector<int>{T0 + 10, T0 + 20, T0 + 610, T0 + 620, T0 + 3000, T0 + 3100, T0 + 3200}));
    EXPECT_EQ(readRows(file, "stationId"),
              (std::vector<std::string>{"72558", "72469", "72558", "10000", "99999", "55555", "55555"}));
    // The two repeated placements went back to records 0 and 5, and these are the lines the
    // rewrite log holds.
    EXPECT_EQ(TempTree::readFile(file + ".rewrites"), "0\n5\n");
    // After each placement has released its handle, the store reports no clients left.
    EXPECT_EQ(NetcdfPointDataInspector{store}.clients(), 0);

    // A store made afresh reads the same bookkeeping back from the file,
    // once the commit above has brought it to the disk.
    NetcdfPointData::deleteAllStores();
    // A new store over the same directory must rebuild the chains and table from the committed
    // file alone.
    NetcdfPointData* again = new NetcdfPointData(dir.c_str(), true, false);
    Placed p = place(again, {"72469"}, {double(T0 + 20)});
    EXPECT_EQ(p.record, 1);
    EXPECT_FALSE(p.isNew);
    p = place(again, {"55555"}, {double(T0 + 3200)});
    EXPECT_EQ(p.record, 6);
    EXPECT_FALSE(p.isNew);
    // A new time for 72469 appends record 7. It chains to that station's previous newest record 1
    // and becomes the new lastRecord in slot 1, where 72469 sorts.
    p = place(again, {"72469"}, {double(T0 + 1000)});
    EXPECT_EQ(p.record, 7);
    EXPECT_TRUE(p.isNew);
    EXPECT_EQ(readInts(file, "prevRecord")[7], 1);
    EXPECT_EQ(readInts(file, "lastRecord")[1], 7);
    delete again;
}

TEST_F(RecordPlacement, MakesAFilePerPeriodNamedByItsStart)
{
    // Each case lands in a different file. Each file starts empty, so every first placement is
    // record 0.
    NetcdfPointData* store = makeStore(idStoreCdl());
    ASSERT_NE(store, nullptr);
    const struct {
        int offset;
        const char* name;
    } cases[] = {{3599, "20070314_1800"}, {3600, "20070314_1900"}, {-1, "20070314_1700"},
                 {7205, "20070314_2000"}, {INT32_MAX - T0, "20380119_0300"}};
    for (const auto& c : cases) {
        Placed p = place(store, {"72558"}, {double(T0 + c.offset)});
        ASSERT_NE(p.handle, nullptr) << c.name;
        EXPECT_EQ(p.record, 0);
        EXPECT_EQ(NetcdfPointData::lastFileTimeStamp(), c.name);
        // Files are named by the start of their hour. An offset of -1 falls in the hour before T0,
        // and 7205 falls two hours after it.
        EXPECT_TRUE(TempTree::exists(dir + "/" + c.name));
    }
    // No scratch file left behind may start with "scrfil" once the files have been made.
    for (const std::string& name : TempTree::listFiles(dir))
        EXPECT_NE(name.compare(0, 6, "scrfil"), 0) << name;
    // One file time is kept per file made, which is five here.
    EXPECT_EQ(NetcdfPointDataInspector{store}.fileTimes().length(), 5);
    EXPECT_EQ(FakeStoreClock::paused(), 5);

    // The last file of a time: one whose period would reach past the last
    // second a time holds, or begin before the first a file name holds, is
    // never made.
    NetcdfPointData* late = makeStore(idStoreCdl(), "fileEndOffset 600\n");
    // With fileEndOffset 600, a file's period reaches 600 s past its hour. The hour holding
    // INT32_MAX therefore cannot be covered, and a time of 10 s is refused too.
    ASSERT_NE(late, nullptr);
    for (double t : {double(INT32_MAX), 10.0}) {
        LogCapture log;
        EXPECT_EQ(place(late, {"72558"}, {t}).handle, nullptr);
        EXPECT_TRUE(log.contains("PROBLEM: No data file can hold the time ")) << log.text();
    }
    // The check is on the late store's directory, since makeStore moved dir. Only the template
    // files and the pass journal may exist there, which shows that a refusal creates no data file.
    for (const std::string& name : TempTree::listFiles(dir))
        EXPECT_TRUE(name.compare(0, 8, "template") == 0 || name == "passJournal") << name;
}

TEST_F(RecordPlacement, RefusesWhatItCannotPlaceBeforeWritingAnything)
{
    NetcdfPointData* store = makeStore(idStoreCdl(), "");
    NetcdfPointData* located = makeStore(latLonStoreCdl());
    ASSERT_NE(store, nullptr);
    ASSERT_NE(located, nullptr);
    // This store opens the directory makeStore created last (the lat/lon store) without the write
    // flag.
    NetcdfPointData* readOnly = NetcdfPointData::getNetcdfPointData(dir.c_str(), false, false);
    ASSERT_NE(readOnly, nullptr);
    struct Case {
        NetcdfPointData* store;
        std::vector<std::string> ids;
        std::vector<double> times;
        const char* message;
    };
    // T0 + 5 lies in the first hour. Each case below is refused for exactly one reason and logs
    // that reason.
    const double t = T0 + 5;
    const Case cases[] = {
        {readOnly, {}, {t}, "Not set up for writing in getFileHandleAndRecord"},
        {store, {"72558"}, {}, "No time data in getFileHandleAndRecord"},
        {store, {"72558"}, {-5.0}, "Undefined time getFileHandleAndRecord"},
        {store, {"72558"}, {NAN}, "Undefined time getFileHandleAndRecord"},
        {store, {"72", "558"}, {t}, "Wrong number of ids in getFileHandleAndRecord"},
        {store, {"72558"}, {t, t}, "Wrong number of times in getFileHandleAndRecord"},
        {store, {"7255812"}, {t}, "Id 7255812 too long for its variable in getFileHandleAndRecord"},
        {located, {}, {t}, "File is lat/lon indexed in getFileHandleAndRecord"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LogCapture log;
        // An empty id list is passed to the stores that do not index by id.
        EXPECT_EQ(place(c.store, c.ids, c.times).handle, nullptr);
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
    LogCapture log;
    int record = -1;
    bool isNew = false;
    SeqOf<double> times(t);
    // An id-indexed store refuses a placement by position, and a position store refuses
    // out-of-range or NaN coordinates. The four bad coordinates below each log the same message
    // once.
    EXPECT_EQ(store->getFileHandleAndRecord(LatLonCoord(1, 2), times, record, isNew), nullptr);
    EXPECT_TRUE(log.contains("File not lat/lon indexed in getFileHandleAndRecord"));
    for (LatLonCoord bad : {LatLonCoord(90.0001f, 0), LatLonCoord(0, -180.5f), LatLonCoord(NAN, 0),
                            LatLonCoord(0, NAN)})
        EXPECT_EQ(located->getFileHandleAndRecord(bad, times, record, isNew), nullptr);
    EXPECT_EQ(log.count("lat/lon values out of range in getFileHandleAndRecord"), 4);
    // The refused calls left the file as the template made it.
    EXPECT_EQ(readInts(tree.path("store1/20070314_1800"), "nStaticIds"), std::vector<int>{0});
    EXPECT_EQ(readInts(tree.path("store1/20070314_1800"), "globalInventory"), std::vector<int>{0});

    // A time past the last bin goes into the last bin (7 bins of 514 s).
    NetcdfPointData* sevenBins = makeStore(idStoreCdl(), "nInventoryBins 7\n");
    ASSERT_NE(sevenBins, nullptr);
    // With 7 bins the width is 514 s. T0 + 3599 would be bin 3599/514 = 7, one past the last, so
    // it is clamped to bin 6 and the mask is 1 << 6.
    ASSERT_NE(place(sevenBins, {"72558"}, {double(T0 + 3599)}).handle, nullptr);
    EXPECT_EQ(readInts(dir + "/20070314_1800", "globalInventory"), std::vector<int>{1 << 6});
}

// The records placed after the last commit, with the file as a power loss
// can leave it: as the page cache held it (a kill), only the first sector of
// its header new (the record count ahead of records that never reached the
// disk) and its header old with the pages after it new (bins and table
// naming records past the count).  The store opens it with the committed
// records only, its bookkeeping made again from them with a line, and the
// records placed again make the file of the uninterrupted run.
TEST_F(RecordPlacement, RecordsNoCommitCountedAreTakenBackWhateverPagesReachedTheDisk)
{
    NetcdfPointData* store = makeStore(idStoreCdl());
    ASSERT_NE(store, nullptr);
    const std::string file = dir + "/20070314_1800";
    // The journal path is taken relative to the temporary tree root, because tree.write expects a
    // relative path.
    const std::string journal = dir.substr(tree.path("").size()) + "/passJournal";
    typedef std::vector<std::pair<const char*, int>> Steps;
    // Four stations fill the table; the fifth is an overflow station.
    const Steps committed = {{"72558", 10}, {"72469", 20}, {"72558", 610}};
    const Steps after = {{"10000", 620}, {"72558", 3000}, {"99999", 3100}, {"55555", 3200},
                         {"55555", 3300}};
    const auto placeAll = [](NetcdfPointData* s, const Steps& steps) {
        for (const auto& step : steps)
            EXPECT_NE(place(s, {step.first}, {double(T0 + step.second)}).handle, nullptr);
    };
    const auto bookkeeping = [&file] {
        std::vector<std::vector<int>> values;
        for (const char* var : {"nStaticIds", "lastRecord", "prevRecord", "inventory",
                                "globalInventory", "firstOverflow", "isOverflow", "firstInBin",
                                "lastInBin", "invTime"})
            values.push_back(readInts(file, var));
        return std::make_pair(values, readRows(file, "stationId"));
    };
    // Only these three records are committed. The bytes of the file and journal at that point make
    // up the synced state.
    placeAll(store, committed);
    std::string why;
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    const std::string synced = TempTree::readFile(file);
    const std::string notes = TempTree::readFile(tree.path(journal));
    placeAll(store, after);
    // The cached bytes hold all eight records, and the bookkeeping read from them is the expected
    // end state after replay.
    const std::string cached = TempTree::readFile(file);
    const auto whole = bookkeeping();
    ASSERT_EQ(whole.second.size(), 8u);

    // The first two states show the record count of 8 against the 3 that were committed, so 5
    // records are taken back. The third shows an old count of 3 with newer bins and table, so the
    // bookkeeping is rebuilt instead.
    const std::string takenBack = "5 records of " + file + " past the 3 that its last commit "
                                  "counted were taken back";
    const struct {
        const char* what;
        std::string bytes;
        std::string line;
    } states[] = {
        {"as the page cache held it", cached, takenBack},
        {"the header's first sector new", cached.substr(0, 512) + synced.substr(512), takenBack},
        {"the header old, the pages after it new", synced.substr(0, 512) + cached.substr(512),
         "The counters of " + file + " name records past its 3 (nStaticIds of 4, "
         "firstOverflow of 6: its header is older than the pages after it); its bookkeeping is "
         "made again from its records"},
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        // The stores are dropped and the disk is committed before the state's bytes are written. A
        // store still open or a pending write could otherwise overwrite the simulated state.
        NetcdfPointData::forgetAllStores();
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        tree.write(file.substr(tree.path("").size()), state.bytes);
        // The journal is restored to what it held at the commit, to match the simulated file.
        tree.write(journal, notes);
        LogCapture log;
        store = NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
        ASSERT_NE(store, nullptr);
        // The committed records are found again; nothing past them is.
        const Placed first = place(store, {"72558"}, {double(T0 + 610)});
        EXPECT_EQ(first.record, 2);
        EXPECT_FALSE(first.isNew);
        // Only the three committed records remain in the reopened file.
        EXPECT_EQ(readInts(file, "invTime").size(), 3u);
        EXPECT_TRUE(log.contains(state.line)) << log.text();
        EXPECT_FALSE(log.contains("cannot be used")) << log.text();
        placeAll(store, after);
        // Replaying the later placements must give exactly the bookkeeping of the run that was
        // never interrupted.
        EXPECT_EQ(bookkeeping(), whole);
    }
}

TEST_F(RecordPlacement, KeepsAStaticTableWithoutChainsSorted)
{
    // No time variables: one file per minute, a record per call, stations
    // still kept in order (the table is read before it is shifted).
    std::string cdl = edited(idStoreCdl(), {{"nInventoryBins = 12", "nInventoryBins = 1"},
                                            {"  double timeObs(recNum) ;\n", ""},
                                            {"    timeObs:units = \"seconds since 1970-1-1 00:00:00.0\" ;\n", ""},
                                            {"  int invTime(recNum) ;\n", ""},
                                            {"  int prevRecord(recNum) ;\n", ""},
                                            {"  :timeVariables = \"timeObs\" ;\n", ""},
                                            {"  :filePeriod = 3600 ;\n", ""},
                                            {"  :fileEndOffset = 3599 ;\n", ""},
                                            {"  firstInBin = -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 ;\n", ""},
                                            {"  lastInBin = -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 ;\n", ""}});
    NetcdfPointData* store = makeStore(cdl);
    ASSERT_NE(store, nullptr);
    // Without time variables each call appends a record, even for a station already placed at the
    // same time.
    for (const char* id : {"72558", "72469", "72558", "10000"})
        ASSERT_NE(place(store, {id}, {double(T0 + 5)}).handle, nullptr);
    // The fifth call takes record 4. It is not matched to 72558's earlier record, because with no
    // times there is nothing to match on.
    EXPECT_EQ(place(store, {"72558"}, {double(T0 + 5)}).record, 4);
    const std::string file = dir + "/20070314_1800";
    // Three distinct stations fill three of four slots in sorted order, and the unused slot stays
    // empty.
    EXPECT_EQ(readRows(file, "staticIds"), (std::vector<std::string>{"10000", "72469", "72558", ""}));
    // 72558 was placed as records 0, 2 and 4, and its slot keeps the newest one.
    EXPECT_EQ(readInts(file, "lastRecord"), (std::vector<int>{3, 1, 4, -1}));
}

TEST_F(RecordPlacement, KeysLocationsLikeThe32BitOriginal)
{
    NetcdfPointDataInspector in{makeStore(latLonStoreCdl())};
    ASSERT_NE(in.store, nullptr);
    const LatLonCoord origin(0, 0);
    struct Case {
        int totalIdLen;
        LatLonCoord at;
        const char* key;
    };
    // The expected key for each totalIdLen and position, compared as given.
    const Case cases[] = {
        {13, origin, "0dbba01b7740"},
        {7, origin, "384708"},
        {11, LatLonCoord(-90, 180), "0000057e40"},
        {9, LatLonCoord(39.74f, -104.99f), "32ae1d4d"},
    };
    for (const Case& c : cases) {
        TextString key;
        // An empty id list with a coordinate asks makeKey for a position key.
        EXPECT_TRUE(in.makeKey(c.totalIdLen, SeqOf<TextString>(), &c.at, key));
        EXPECT_EQ(key, c.key) << c.totalIdLen;
    }
    SeqOf<TextString> ids("72");
    ids.append("558");
    TextString key;
    // Ids are joined into one key. Five characters need a totalIdLen of 6, and 5 is refused.
    EXPECT_TRUE(in.makeKey(6, ids, nullptr, key));
    EXPECT_EQ(key, "72558");
    LogCapture log;
    EXPECT_FALSE(in.makeKey(5, ids, nullptr, key));
    EXPECT_TRUE(log.contains("Length of static id too long in getFileHandleAndRecord"));
    // A length of 6 is too small for a position key, although 7 works in the cases above.
    EXPECT_FALSE(in.makeKey(6, SeqOf<TextString>(), &origin, key));
    EXPECT_TRUE(log.contains("totalIdLen dimension too small for lat/lon encoding in getFileHandleAndRecord"));

    // Records by position: the same place and time is the same record.
    EXPECT_EQ(putAt(in.store, 0, 0, T0).record, 0);
    EXPECT_EQ(putAt(in.store, 90, -180, T0 + 1).record, 1);
    Placed same = putAt(in.store, 0, 0, T0);
    EXPECT_EQ(same.record, 0);
    EXPECT_FALSE(same.isNew);
    // The same place at a new time appends record 2, which the chain below links back to record 0.
    EXPECT_EQ(putAt(in.store, 0, 0, T0 + 60).record, 2);
    const std::string file = dir + "/20070314_1800";
    EXPECT_EQ(readInts(file, "prevRecord"), (std::vector<int>{-1, -1, 0}));
    PointNetcdfFileInfo* info = in.fileInfo(AbsTime(T0));
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->recordIds);
    // The file's record ids begin with the origin's key, the same one makeKey gave for length 13
    // above.
    EXPECT_STREQ(info->recordIds.get(), "0dbba01b7740");
}

TEST_F(RecordPlacement, PlacesForecastRecordsByValidTime)
{
    std::string cdl =
        edited(idStoreCdl(), {{"  float latitude", "  double refTime(recNum) ;\n  float latitude"},
                              {"\"timeObs\"", "\"refTime,timeObs\""},
                              {"nInventoryBins = 12", "nInventoryBins = 24"},
                              {"  firstInBin = -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 ;\n", ""},
                              {"  lastInBin = -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 ;\n", ""},
                              {":filePeriod = 3600", ":filePeriod = 86400"},
                              {":fileEndOffset = 3599", ":fileEndOffset = 86400"},
                              {"// global attributes:\n",
                               "// global attributes:\n  :have_forecasts = \"true\" ;\n"}});
    NetcdfPointData* store = makeStore(cdl);
    ASSERT_NE(store, nullptr);
    // The first time is the reference time and the second is the valid time. Different valid times
    // under one reference give separate records.
    EXPECT_EQ(place(store, {"KDEN"}, {double(T0), double(T0 + 3600)}).record, 0);
    EXPECT_EQ(place(store, {"KDEN"}, {double(T0), double(T0 + 7200)}).record, 1);
    Placed same = place(store, {"KDEN"}, {double(T0), double(T0 + 3600)});
    EXPECT_EQ(same.record, 0);
    EXPECT_FALSE(same.isNew);
    // Another reference time is another file, named by that time.
    EXPECT_EQ(place(store, {"KDEN"}, {double(T0 + 60), double(T0 + 3600)}).record, 0);
    EXPECT_EQ(NetcdfPointData::lastFileTimeStamp(), "20070314_1801");
    // The first time above 0 is the reference time.
    EXPECT_EQ(place(store, {"KDEN"}, {0.0, double(T0 + 3600)}).record, 0);
    EXPECT_EQ(NetcdfPointData::lastFileTimeStamp(), "20070314_1900");
    LogCapture log;
    // The valid time is 90000 s past the reference, beyond the fileEndOffset of 86400, so the
    // placement is refused.
    EXPECT_EQ(place(store, {"KDEN"}, {double(T0), double(T0 + 90000)}).handle, nullptr);
    EXPECT_TRUE(log.contains("Forecast time out of range: 90000 for " + dir)) << log.text();
    const std::string file = dir + "/20070314_1800";
    EXPECT_EQ(readInts(file, "prevRecord"), (std::vector<int>{-1, 0}));
    // invTime holds valid times, not reference times.
    EXPECT_EQ(readInts(file, "invTime"), (std::vector<int>{T0 + 3600, T0 + 7200}));
    // 3600 s and 7200 s after the start fall into bins 0 and 1 of 3756 s.
    EXPECT_EQ(readInts(file, "globalInventory"), std::vector<int>{3});
}

} // namespace
