// A bulletin stored again, a full disk and a second writer: the pass journal
// of the position-keyed stores, the failure that ends a pass's placements,
// the directory lock, an overflow record of a table without chains, and the
// data files a store did not make.
#include "PointDataTestSupport.h"

#include "ClassicHeader.h"
#include "DiskCommit.h"
#include "IoFaults.h"
#include "LogCapture.h"
#include "PassJournal.h"
#include "TempTree.h"
#include "dmFileTimes.h"
#include "journalNotes.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace {

const int T0 = 1173895200; // 2007-03-14 18:00:00 UTC

// Records keyed by position with no bookkeeping, as the wind stores have.
const char* const WIND_CDL = "netcdf template {\n"
                             "dimensions:\n"
                             "  recNum = UNLIMITED ;\n"
                             "variables:\n"
                             "  double validTime(recNum) ;\n"
                             "  float latitude(recNum) ;\n"
                             "  float longitude(recNum) ;\n"
                             "  float pressure(recNum) ;\n"
                             "// global attributes:\n"
                             "  :cdlDate = \"20070303\" ;\n"
                             "  :timeVariables = \"validTime\" ;\n"
                             "  :filePeriod = 3600 ;\n"
                             "  :fileEndOffset = 3599 ;\n"
                             "}\n";

class RepeatedPass : public StoresUnderFaults {
protected:
    std::string makeDir(const std::string& cdl, const std::string& name = "store")
    {
        const std::string dir = tree.mkdirs(name);
        std::string error;
        EXPECT_TRUE(Cdl::make(cdl, dir + "/template", &error)) << error;
        return dir;
    }
    // The store as a new process finds it.
    NetcdfPointData* reopen()
    {
        NetcdfPointData::forgetAllStores();
        return NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
    }
    // Winds k = from .. to - 1 of a bulletin: all at one position and time
    // (distinct observations, in the hour's file given after 18:00), told
    // apart by their pressure k, or each at its own latitude (apart).  A
    // wind whose release fails (its values did not reach the file) is not
    // placed: its handle is null.
    std::vector<Placed> store(NetcdfPointData* s, int from, int to, bool whole = true, int hour = 0,
                              bool apart = false)
    {
        std::vector<Placed> placed;
        for (int k = from; k < to; ++k) {
            SeqOf<double> times(double(T0 + 3600 * hour + 60));
            Placed p;
            p.handle = s->getFileHandleAndRecord(LatLonCoord(apart ? 0.01f * k : 10.5f, -20.25f),
                                                 times, p.record, p.isNew);
            if (p.handle) {
                writePressure(p, k);
                const bool released = s->releaseHandle(p.handle);
                EXPECT_TRUE(released || !whole);
                if (!released)
                    p.handle = nullptr;
            }
            placed.push_back(p);
        }
        return placed;
    }
    static void writePressure(const Placed& p, int k)
    {
        float pressure = float(k);
        int var = -1;
        EXPECT_EQ(nc_inq_varid(*p.handle, "pressure", &var), NC_NOERR);
        const size_t at = static_cast<size_t>(p.record);
        EXPECT_EQ(nc_put_var1_float(*p.handle, var, &at, &pressure), NC_NOERR);
    }
    std::vector<int> pressures() const
    {
        std::vector<int> p;
        int ncid = -1, var = -1;
        size_t n = 0;
        int dim = -1;
        if (nc_open((dir + "/20070314_1800").c_str(), NC_NOWRITE, &ncid) != NC_NOERR)
            return p;
        nc_inq_unlimdim(ncid, &dim);
        nc_inq_dimlen(ncid, dim, &n);
        std::vector<float> values(n);
        nc_inq_varid(ncid, "pressure", &var);
        if (n > 0)
            nc_get_var_float(ncid, var, values.data());
        nc_close(ncid);
        // An emptied record holds the fill value, beyond any int.
        for (float v : values)
            p.push_back(std::fabs(v) < 1e9f ? static_cast<int>(v) : INT_MIN);
        return p;
    }

    TempTree tree;
    FakeStoreClock clock;
    std::string dir;
};

// A pass that did not end, its records committed, then other bulletins,
// then the same bulletin again in a new process: it takes its own records
// in order, in place, never another bulletin's, and places what the first
// pass did not.  A note of a record that was never committed (the writer
// killed between the two) gives no record.
TEST_F(RepeatedPass, ABulletinStoredAgainTakesItsOwnRecordsAgain)
{
    dir = makeDir(WIND_CDL);
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    s->beginPass("IUCN01 3000 a");
    store(s, 0, 3);
    s->endPass(false);
    std::string why;
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    // Killed after noting call 3's record, before committing it.
    std::ofstream(dir + "/passJournal", std::ios::app) << "R 3 " << T0 << " 3\n";

    s = reopen();
    s->beginPass("IUCN01 3000 b");
    store(s, 100, 101);    // takes record 3
    s->endPass(true);
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    s = reopen();
    LogCapture log;
    s->beginPass("IUCN01 3000 a");
    const std::vector<Placed> again = store(s, 0, 5);
    s->endPass(true);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(again[k].record, k < 3 ? k : k + 1) << k;
        EXPECT_EQ(again[k].isNew, k >= 3) << k;
    }
    EXPECT_TRUE(log.contains("3 records of an earlier pass over IUCN01 3000 a taken again"));
    EXPECT_EQ(pressures(), (std::vector<int>{0, 1, 2, 100, 3, 4}));
}

