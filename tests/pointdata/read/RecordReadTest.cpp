// Records read through handles, and record sets filled by time range and by
// id, from stores written with the store's own write path.
#include "ReadFixture.h"

#include "PointRecordSet.h"

#include <filesystem>

namespace {

// Copies each id into a std::string so gtest can compare and print whole vectors; an empty
// sequence gives an empty vector.
std::vector<std::string> texts(const SeqOf<TextString>& ids)
{
    std::vector<std::string> out;
    for (int i = 0; i < ids.length(); ++i)
        out.push_back(ids[i].c_str());
    return out;
}

// Builds the vector from the length() ints that start at elements().
std::vector<int> ints(const SeqOf<int>& s)
{
    return std::vector<int>(s.elements(), s.elements() + s.length());
}

using Strings = std::vector<std::string>;
using Ints = std::vector<int>;

// The station store's first hour holds nine records, numbered 0 to 8, for ids A to E.
TEST_F(ReadSide, RecordsOfOneFileByRangeIdAndNumber)
{
    NetcdfPointData* store = stationStore();
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    SeqOfPtr<int*> handles;
    // The range 0..3599 lies inside one file, so exactly one handle comes back.
    ASSERT_TRUE(store->getHandlesForTimeRange(range(0, 3599), handles));
    ASSERT_EQ(handles.length(), 1);
    int* h = handles[0];

    int first = -1, count = -1;
    SeqOf<TextString> ids;
    // A range that reaches past both ends of the file still yields first 0 and count 9, which is
    // the file's whole record span.
    EXPECT_TRUE(store->getRecordRange(range(-100, 4000), h, first, count));
    EXPECT_EQ(Ints({first, count}), Ints({0, 9}));
    // Each id is listed once, however many records it has, and first/count are filled with the
    // same span that getRecordRange gives.
    EXPECT_TRUE(store->getIdsInTimeRange(range(0, 3599), h, ids, first, count));
    EXPECT_EQ(texts(ids), Strings({"A", "B", "C", "D", "E"})); // E has three records
    EXPECT_EQ(Ints({first, count}), Ints({0, 9}));
    // Bins 5 and 6 hold only the overflow station's three records.
    EXPECT_TRUE(store->getIdsInTimeRange(range(1790, 1810), h, ids, first, count));
    EXPECT_EQ(texts(ids), Strings({"E"}));
    // The span 4..8 takes in A's records 5 and 6 (see the id cases below), yet only E is named.
    // Ids are kept by record time, while first/count cover the whole span of the bins.
    EXPECT_EQ(Ints({first, count}), Ints({4, 5}));
    // Bin 7 holds nothing.
    EXPECT_FALSE(store->getRecordRange(range(2110, 2200), h, first, count));
    EXPECT_FALSE(store->getIdsInTimeRange(range(2110, 2200), h, ids, first, count));

    SeqOf<int> records;
    struct Case {
        const char* id;
        int from, to;
        Ints want;
    };
    // Both ends of the range are inclusive: A at exactly 2400 gets only record 5. E from 1800 gets
    // 7 and 8 but not 4, while 1799..1801 below does get 4, so record 4 lies at second 1799.
    for (const Case& c : {Case{"A", 0, 3599, {0, 5, 6}}, Case{"A", 2400, 2400, {5}},
                          Case{"E", 1800, 3599, {7, 8}}, Case{"D", 0, 3599, {3}}}) {
        EXPECT_TRUE(store->getRecordsForId(c.id, range(c.from, c.to), h, records)) << c.id;
        EXPECT_EQ(ints(records), c.want) << c.id;
    }
    // Records 4, 7 and 8 are E's overflow records. Each record's time is tested, so A's records 5
    // and 6, which lie later in the same bins, are left out.
    EXPECT_TRUE(store->getRecordsInTimeRange(range(1799, 1801), h, records));
    EXPECT_EQ(ints(records), Ints({4, 7, 8}));
    EXPECT_TRUE(store->getRecordsInTimeRange(range(0, 3599), h, records));
    EXPECT_EQ(records.length(), 9);

    ids = SeqOf<TextString>();
    SeqOf<long> times;
    // Reads the ids of three records starting at record 4, which are records 4, 5 and 6.
    EXPECT_TRUE(store->getRecordIds(h, 4, 3, ids));
    EXPECT_EQ(texts(ids), Strings({"E", "A", "A"}));
    // Reads the times of records 0 and 1; record 1 lies 600 s after the fixture's T0.
    EXPECT_TRUE(store->getRecordTimes(h, 0, 2, times));
    ASSERT_EQ(times.length(), 2);
    EXPECT_EQ(times[1], T0 + 600);
    // Collects the messages of the three refused calls below.
    LogCapture log;
    // Records 8 and 9 are asked for, but the file ends at record 8, so the call is refused.
    EXPECT_FALSE(store->getRecordIds(h, 8, 2, ids));
    EXPECT_FALSE(store->getRecordsForId("Z", range(0, 3599), h, records));
    int stray = 0;
    // A pointer this store never handed out is not a handle, so the file lookup fails.
    EXPECT_FALSE(store->getRecordTimes(&stray, 0, 1, times));
    EXPECT_TRUE(log.contains("Range of records does not exist in file."));
    EXPECT_TRUE(log.contains("Id Z not present "));
    EXPECT_TRUE(log.contains("Could not find file that handle refers to"));

    // Both arrays start at 1, so reading back the fill value shows the call wrote them.
    float lats[2] = {1, 1}, lons[2] = {1, 1};
    SeqOf<int> firsts(7), counts(2);
    EXPECT_TRUE(store->getLatLons(handles, firsts, counts, lats, lons));
    EXPECT_EQ(lats[0], NC_FILL_FLOAT); // the writer of ids leaves positions to the decoder
    // The one open handle counts as one client of its file; releasing the handle drops the count
    // to zero.
    EXPECT_EQ(in.clients(), 1);
    EXPECT_TRUE(store->releaseHandles(handles));
    EXPECT_EQ(in.clients(), 0);
}

// The first store instance is the one place() writes through; the second, opened with false, does
// the reads.
TEST_F(ReadSide, AStaticStoreAnswersWithItsFileTime)
{
    std::string path = tree.path("static.nc");
    std::string error;
    ASSERT_TRUE(Cdl::make(idStoreCdl(), path, &error)) << error;
    NetcdfPointData* w = NetcdfPointData::getNetcdfPointData(path.c_str(), true, true);
    ASSERT_NE(w, nullptr);
    // Records are placed with no time values given, and reading them back below gives each one the
    // time 1.
    EXPECT_NE(place(w, {"A"}, {}).handle, nullptr);
    EXPECT_NE(place(w, {"B"}, {}).handle, nullptr);
    NetcdfPointData* store = NetcdfPointData::getNetcdfPointData(path.c_str(), false, true);
    ASSERT_NE(store, nullptr);

    SeqOfPtr<int*> handles;
    ASSERT_TRUE(store->getHandlesForTimeRange(range(0, 10), handles));
    SeqOf<long> times;
    // Both records report 1 s, the same value the store gives as its only store time at the end.
    EXPECT_TRUE(store->getRecordTimes(handles[0], 0, 2, times));
    EXPECT_EQ(std::vector<long>(times.elements(), times.elements() + 2), std::vector<long>({1, 1}));
    SeqOf<TextString> ids;
    int first = -1, count = -1;
    EXPECT_TRUE(store->getIdsInTimeRange(range(0, 10), handles[0], ids, first, count));
    EXPECT_EQ(texts(ids), Strings({"A", "B"}));

    SeqOf<DataTime> dataTimes;
    SeqOf<AbsTime> plain;
    // A static store reports exactly one DataTime, and it is static.
    EXPECT_TRUE(store->getStoreDataTimes(dataTimes, 0));
    ASSERT_EQ(dataTimes.length(), 1);
    EXPECT_TRUE(dataTimes[0].isStatic());
    EXPECT_TRUE(store->getIdAbsTimes("B", plain, 0));
    EXPECT_EQ(plain.length(), 1);
    // An unknown id is still a success, with an empty list, unlike getRecordsForId, which returned
    // false for Z.
    EXPECT_TRUE(store->getIdAbsTimes("Q", plain, 0));
    EXPECT_EQ(plain.length(), 0);
    EXPECT_TRUE(store->getStoreTimes(plain, 0));
    ASSERT_EQ(plain.length(), 1);
    EXPECT_EQ(plain[0].seconds(), 1);
    EXPECT_TRUE(store->releaseHandles(handles));
}

// The three hourly files are each opened once, and the handles come back in time order.
TEST_F(ReadSide, RecordSetsByTimeRangeAndById)
{
    NetcdfPointData* store = stationStore();
    ASSERT_NE(store, nullptr);
    NetcdfPointDataInspector in{store};
    SeqOfPtr<int*> handles;
    ASSERT_TRUE(store->getHandlesForTimeRange(range(-7200, 10000), handles));
    ASSERT_EQ(handles.length(), 3);
    // The stamp of each handle names its file's hour: the first handle is 1800 and the third is
    // 2000.
    EXPECT_EQ(store->getFileTimeStamp(handles[0]), "20070314_1800");
    EXPECT_EQ(store->getFileTimeStamp(handles[2]), "20070314_2000");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(in.fileInfo(AbsTime(T0 + 3600 * i))->clientCount, 1);
    int* h = handles[0];

    // A nullptr set asks for a new set; the caller owns it and deletes it at the end.
    PointRecordSet* all = store->selectTimeRange(range(0, 3599), h, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(ints(all->firsts), Ints({0}));
    EXPECT_EQ(ints(all->counts), Ints({9}));
    ASSERT_EQ(all->times.length(), 9);
    // Every record of the set carries a non-zero time.
    for (int i = 0; i < 9; ++i)
        EXPECT_NE(all->times[i], 0) << i;
    EXPECT_EQ(texts(all->ids)[8], "E");

    // Part of bins 5 and 6: the records of those bins, each time tested.
    PointRecordSet* part = store->selectTimeRange(range(1800, 1850), h, nullptr);
    ASSERT_NE(part, nullptr);
    // Record 4 lies at 1799, outside 1800..1850, so the only slice starts at record 7 and holds
    // records 7 and 8.
    EXPECT_EQ(ints(part->firsts), Ints({7}));
    EXPECT_EQ(ints(part->counts), Ints({2}));

    LogCapture log;
    // For an empty range, a nullptr set gives back nullptr, while a set that is passed in comes
    // back unchanged with its nine records.
    EXPECT_EQ(store->selectTimeRange(range(2110, 2200), h, nullptr), nullptr);
    EXPECT_EQ(store->selectTimeRange(range(2110, 2200), h, all), all);
    // A range with no record is an answer, not a problem.
    EXPECT_EQ(log.count("PROBLEM"), 0) << log.text();
    EXPECT_EQ(all->recordCount(), 9);

    PointRecordSet* a = store->selectIdRecords("A", range(0, 3599), h, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ints(a->firsts), Ints({0, 5})); // records 5 and 6 in one slice
    EXPECT_EQ(ints(a->counts), Ints({1, 2}));
    EXPECT_EQ(texts(a->ids), Strings({"A", "A", "A"}));
    // The times are T0+300, T0+2400 and T0+2460, which are records 0, 5 and 6.
    EXPECT_EQ(std::vector<long>(a->times.elements(), a->times.elements() + 3),
              std::vector<long>({T0 + 300, T0 + 2400, T0 + 2460}));
    // The same id from the next file goes in front, as its own slice.
    EXPECT_EQ(store->selectIdRecords("A", range(3600, 7199), handles[1], a), a);
    // The slices are now 0, 0 and 5: the second file's A record is its own record 0, and it now
    // comes first.
    EXPECT_EQ(ints(a->firsts), Ints({0, 0, 5}));
    // An unknown id adds nothing; the set stays at 3 + 1 = 4 records.
    EXPECT_EQ(store->selectIdRecords("Q", range(0, 3599), h, a), a);
    EXPECT_EQ(a->recordCount(), 4);

    // The sets are deleted by the caller, here before the handles are released.
    delete all;
    delete part;
    delete a;
    EXPECT_TRUE(store->releaseHandles(handles));
    EXPECT_EQ(in.clients(), 0);

    // The files that hold a station: by its bins, or among the overflow
    // records by their times.
    struct Case {
        const char* id;
        int from, to;
        Strings stamps;
    };
    // The E cases end at 1700 and 1799: only a range that reaches second 1799, where record 4
    // lies, finds the first file. B is found in the 1800 and 2000 files but not in the 1900 file.
    for (const Case& c : {Case{"A", -7200, 10000, {"20070314_1800", "20070314_1900"}},
                          Case{"A", 2700, 4000, {"20070314_1900"}},
                          Case{"B", 0, 10000, {"20070314_1800", "20070314_2000"}},
                          Case{"E", 0, 1700, {}}, Case{"E", 0, 1799, {"20070314_1800"}},
                          Case{"Q", 0, 10000, {}}}) {
        EXPECT_TRUE(store->getHandlesForId(c.id, range(c.from, c.to), handles)) << c.id;
        Strings stamps;
        for (int i = 0; i < handles.length(); ++i)
            stamps.push_back(store->getFileTimeStamp(handles[i]).c_str());
        EXPECT_EQ(stamps, c.stamps) << c.id << " " << c.from;
        // Each handle getHandlesForId returns counts as one client until it is released in the
        // same round.
        EXPECT_EQ(in.clients(), handles.length());
        EXPECT_TRUE(store->releaseHandles(handles));
    }
    EXPECT_EQ(in.clients(), 0);
}

TEST_F(ReadSide, ARecordSetKeepsItsListsInStepOverFilesWithoutIds)
{
    NetcdfPointData* stations = stationStore();
    // Positions without a key long enough to be one: no record ids.
    NetcdfPointData* w = writer("positions", edited(latLonStoreCdl(), {{"  totalIdLen = 13 ;\n", ""}}));
    ASSERT_TRUE(stations && w);
    EXPECT_NE(placeAt(w, 10.0f, 20.0f, T0 + 60).handle, nullptr);
    EXPECT_NE(placeAt(w, 11.0f, 21.0f, T0 + 120).handle, nullptr);
    NetcdfPointData* positions = reader("positions");
    ASSERT_NE(positions, nullptr);

    SeqOfPtr<int*> h1, h2;
    ASSERT_TRUE(stations->getHandlesForTimeRange(range(0, 3599), h1));
    ASSERT_TRUE(positions->getHandlesForTimeRange(range(0, 3599), h2));
    // Its record times read first: the bookkeeping of such a layout then
    // caches no positions.
    SeqOf<long> recordTimes;
    EXPECT_TRUE(positions->getRecordTimes(h2[0], 0, 2, recordTimes));
    PointRecordSet* set = stations->selectTimeRange(range(0, 3599), h1[0], nullptr);
    ASSERT_NE(set, nullptr);
    // Appends the two position records to the nine station records, 9 + 2 = 11. The ids list is
    // padded with "" so that it keeps in step with the lats and times, whose entries 9 and 10
    // belong to the position records.
    EXPECT_EQ(positions->selectTimeRange(range(0, 3599), h2[0], set), set);
    EXPECT_EQ(set->recordCount(), 11);
    EXPECT_EQ(set->ids.length(), 11);
    EXPECT_EQ(set->ids[10], "");
    EXPECT_EQ(set->lats.length(), 11);
    EXPECT_EQ(set->lats[10], 11.0f);
    EXPECT_EQ(set->times.length(), 11);
    EXPECT_EQ(set->times[9], T0 + 60);

    float lats[2], lons[2];
    SeqOf<int> firsts(0), counts(2);
    // Reads the two positions back through the handle as well, so index 1 holds the second
    // record's longitude.
    EXPECT_TRUE(positions->getLatLons(h2, firsts, counts, lats, lons));
    EXPECT_EQ(lons[1], 21.0f);
    delete set;
    EXPECT_TRUE(stations->releaseHandles(h1));
    EXPECT_TRUE(positions->releaseHandles(h2));
}

TEST_F(ReadSide, BinsPastTheLastOneAndFilesRemovedUnderAHandle)
{
    // 7 bins of 514 s: the last seconds of the hour lie past bin 6.
    std::string cdl = edited(idStoreCdl(), {{"nInventoryBins = 12", "nInventoryBins = 7"},
                                            {"-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 ;\n"
                                             "  lastInBin = -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1",
                                             "-1, -1, -1, -1, -1, -1, -1 ;\n"
                                             "  lastInBin = -1, -1, -1, -1, -1, -1, -1"}});
    // The writer is built from the edited CDL, so this store has seven bins instead of twelve.
    NetcdfPointData* w = writer("sevenBins", cdl);
    ASSERT_NE(w, nullptr);
    // T0+3599 is the last second of the first hour, and T0+3600 starts the next file, which is why
    // two handles come back below.
    EXPECT_NE(place(w, {"A"}, {double(T0 + 3599)}).handle, nullptr);
    EXPECT_NE(place(w, {"A"}, {double(T0 + 3600)}).handle, nullptr);
    NetcdfPointData* store = reader("sevenBins");
    ASSERT_NE(store, nullptr);
    SeqOfPtr<int*> handles;
    ASSERT_TRUE(store->getHandlesForTimeRange(range(0, 7199), handles));
    ASSERT_EQ(handles.length(), 2);
    int first = -1, count = -1;
    // The record in the seconds past bin 6 is still found, both as a range and as a record set.
    EXPECT_TRUE(store->getRecordRange(range(3598, 3599), handles[0], first, count));
    EXPECT_EQ(Ints({first, count}), Ints({0, 1}));
    PointRecordSet* set = store->selectTimeRange(range(3598, 3599), handles[0], nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->recordCount(), 1);
    delete set;

    // The older file goes while the reader holds its handle: its reads fail
    // cleanly and the handle still comes back once.
    std::filesystem::remove(dirs[0] + "/20070314_1800");
    // The reads below come after the fake clock has moved 120 s past the removal.
    FakeStoreClock::seconds() += 120;
    SeqOf<int> records;
    EXPECT_FALSE(store->getRecordsInTimeRange(range(0, 3599), handles[0], records));
    EXPECT_FALSE(store->isValidHandle(handles[0]));
    EXPECT_EQ(store->getNcFile(handles[0]), nullptr);
    EXPECT_TRUE(store->isValidHandle(handles[1]));
    // Releasing the handle of the vanished file returns false, while the handle of the file that
    // remains releases normally.
    EXPECT_FALSE(store->releaseHandle(handles[0]));
    EXPECT_TRUE(store->releaseHandle(handles[1]));
}

} // namespace