// A pass that ended, its bulletin stored again (the process stopped before
// the bulletin's file was removed, or a second delivery): the same records
// are written again and none is added, in the same process and in a new
// one.  Another identity is another bulletin; with the data file removed
// the bulletin's records are new again; the oldest passes are forgotten,
// the records they placed counted as placed by passes whose notes are
// lost: their bulletin again adds none of them (each found by its values),
// and a new bulletin whose winds have an old one's position and minute
// at another pressure is stored whole.
TEST_F(RepeatedPass, ABulletinStoredAgainAfterItsPassEndedAddsNothing)
{
    dir = makeDir(WIND_CDL);
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    // The records a pass over winds from .. from + winds - 1 adds.
    const auto added = [&](const std::string& identity, int winds, int from = 0) {
        const size_t before = pressures().size();
        s->beginPass(identity.c_str());
        store(s, from, from + winds);
        s->endPass(true);
        return static_cast<int>(pressures().size() - before);
    };
    std::vector<int> once;
    for (int k = 0; k < 50; ++k)
        once.push_back(k);
    EXPECT_EQ(added("IUCN01 3000 a", 50), 50);
    EXPECT_EQ(added("IUCN01 3000 a", 50), 0);
    std::string why;
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    s = reopen();
    EXPECT_EQ(journalNotes(TempTree::readFile(dir + "/passJournal")),
              "W\nC " + std::to_string(T0) + " 50\nP IUCN01 3000 a\nR 0 " + std::to_string(T0) +
                  " 0 50\nE\n");
    EXPECT_EQ(added("IUCN01 3000 a", 50), 0);
    EXPECT_EQ(pressures(), once);
    EXPECT_EQ(added("IUCN01 3000 b", 50), 50);

    // Cut into its records by another process while the store holds it:
    // the 30 left keep their notes, so that the bulletin again (after the
    // pass that met the cut) takes them and places the rest anew.  A copy
    // restored at its name holds records of unknown passes, among them each
    // of the bulletin's winds: it adds none, however often it comes.
    const std::string hour = dir + "/20070314_1800", full = TempTree::readFile(hour);
    ClassicHeader header;
    ASSERT_EQ(header.check(reinterpret_cast<const unsigned char*>(full.data()), full.size(),
                           full.size()),
              ClassicHeader::GOOD);
    const uint64_t cut = header.recordStart() + 30 * header.recordSize() + 7;
    ASSERT_EQ(truncate(hour.c_str(), static_cast<off_t>(cut)), 0);
    added("IUCN01 3000 a", 50);
    EXPECT_EQ(pressures().size(), 30u);
    EXPECT_EQ(added("IUCN01 3000 a", 50), 20);
    EXPECT_EQ(pressures(), once);
    tree.write("store/copy", full);
    std::filesystem::rename(dir + "/copy", hour);
    EXPECT_EQ(added("IUCN01 3000 a", 50) + added("IUCN01 3000 a", 50), 0);
    EXPECT_EQ(s->passRefusal(), "");

    std::filesystem::remove(dir + "/20070314_1800");
    s = reopen();
    EXPECT_EQ(added("IUCN01 3000 a", 50), 50);
    EXPECT_EQ(pressures(), once);

    for (int k = 0; k < PassJournal::MAX_PASSES; ++k)
        added("other " + std::to_string(k), 1, 1000 + k);
    LogCapture log;
    EXPECT_EQ(added("IUCN01 3000 a", 2), 0);
    EXPECT_TRUE(log.contains("2 records of IUCN01 3000 a are held already in " + dir))
        << log.text();
    // A new wind, given back once the next (held already) has its record,
    // as the decoder gives its handles back: the held one taken back, the
    // new one is whole, and nothing is left counted of the other.
    s->beginPass("IUCN01 3000 c");
    std::vector<Placed> winds(2);
    SeqOf<double> times(double(T0 + 60));
    for (int k = 0; k < 2; ++k) {
        Placed& p = winds[static_cast<size_t>(k)];
        p.handle = s->getFileHandleAndRecord(LatLonCoord(10.5f, -20.25f), times, p.record,
                                             p.isNew);
        ASSERT_NE(p.handle, nullptr);
        writePressure(p, k == 0 ? 5000 : 1);
    }
    for (const Placed& p : winds)
        EXPECT_TRUE(s->releaseHandle(p.handle));
    s->endPass(true);
    EXPECT_EQ(s->passRefusal(), "");
    const std::vector<int> held = pressures();
    EXPECT_EQ(held.size(), 50u + PassJournal::MAX_PASSES + 1);
    EXPECT_EQ(std::count(held.begin(), held.end(), INT_MIN), 0);
    EXPECT_EQ(held.back(), 5000);
}

// A power loss after the data file reached the disk and before the notes of
// the pass since the last commit did, all of them or the first few: every
// record past the count the commit noted is taken back when the store is
// opened, whatever the notes name, and the bulletin stored again places
// them anew past the count, where no reader finds them until they are
// whole, and is held once.  Once a commit has counted them, none is taken
// back.
TEST_F(RepeatedPass, RecordsWhoseNotesMissedThePowerLossArePlacedOver)
{
    dir = makeDir(WIND_CDL);
    const std::string journal = dir + "/passJournal";
    const std::string file = dir + "/20070314_1800";
    std::vector<int> once;
    for (int k = 0; k < 20; ++k)
        once.push_back(k);
    for (int k = 100; k < 130; ++k)
        once.push_back(k);
    for (const int kept : {0, 10}) {
        SCOPED_TRACE(kept);
        std::filesystem::remove(file);
        NetcdfPointData* s = reopen();
        ASSERT_NE(s, nullptr);
        s->beginPass("IUCN01 3000 a");
        store(s, 0, 20);
        s->endPass(true);
        std::string why;
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        const std::string committed = TempTree::readFile(journal);
        EXPECT_NE(journalNotes(committed).find("C " + std::to_string(T0) + " 20\n"),
                  std::string::npos)
            << committed;
        s->beginPass("IUCN01 3000 b");
        store(s, 100, 130);
        s->endPass(true);
        // On the disk: the journal as the commit left it, and the pass's
        // line and first notes after it.
        const std::string since = TempTree::readFile(journal).substr(committed.size());
        size_t cut = 0;
        for (int line = 0; kept > 0 && line <= kept; ++line)
            cut = since.find('\n', cut) + 1;
        tree.write("store/passJournal", committed + since.substr(0, cut));

        LogCapture log;
        s = reopen();
        EXPECT_TRUE(log.contains("30 records of " + file +
                                 " past the 20 that its last commit counted were taken back"))
            << log.text();
        s->beginPass("IUCN01 3000 b");
        const std::vector<Placed> again = store(s, 100, 130);
        s->endPass(true);
        for (int k = 0; k < 30; ++k) {
            EXPECT_EQ(again[k].record, 20 + k) << k;
            EXPECT_TRUE(again[k].isNew) << k;
        }
        EXPECT_EQ(pressures(), once);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        LogCapture quiet;
        s = reopen();
        EXPECT_FALSE(quiet.contains("its last commit counted")) << quiet.text();
    }

    // Killed with a record in each of 50 hour files: the start cuts every
    // count at once and waits for nothing; each file keeps the bytes taken
    // back for its readers' second, which the first record placed in one
    // waits out for all of them together, each then shortened to its count.
    const auto hourFile = [this](int h) {
        return std::string(dmMakeTimeFileName(dir.c_str(), AbsTime(T0 + 3600 * h), "", "").c_str());
    };
    NetcdfPointData* s = reopen();
    std::vector<size_t> sizes;
    for (int h = 1; h <= 50; ++h) {
        store(s, 0, 1, true, h);
        sizes.push_back(std::filesystem::file_size(hourFile(h)));
    }
    const int paused = FakeStoreClock::paused();
    s = reopen();
    EXPECT_EQ(FakeStoreClock::paused(), paused);
    for (int h = 1; h <= 50; ++h) {
        EXPECT_EQ(TempTree::readFile(hourFile(h)).substr(4, 4), std::string(4, '\0')) << h;
        EXPECT_EQ(std::filesystem::file_size(hourFile(h)), sizes[h - 1]) << h;
    }
    store(s, 0, 1, true, 7);
    EXPECT_EQ(FakeStoreClock::paused(), paused + 1);
    for (int h = 1; h <= 50; ++h)
        EXPECT_EQ(std::filesystem::file_size(hourFile(h)) < sizes[h - 1], h != 7) << h;
}

// The notes as a new process reads them: a pass's run cut where a later pass
// took a record and where its file ends, the notes of a removed file
// dropped, and of a file made anew those before it.  The notes of records
// past the committed count of a file an unfinished pass touched are
// dropped with the records; a file no count names holds committed records
// only.  The file is written anew with what is left.
TEST(PassJournalNotes, ReadBackAsTheFilesHoldThem)
{
    TempTree tree;
    const std::string dir = tree.mkdirs("store");
    tree.write("store/passJournal", "P a\nR 0 100 0 10\nR 10 400 0\nE\n"
                                    "P b\nX 100 4\nR 0 100 4\nR 1 200 0 5\n"
                                    "P c\nR 0 300 0 8\nR 8 300 8\nC 300 3\nN 400\n"
                                    "P d\nR 0 400 1\n");
    // A sector the power loss kept from the disk: zeros to its end, and a
    // later line that reached it.
    const std::string notes = TempTree::readFile(dir + "/passJournal");
    tree.write("store/passJournal",
               notes + std::string(512 - notes.size() % 512, '\0') + "R 2 400 3\n");
    PassJournal journal(dir);
    std::string error;
    ASSERT_EQ(journal.open({{100, 20}, {300, 5}, {400, 4}}, error), PassJournal::OPENED) << error;
    // The tail a power loss tore (zeros where the size got ahead of the
    // data) is cut off, the lines after it with it.
    EXPECT_EQ(error, "The pass journal " + dir + "/passJournal ends in " +
                         std::to_string(512 - notes.size() % 512 + 10) + " bytes after its 15 "
                     "whole lines that are no whole line (a write cut short by a stop or a power "
                     "loss); it is cut back to its whole lines");
    // Files that hold records past their count stay marked until they
    // are taken back.
    EXPECT_EQ(journalNotes(TempTree::readFile(dir + "/passJournal")),
              "W\nC 100 20\nC 300 3\nC 400 0\nW 300\nW 400\nP a\nR 0 100 0 4\nR 5 100 5 5\nE\n"
              "P b\nR 0 100 4\n"
              "P c\nR 0 300 0 3\nP d\n");
    // A file an unfinished pass touched keeps its committed records only;
    // those past them are the store's to take back, their notes dropped.
    EXPECT_EQ(journal.heldRecords(400), 0);
    EXPECT_EQ(journal.heldRecords(300), 3);
    EXPECT_EQ(journal.heldRecords(500), -1);
    const std::map<std::string, std::vector<int>> records = {
        {"a", {0, 1, 2, 3, -1, 5, 6, 7, 8, 9, -1}},
        {"b", {4, -1}},
        {"c", {0, 1, 2, -1, -1, -1}},
        {"d", {-1, -1}},
    };
    for (const auto& pass : records) {
        ASSERT_TRUE(journal.begin(pass.first, error)) << error;
        for (size_t call = 0; call < pass.second.size(); ++call) {
            int fileTime = 0, record = -1;
            journal.earlier(static_cast<int>(call), fileTime, record);
            EXPECT_EQ(record, pass.second[call]) << pass.first << " " << call;
        }
        ASSERT_TRUE(journal.end(false, error)) << error;
    }
}

// A data file the store makes needs an "N" line, made again for an hour
// whose file went while the store ran as well: while the journal cannot
// take it, the file is not used (named by no line, or by the old count, its
// records would count as committed).  It is made again once the journal
// takes the line.
TEST_F(RepeatedPass, ADataFileWhoseLineTheJournalCannotTakeIsNotUsed)
{
    dir = makeDir(WIND_CDL);
    const std::string file = dir + "/20070314_1800", journal = dir + "/passJournal";
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(store(s, 0, 1)[0].handle, nullptr);
    const std::string t0 = std::to_string(T0);
    // The new file's "W" line, naming its device, inode, and the birth
    // time and generation the file system tells ("-" one it does not),
    // goes with its "N" line.
    const auto mark = [&file, &t0] {
        const PassJournal::FileId id = PassJournal::fileId(file);
        const auto told = [](unsigned long long v, int by) {
            return v == 0 ? std::string(" -") : " " + std::to_string(v - by);
        };
        return "W " + t0 + " " + std::to_string(id.device) + " " + std::to_string(id.inode) +
               (id.birth + id.generation ? told(id.birth, 0) + told(id.generation, 1) : "") + "\n";
    };
    EXPECT_EQ(journalNotes(TempTree::readFile(journal)), "W\nN " + t0 + "\n" + mark());
    std::string why;
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    s = reopen();
    // The hour's file removed, and a directory at the journal's name, which
    // takes no line.
    std::filesystem::remove(file);
    std::filesystem::rename(journal, journal + ".kept");
    tree.mkdirs("store/passJournal");
    clock.seconds() += 3600;
    LogCapture log;
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(store(s, 0, 1)[0].handle, nullptr);
    EXPECT_TRUE(log.contains("the new data file " + file + " is not used")) << log.text();
    EXPECT_FALSE(TempTree::exists(file));
    std::filesystem::remove(journal);
    std::filesystem::rename(journal + ".kept", journal);
    EXPECT_NE(store(s, 0, 1)[0].handle, nullptr);
    // The record placed outside a pass has no note: of an unknown pass.
    // The "D" line of the file gone, held until then, goes before the "N"
    // line.
    EXPECT_EQ(journalNotes(TempTree::readFile(journal)),
              "W\nC " + t0 + " 1\nU " + t0 + " 1\nD " + t0 + "\nN " + t0 + "\n" + mark());
    // The copy the store makes of a file given another name (a hard-link
    // snapshot) before it writes it is marked by all that tells it too.
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    ASSERT_EQ(link(file.c_str(), (dir + "/snapshot").c_str()), 0);
    EXPECT_NE(store(s, 1, 2)[0].handle, nullptr);
    const std::string lines = journalNotes(TempTree::readFile(journal));
    EXPECT_NE(lines.find(mark()), std::string::npos) << lines;
}

// Which records a journal takes back when it is opened: only those past the
// committed count of a file an unfinished placement touched (dirty: a "W"
// line in a journal that marks files, a note of a pass that did not end in
// an older one or one at rest), counted by the journal's first line where
// no line names the file ("A": none committed).  Every other file is taken
// as its header counts it, restored with more or fewer records, and said
// once where that differs from the journal's count.  "N" and "D" void the
// older lines of their time.
TEST(PassJournalNotes, OnlyAFileAnUnfinishedPlacementTouchedIsTakenBack)
{
    TempTree tree;
    const std::string dir = tree.mkdirs("store");
    const struct {
        const char* first;
        const char* last;
        int held100, held300, held400;
        std::vector<int> recounted;   // by file time
    } journals[] = {
        {"M\n", "", 4, 2, 5, {100, 300}},
        {"", "P a\nR 0 100 1\nE\n", 4, 2, 5, {100, 300}},
        {"A\n", "", 4, 2, 5, {100, 200, 300, 400}},
        {"A\n", "P a\nR 0 100 1\nR 1 400 0\n", 2, 2, 0, {200, 300}},
        // Marks that name files by their inode (not their device, which a
        // reboot may change): 300 is another file now.  Where a mark tells
        // the birth time and generation, a file with another one is a file
        // made later with the inode number (restored by "rm" and "cp").
        {"W\n", "W 100 2049 123456789012345\nW 300 2049 7\n", 2, 2, 5, {300}},
        {"W\n", "W 100 2049 123456789012345 1717243200123456789 42\n", 2, 2, 5, {300}},
        {"W\n", "W 100 1 123456789012345 1717243200999999999 42\nW 100 1 123456789012345 - 43\n",
         4, 2, 5, {100, 300}},
        {"W\n", "W 100\nW 300\nW 200\nD 200\n", 2, 0, 5, {}},
    };
    const std::map<int, PassJournal::FileId> files = {
        {100, {66306, 123456789012345, 1717243200123456789, 43}}, {300, {2049, 8}}};
    for (const auto& j : journals) {
        SCOPED_TRACE(std::string(j.first) + j.last);
        tree.write("store/passJournal", std::string(j.first) + "C 100 2\nC 200 3\nD 200\nC 300 1\n"
                                                               "N 300\n" + j.last);
        PassJournal journal(dir);
        std::string error;
        ASSERT_EQ(journal.open({{100, 4}, {200, 5}, {300, 2}, {400, 5}}, error, {}, files),
                  PassJournal::OPENED)
            << error;
        EXPECT_EQ(journal.heldRecords(100), j.held100);
        EXPECT_EQ(journal.heldRecords(200), 5);
        EXPECT_EQ(journal.heldRecords(300), j.held300);
        EXPECT_EQ(journal.heldRecords(400), j.held400);
        std::vector<int> recounted;
        for (const PassJournal::Recount& r : journal.takeRecounts())
            recounted.push_back(r.fileTime);
        EXPECT_EQ(recounted, j.recounted);
    }
    // The last journal read: what is left past a count stays marked, with
    // the count, until the store has taken it back.
    EXPECT_EQ(journalNotes(TempTree::readFile(dir + "/passJournal")),
              "W\nC 100 2\nC 200 5\nC 300 0\nC 400 5\n"
              "W 100 66306 123456789012345 1717243200123456789 42 2\nW 300 2049 8 - - 0\n");
}

// A journal beyond the bound (a sparse file of 4 GB) and one with a line no
// writer writes are kept aside, none of their notes used: every record the
// data files hold then is of an unknown pass, and stays so in the journal
// written anew until its file is gone.
TEST(PassJournalNotes, ADamagedJournalIsKeptAsideAndTheRecordsItCoveredAreUnknown)
{
    TempTree tree;
    const std::string dir = tree.mkdirs("store");
    const std::string path = dir + "/passJournal";
    tree.write("store/passJournal", "P a\nR 0 100 0 10\nE\n");
    ASSERT_EQ(truncate(path.c_str(), 4LL << 30), 0);
    std::string message;
    {
        PassJournal journal(dir);
        EXPECT_EQ(journal.open({{100, 20}, {200, 0}}, message), PassJournal::SET_ASIDE);
        EXPECT_NE(message.find("kept as " + path + ".damaged"), std::string::npos) << message;
        EXPECT_EQ(std::filesystem::file_size(path + ".damaged"), 4ull << 30);
        EXPECT_EQ(journal.unknownRecords(100), 20);
        EXPECT_EQ(journal.unknownRecords(200), 0);
        EXPECT_FALSE(journal.noted(100, 0));
    }
    EXPECT_EQ(journalNotes(TempTree::readFile(path)), "W\nC 100 20\nC 200 0\nU 100 20\n");
    {
        PassJournal journal(dir);
        EXPECT_EQ(journal.open({{100, 25}}, message), PassJournal::OPENED) << message;
        EXPECT_EQ(journal.unknownRecords(100), 20);
    }
    tree.write("store/passJournal", "U 100 20\nP a\nR 0 100 20 5\nR 5 100 x\n");
    PassJournal journal(dir);
    EXPECT_EQ(journal.open({{100, 25}}, message), PassJournal::SET_ASIDE);
    EXPECT_NE(message.find("line 4 is not a note"), std::string::npos) << message;
    EXPECT_EQ(TempTree::readFile(path + ".damaged.1"), "U 100 20\nP a\nR 0 100 20 5\nR 5 100 x\n");
    EXPECT_EQ(journal.unknownRecords(100), 25);
    {
        PassJournal gone(dir);
        EXPECT_EQ(gone.open({}, message), PassJournal::OPENED) << message;
    }
    // A journal that holds nothing stays, naming every file.
    EXPECT_EQ(journalNotes(TempTree::readFile(path)), "W\n");
    std::filesystem::remove(path);
    // A FIFO laid at its name holds no reader: it is kept aside too.
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    PassJournal fifo(dir);
    EXPECT_EQ(fifo.open({}, message), PassJournal::SET_ASIDE);
    EXPECT_NE(message.find("is damaged (not a regular file); kept as " + path + ".damaged.2"),
              std::string::npos)
        << message;
}

// A data file the store did not make keeps every record its header counts,
// in a store keyed by station and in one keyed by position: another
// installation's file copied in while the store runs, at the time of a file
// purged meanwhile, and the store's own file restored from a copy after its
// journal forgot it.  The records the store placed and no commit counted
// are taken back all the same: in the file it took in, and in a file it
// made in the run that was killed.
TEST_F(RepeatedPass, AFileTheStoreDidNotMakeKeepsItsRecords)
{
    for (const bool byPosition : {false, true}) {
        SCOPED_TRACE(byPosition ? "keyed by position" : "keyed by station");
        const std::string name = byPosition ? "winds" : "stations";
        dir = makeDir(byPosition ? WIND_CDL : idStoreCdl(), name);
        const std::string other = makeDir(byPosition ? WIND_CDL : idStoreCdl(), name + "-other");
        const std::string hour0 = dir + "/20070314_1800", hour1 = dir + "/20070314_1900";
        // Record k of an hour: a station of its own, or a position.
        const auto add = [byPosition](NetcdfPointData* s, int hour, int k) {
            SeqOf<double> times(double(T0 + hour * 3600 + 60));
            if (!byPosition)
                return place(s, {"S" + std::to_string(k)}, {times[0]}).record;
            Placed p;
            p.handle = s->getFileHandleAndRecord(LatLonCoord(10.0f + 0.1f * k, -20.0f), times,
                                                 p.record, p.isNew);
            if (p.handle) {
                EXPECT_TRUE(s->releaseHandle(p.handle));
            }
            return p.handle ? p.record : -1;
        };
        const auto records = [](const std::string& path) {
            int ncid = -1, dim = -1;
            size_t n = 0;
            if (nc_open(path.c_str(), NC_NOWRITE, &ncid) == NC_NOERR) {
                nc_inq_unlimdim(ncid, &dim);
                nc_inq_dimlen(ncid, dim, &n);
                nc_close(ncid);
            }
            return n;
        };
        std::string why;
        NetcdfPointData* s = reopen();
        ASSERT_NE(s, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(add(s, 0, k), k);
        NetcdfPointData* foreign = NetcdfPointData::getNetcdfPointData(other.c_str(), true, false);
        ASSERT_NE(foreign, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(add(foreign, 0, 10 + k), k);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        const std::string copy = TempTree::readFile(hour0);

        // The hour's file purged while the store runs on into the next hour,
        // the other installation's copied in at its name and a record placed
        // after its records; killed before a commit.
        LogCapture log;
        std::filesystem::remove(hour0);
        EXPECT_EQ(add(s, 1, 0), 0);
        tree.write(name + "/20070314_1800", TempTree::readFile(other + "/20070314_1800"));
        EXPECT_EQ(add(s, 0, 0), 3);
        EXPECT_TRUE(log.contains("EVENT: The data file " + hour0 +
                                 ", which this store did not make (restored or copied in), is "
                                 "taken in: its 3 records count as committed"))
            << log.text();
        s = reopen();
        EXPECT_EQ(records(hour0), 3u);
        EXPECT_EQ(records(hour1), 0u);
        const std::string takenBack = " that its last commit counted were taken back: records "
                                      "that a run stopped by a kill or a power loss placed after "
                                      "that commit, or records of a copy written over the file";
        EXPECT_TRUE(log.contains("1 records of " + hour0 + " past the 3" + takenBack))
            << log.text();
        EXPECT_TRUE(log.contains("1 records of " + hour1 + " past the 0" + takenBack))
            << log.text();

        // Purged while the store is stopped, forgotten when it starts, and
        // the store's own file restored from its copy.
        std::filesystem::remove(hour0);
        reopen();
        NetcdfPointData::forgetAllStores();
        tree.write(name + "/20070314_1800", copy);
        s = reopen();
        EXPECT_EQ(records(hour0), 4u);
        if (!byPosition) {
            EXPECT_EQ(readRows(hour0, "stationId"),
                      (std::vector<std::string>{"S0", "S1", "S2", "S3"}));
        }
        EXPECT_EQ(add(s, 0, 4), 4);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        s = reopen();
        EXPECT_EQ(records(hour0), 5u);

        // Replaced by the other installation's file, of more records,
        // while the store holds it open, before any listing: the store's
        // next record there fails, and the file is taken in with every
        // record it holds.
        EXPECT_EQ(add(s, 0, 5), 5);
        foreign = NetcdfPointData::getNetcdfPointData(other.c_str(), true, false);
        for (int k = 3; k < 8; ++k)
            EXPECT_EQ(add(foreign, 0, 10 + k), k);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        std::filesystem::remove(hour0);
        tree.write(name + "/20070314_1800", TempTree::readFile(other + "/20070314_1800"));
        EXPECT_EQ(add(s, 0, 6), -1);
        EXPECT_EQ(add(s, 0, 6), 8);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        s = reopen();
        EXPECT_EQ(records(hour0), 9u);

        // Purged and made again by a late record, the store let go of at a
        // clean stop, then the copy restored: every record kept, said
        // once.  A record no commit counted (killed) is taken back.
        const std::string nine = TempTree::readFile(hour0);
        std::filesystem::remove(hour0);
        s = reopen();
        EXPECT_EQ(add(s, 0, 0), 0);
        ASSERT_TRUE(DiskCommit::commit(why)) << why;
        NetcdfPointData::forgetAllStores();
        tree.write(name + "/20070314_1800", nine);
        LogCapture restored;
        s = reopen();
        EXPECT_EQ(records(hour0), 9u);
        EXPECT_TRUE(restored.contains("The data file " + hour0 + " holds 9 records where its "
                                      "pass journal counted 1"))
            << restored.text();
        EXPECT_EQ(add(s, 0, 9), 9);
        reopen();
        EXPECT_EQ(records(hour0), 9u);

        // Restored again after a record was placed, before the commit: the
        // commit fails, the record is not in the file at the name.
        s = reopen();
        EXPECT_EQ(add(s, 0, 9), 9);
        std::filesystem::remove(hour0);
        tree.write(name + "/20070314_1800", nine);
        EXPECT_FALSE(DiskCommit::commit(why));
        EXPECT_EQ(why, "Could not sync " + hour0 + ": Stale file handle");

        // Killed with a record past the count, then a copy holding it
        // restored as a new file (another inode, as most restore tools
        // leave it): every record kept.  One written over the file in place
        // is taken back as the killed run's file is, with the line above.
        s = reopen();
        EXPECT_EQ(add(s, 0, 20), 9);
        const std::string ten = TempTree::readFile(hour0);
        NetcdfPointData::forgetAllStores();
        std::filesystem::remove(hour0);
        tree.write(name + "/20070314_1800", ten);
        reopen();
        EXPECT_EQ(records(hour0), 10u);
    }
}

// A file size limit under a pass: the first failed write fails the rest of
// the pass at once, with a bounded number of lines.  With space again the
// bulletin stored again ends as one clean pass would.
TEST_F(RepeatedPass, AFullDiskEndsThePassAndTheBulletinIsStoredOnceWithSpaceAgain)
{
    dir = makeDir(WIND_CDL);
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    const char* const bulletin = "IUCN01 3000 full";
    s->beginPass(bulletin);
    ASSERT_TRUE(store(s, 0, 1)[0].isNew);
    const std::string file = dir + "/20070314_1800";
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit full = {std::filesystem::file_size(file) + 100, old.rlim_max};
    LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const std::vector<Placed> failed = store(s, 1, 200, false);
    s->endPass(false);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, SIG_DFL);
    int placed = 0;
    for (const Placed& p : failed)
        placed += p.handle != nullptr;
    EXPECT_LT(placed, 199);
    EXPECT_LE(log.lines().size(), 14u) << log.text();
    EXPECT_TRUE(log.contains("more records of IUCN01 3000 full not placed in " + dir)) << log.text();

    s = reopen();
    s->beginPass(bulletin);
    store(s, 0, 200);
    s->endPass(true);
    std::vector<int> all;
    for (int k = 0; k < 200; ++k)
        all.push_back(k);
    EXPECT_EQ(pressures(), all);
}

// One writer per directory: a second store from a forked child cannot take
// the lock while the first lives, and can once it is gone.  The scratch
// files a killed writer left are removed by the store that takes the lock,
// but for a directory at a scratch name, which is left.
TEST_F(RepeatedPass, OneWritingStorePerDirectory)
{
    dir = makeDir(WIND_CDL);
    tree.write("store/scrfil.99999", "left by a killed writer");
    tree.write("store/passJournal.99999.2", "left by a killed writer");
    tree.mkdirs("store/scrfil.99998");
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(TempTree::exists(dir + "/scrfil.99999"));
    EXPECT_FALSE(TempTree::exists(dir + "/passJournal.99999.2"));
    EXPECT_TRUE(TempTree::exists(dir + "/scrfil.99998"));
    auto secondWriter = [&]() {
        const pid_t child = fork();
        if (child == 0) {
            int result = 0;
            {
                // Gone before _exit, which runs no destructor.
                LogCapture log;
                NetcdfPointData second(dir.c_str(), true, false);
                const bool refused = !NetcdfPointDataInspector{&second}.structure();
                const bool said = log.contains("Another process holds the lock of the "
                                               "point-data directory " + dir);
                result = refused ? (said ? 1 : 2) : 0;
            }
            _exit(result);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(secondWriter(), 1);
    NetcdfPointData::forgetAllStores();
    EXPECT_EQ(secondWriter(), 0);
}

// A table without chains: once the file's caches are freed, its last
// record, an overflow record, is still known as booked, and a new record
// goes after it.
TEST_F(RepeatedPass, AnOverflowRecordOfATableWithoutChainsIsKept)
{
    dir = makeDir("netcdf template {\n"
                  "dimensions:\n"
                  "  recNum = UNLIMITED ;\n"
                  "  maxStaticIds = 2 ;\n"
                  "  totalIdLen = 8 ;\n"
                  "  staNameLen = 6 ;\n"
                  "  nInventoryBins = 1 ;\n"
                  "variables:\n"
                  "  char stationId(recNum, staNameLen) ;\n"
                  "  float latitude(recNum) ;\n"
                  "  float longitude(recNum) ;\n"
                  "  int nStaticIds ;\n"
                  "  char staticIds(maxStaticIds, totalIdLen) ;\n"
                  "  int lastRecord(maxStaticIds) ;\n"
                  "  int firstOverflow ;\n"
                  "  int isOverflow(recNum) ;\n"
                  "// global attributes:\n"
                  "  :cdlDate = \"20070404\" ;\n"
                  "  :idVariables = \"stationId\" ;\n"
                  "data:\n"
                  "  nStaticIds = 0 ;\n"
                  "  lastRecord = -1, -1 ;\n"
                  "  firstOverflow = -1 ;\n"
                  "}\n");
    NetcdfPointData* s = reopen();
    ASSERT_NE(s, nullptr);
    for (const char* id : {"AAA", "BBB", "CCC"})
        EXPECT_NE(place(s, {id}, {double(T0)}).handle, nullptr) << id;
    NetcdfPointDataInspector inspect{s};
    ASSERT_EQ(inspect.fileTimes().length(), 1);
    inspect.fileInfo(inspect.fileTimes()[0])->freeStructure();
    const Placed d = place(s, {"DDD"}, {double(T0)});
    EXPECT_EQ(d.record, 3);
    std::string file;
    for (const std::string& name : TempTree::listFiles(dir))
        if (name[0] == '2')
            file = dir + "/" + name;
    EXPECT_EQ(readRows(file, "stationId"), (std::vector<std::string>{"AAA", "BBB", "CCC", "DDD"}));
    EXPECT_EQ(readInts(file, "isOverflow"), (std::vector<int>{0, 0, 1, 1}));
}

// A bulletin's records placed in an hour file that another process swaps
// for a copy of another hour and puts back: the commit fails, the copy is
// not cut, the clean stop keeps the file marked with its committed count,
// and the next start takes back what no commit counted, so that the
// bulletin stored again is held once.  Put back while the store runs, the
// file is taken back before it takes another record.
TEST_F(RepeatedPass, RecordsNotTakenBackKeepTheirMarkThroughACleanStop)
{
    dir = makeDir(WIND_CDL);
    const std::string file = dir + "/20070314_1800", other = dir + "/20070314_1900";
    const auto swapped = [&](const std::function<void()>& meanwhile) {
        std::filesystem::rename(file, dir + "/aside");
        std::filesystem::copy_file(other, file);
        meanwhile();
        std::filesystem::rename(dir + "/aside", file);
    };
    NetcdfPointData* s = reopen();
    const auto pass = [&](const char* identity, int from, int to) {
        s->beginPass(identity);
        store(s, from, to, false, 0, true);
        s->endPass(true);
    };
    pass("a", 0, 10);
    store(s, 0, 50, true, 1, true);
    std::string why;
    ASSERT_TRUE(DiskCommit::commit(why)) << why;
    pass("b", 100, 115);
    swapped([&] {
        EXPECT_FALSE(DiskCommit::commit(why));
        EXPECT_TRUE(TempTree::readFile(file) == TempTree::readFile(other));
    });
    NetcdfPointData::forgetAllStores();
    const std::string mark = journalNotes(TempTree::readFile(dir + "/passJournal"));
    EXPECT_TRUE(mark.compare(0, 2, "W\n") == 0 && mark.find(" 10\n") != std::string::npos) << mark;

    LogCapture log;
    s = reopen();
    EXPECT_TRUE(log.contains("15 records of " + file + " past the 10 that its last commit "
                             "counted were taken back: the store placed them after that commit "
                             "and had not taken them back when it stopped"))
        << log.text();
    pass("b", 100, 115);
    const std::vector<int> held = pressures();
    EXPECT_EQ(std::set<int>(held.begin(), held.end()).size(), 25u);
    ASSERT_TRUE(DiskCommit::commit(why)) << why;

    s->beginPass("c");
    store(s, 200, 205, true, 0, true);
    swapped([&] { store(s, 205, 206, false, 0, true); });
    s->endPass(false);
    store(s, 300, 301, false, 0, true);
    EXPECT_TRUE(log.contains("5 records of " + file + " past the 25 that its last commit counted "
                             "were taken back: the store placed them before the file went from "
                             "its name and came back"))
        << log.text();
    EXPECT_EQ(pressures().size(), 25u);
}

} // namespace
