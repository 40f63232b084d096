// Point-data stores that meet damage keep working, in the decoder process
// storing a bulletin of 3,000 cloud-drift winds: an hour file a power loss
// left empty, a store directory another process holds locked for a while,
// a pass journal of 10 MB and one of garbage, another data type's template.  Each ends with every wind
// stored once, or its bulletin set aside with its reason, within seconds
// (the time bounds are liveness bounds: these faults took minutes or hours).
#include "AcarsSamples.h"
#include "ClassicHeader.h"
#include "DecoderInstallation.h"
#include "DecoderProcess.h"
#include "PassJournal.h"
#include "SampleMakers.h"
#include "StoredRecords.h"
#include "journalNotes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <sstream>
#include <string>

namespace {

const int LIVENESS_MS = 30000;
const size_t WINDS = HighDensityWindSamples::WINDS;

// The wind installation (the cloud-drift winds unless told) with its sample
// bulletin and its store directory.
struct Winds : DecoderInstallation {
    Winds(const char* type = "csw", const char* kind = "CSW", const char* bad = "badCSWBufr",
          SampleMaker::Make make = HighDensityWindSamples::make)
        : DecoderInstallation(type, std::string("bufr/") + kind, bad), type(type),
          dir(std::string(kind) + "/netcdf"), bulletin(sampleBulletins(make).at(0)),
          store(tree.path("qev_data/point/" + dir))
    {
    }
    std::multiset<std::string> records() const { return storedRecords(*this, dir); }
    // One decoder run over the bulletin under its own name: what it stored.
    std::multiset<std::string> storeOnce()
    {
        drop(bulletin);
        DecoderProcess run(peer, type, tree.path("once.log"));
        EXPECT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
        EXPECT_EQ(run.stop(), 0);
        EXPECT_TRUE(TempTree::listFiles(in).empty());
        return records();
    }

    std::string type, dir;
    SampleBulletin bulletin;
    std::string store;
};

size_t linesWith(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size())
        ++n;
    return n;
}

// What a store's folder may hold at an hour file's name that is no data
// file, at hours 12 to 17: a dangling link, a link to itself, one to a
// data file elsewhere, a directory, a FIFO and (as root) a device.  The
// bulletins of those hours and of hour 18 come with one data message: it
// is answered, each name said once and left as it was, the bulletins of
// its hour set aside, hour 18 stored; once a name goes, its hour's
// bulletins requeued are stored.  Then hour 18's file, which the store
// holds, is swapped for a link to the file elsewhere for a pass: its
// bulletins delivered again are set aside; once the file is back as it
// was, they are stored again when requeued, no record added twice.  The
// file elsewhere is never opened.
void oddNamesCostOnlyTheirHour(DecoderInstallation& p, const std::string& type,
                               const std::string& pointDir,
                               bool (*make)(const SampleOptions&, std::vector<SampleBulletin>&,
                                            std::string&))
{
    namespace fs = std::filesystem;
    const std::string store = p.tree.path("qev_data/point/" + pointDir);
    const std::string elsewhere = p.tree.path("elsewhere");
    fs::copy_file(store + "/template", elsewhere);
    const std::string kept = TempTree::readFile(elsewhere);
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(opens, elsewhere.c_str(), IN_OPEN), 0);
    const auto hourFile = [&](int h) { return store + "/20240601_" + std::to_string(h) + "00"; };
    ASSERT_EQ(symlink("gone", hourFile(12).c_str()) + symlink("20240601_1300", hourFile(13).c_str()) +
                  symlink(elsewhere.c_str(), hourFile(14).c_str()) +
                  mkdir(hourFile(15).c_str(), 0755) + mkfifo(hourFile(16).c_str(), 0644),
              0);
    const int odd =
        geteuid() == 0 && mknod(hourFile(17).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? 17 : 16;
    DecoderProcess run(p.peer, type, p.tree.path("odd.log"));
    ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
    size_t refused = 0;
    for (int hour = 12; hour <= 18; ++hour)
        for (const SampleBulletin& b : sampleBulletins(make, hour)) {
            p.drop(b);
            refused += hour <= odd;
        }
    ASSERT_TRUE(run.announce()) << run.child.log();
    const std::string log = run.child.log();
    EXPECT_TRUE(TempTree::listFiles(p.in).empty());
    EXPECT_EQ(TempTree::listFiles(p.bad).size(), refused) << log;
    for (int hour = 12; hour <= odd; ++hour)
        EXPECT_EQ(linesWith(log, "with the file " + hourFile(hour) + " ("), 1u) << log;
    EXPECT_EQ(linesWith(log, "probably purged"), 0u) << log;
    EXPECT_GT(readWhole(hourFile(18)), 0);

    fs::remove(hourFile(12));
    for (const SampleBulletin& b : sampleBulletins(make, 12))
        fs::rename(p.bad + "/" + b.name, p.in + "/" + b.name);
    ASSERT_TRUE(run.announce()) << run.child.log();

    const std::string held = hourFile(18), away = held + ".away";
    const size_t records = recordLines(held).size();
    ASSERT_EQ(rename(held.c_str(), away.c_str()) + symlink(elsewhere.c_str(), held.c_str()), 0);
    for (const SampleBulletin& b : sampleBulletins(make, 18))
        p.drop(b);
    ASSERT_TRUE(run.announce()) << run.child.log();
    ASSERT_EQ(unlink(held.c_str()) + rename(away.c_str(), held.c_str()), 0);
    for (const SampleBulletin& b : sampleBulletins(make, 18))
        fs::rename(p.bad + "/" + b.name, p.in + "/" + b.name);
    ASSERT_TRUE(run.announce()) << run.child.log();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(TempTree::listFiles(p.in).empty()) << run.child.log();
    EXPECT_EQ(TempTree::listFiles(p.bad).size(), refused - sampleBulletins(make, 12).size());
    EXPECT_GT(readWhole(hourFile(12)), 0) << run.child.log();
    EXPECT_EQ(recordLines(held).size(), records);
    char event[sizeof(struct inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(opens, event, sizeof event), 0) << "the file elsewhere was opened";
    close(opens);
    EXPECT_TRUE(TempTree::readFile(elsewhere) == kept);
}

} // namespace

// An hour file of 0 bytes when the decoder starts: kept aside with one line,
// the winds stored in a new file of that hour at once, and a SIGTERM after
// them honoured within a second.
TEST(DamagedStores, AnEmptyHourFileIsKeptAsideAndTheWindsStoredAtOnce)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    const std::string hour = w.store + "/20240601_1200";
    w.tree.write("qev_data/point/CSW/netcdf/20240601_1200", "");
    w.drop(w.bulletin);
    DecoderProcess run(w.peer, "csw", w.tree.path("empty.log"));
    ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
    EXPECT_TRUE(TempTree::listFiles(w.in).empty());
    EXPECT_TRUE(TempTree::listFiles(w.bad).empty());
    EXPECT_EQ(readWhole(hour), long(WINDS));
    EXPECT_EQ(TempTree::readFile(hour + ".damaged"), "");
    EXPECT_EQ(linesWith(run.child.log(), "PROBLEM: Format or ownership problems with the file " +
                                             hour + " (NetCDF: Unknown file format): kept as " +
                                             hour + ".damaged"),
              1u)
        << run.child.log();

    const auto asked = std::chrono::steady_clock::now();
    run.child.signal(SIGTERM);
    EXPECT_EQ(run.child.waitExit(LIVENESS_MS), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// An hour file whose header a disk, a copy or another program damaged: its
// count raised past its end (to 2^31 - 1 too, which once stopped the data
// type at every start), or the file cut where its variable list begins
// (once taken, refusing every later bulletin of its hour).  The records
// that lie whole in a file counting past its end are kept, the bulletin
// delivered again adding nothing; a file cut in its header is kept aside
// with one line and the winds stored in a new file of that hour.  A reader
// serves the hour whole.
TEST(DamagedStores, HourFilesWithDamagedHeadersKeepTheirWholeRecordsOrAreKeptAside)
{
    namespace fs = std::filesystem;
    QEV_REQUIRE_NCGEN();
    Winds w;
    ASSERT_EQ(w.storeOnce().size(), WINDS);
    const std::string hour = w.store + "/20240601_1200";
    std::map<std::string, std::string> stored;
    for (const std::string& name : TempTree::listFiles(w.store))
        stored[name] = TempTree::readFile(w.store + "/" + name);
    const std::string& made = stored["20240601_1200"];
    ClassicHeader header;
    ASSERT_EQ(header.check(reinterpret_cast<const unsigned char*>(made.data()), made.size(),
                           made.size()),
              ClassicHeader::GOOD)
        << header.reason();
    const auto counting = [&made](uint32_t records) {
        std::string bytes = made;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>(records >> (24 - 8 * i));
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool kept;
    } damages[] = {
        {"count raised", counting(static_cast<uint32_t>(header.recordCount()) + 76), true},
        {"count 2^31 - 1", counting(0x7FFFFFFF), true},
        {"cut at the variables", made.substr(0, header.variablesAt()), false},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        // The store as the stored bulletin left it (its journal too), or,
        // for a file kept aside, the template alone beside the hour file.
        for (const std::string& name : TempTree::listFiles(w.store))
            fs::remove_all(w.store + "/" + name);
        for (const auto& file : stored)
            if (damage.kept || file.first == "template")
                w.tree.write("qev_data/point/CSW/netcdf/" + file.first, file.second);
        w.tree.write("qev_data/point/CSW/netcdf/20240601_1200", damage.bytes);
        w.drop(w.bulletin);
        DecoderProcess run(w.peer, "csw", w.tree.path("damaged.log"));
        ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
        EXPECT_EQ(run.stop(), 0);
        EXPECT_TRUE(TempTree::listFiles(w.in).empty());
        EXPECT_TRUE(TempTree::listFiles(w.bad).empty()) << run.child.log();
        EXPECT_EQ(TempTree::exists(hour + ".damaged"), !damage.kept);
        EXPECT_EQ(linesWith(run.child.log(),
                            damage.kept ? "records of " + hour + " past its end were taken back"
                                        : "PROBLEM: Format or ownership problems with the file " +
                                              hour + " (its header"),
                  1u)
            << run.child.log();
        EXPECT_EQ(readWhole(hour), long(WINDS));
        EXPECT_EQ(w.records().size(), WINDS);
    }
}

// The store's directory locked by another process when the decoder starts:
// the bulletin of that time is set aside; once the lock is let go, the same
// process has the store and the next bulletin is stored.
TEST(DamagedStores, AStoreLockedByAnotherProcessIsHadOnceItIsFreed)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    const int lock = open(w.store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    DecoderProcess run(w.peer, "csw", w.tree.path("lock.log"));
    ASSERT_TRUE(run.ready()) << run.child.log();
    w.drop(w.bulletin);
    ASSERT_TRUE(run.announce()) << run.child.log();
    EXPECT_EQ(TempTree::listFiles(w.bad), std::vector<std::string>{w.bulletin.name});
    EXPECT_TRUE(w.dataFiles("CSW/netcdf").empty());

    close(lock);
    w.drop(w.bulletin, w.bulletin.name + ".1");
    ASSERT_TRUE(run.announce()) << run.child.log();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(TempTree::listFiles(w.in).empty());
    EXPECT_EQ(TempTree::listFiles(w.bad), std::vector<std::string>{w.bulletin.name});
    EXPECT_EQ(w.records().size(), WINDS) << run.child.log();
}

// A well-formed journal of 10 MB (the notes of many other bulletins before
// those of the stored one, as an older release writes them): read within
// seconds, and the bulletin delivered again adds nothing.
TEST(DamagedStores, ATenMegabyteJournalIsReadAtOnceAndNothingIsStoredTwice)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    const std::multiset<std::string> once = w.storeOnce();
    ASSERT_EQ(once.size(), WINDS);
    const std::string journal = w.store + "/passJournal";
    // Notes of records of the stored hour (20240601_1200), which the stored
    // bulletin's notes take back, and of an hour no longer there.
    std::string notes;
    for (int k = 0; notes.size() < (10u << 20); ++k)
        notes += "P IUCN01 other " + std::to_string(k) + "\nR 0 1717243200 " +
                 std::to_string(k % WINDS) + "\nR 1 1717200000 " +
                 std::to_string(k) + "\nE\n";
    w.tree.write("qev_data/point/CSW/netcdf/passJournal",
                 notes + journalNotes(TempTree::readFile(journal)));

    w.drop(w.bulletin, w.bulletin.name + ".1");
    DecoderProcess run(w.peer, "csw", w.tree.path("large.log"));
    ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_TRUE(TempTree::listFiles(w.in).empty());
    EXPECT_TRUE(TempTree::listFiles(w.bad).empty()) << run.child.log();
    EXPECT_EQ(linesWith(run.child.log(), "damaged"), 0u) << run.child.log();
    EXPECT_EQ(w.records(), once);
}

// A journal of garbage: kept aside with one line, and the bulletin whose
// notes it held, delivered again, finds each of its winds held already (the
// same in every value) and adds none, said in one line naming its file, by
// this process and by the next one.  A copy the operator put beside the
// journal stays.
TEST(DamagedStores, AGarbageJournalIsKeptAsideAndItsBulletinNotStoredTwice)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    const std::multiset<std::string> once = w.storeOnce();
    ASSERT_EQ(once.size(), WINDS);
    const char raw[] = "P IUCN01\nR 0 1717\0\x93\xff garbage\n\n";
    const std::string garbage(raw, sizeof raw - 1);
    w.tree.write("qev_data/point/CSW/netcdf/passJournal", garbage);
    w.tree.write("qev_data/point/CSW/netcdf/passJournal.old", "an operator's copy");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string again = w.bulletin.name + "." + std::to_string(round + 1);
        w.drop(w.bulletin, again);
        DecoderProcess run(w.peer, "csw", w.tree.path("garbage" + std::to_string(round) + ".log"));
        ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
        EXPECT_EQ(run.stop(), 0);
        const std::string log = run.child.log();
        EXPECT_EQ(linesWith(log, "PROBLEM: The pass journal " + w.store + "/passJournal is damaged"),
                  round == 0 ? 1u : 0u)
            << log;
        EXPECT_TRUE(TempTree::listFiles(w.in).empty());
        EXPECT_TRUE(TempTree::listFiles(w.bad).empty()) << log;
        EXPECT_EQ(linesWith(log, std::to_string(WINDS) + " records of " + w.in + "/" + again +
                                     " are held already"),
                  1u)
            << log;
        EXPECT_EQ(w.records(), once);
    }
    EXPECT_EQ(TempTree::readFile(w.store + "/passJournal.damaged"), garbage);
    EXPECT_EQ(TempTree::readFile(w.store + "/passJournal.old"), "an operator's copy");
}

// A journal lost, emptied or cut to no line (4 KiB of garbage without a
// newline, 64 KiB of zeros: a torn tail) or to its count, before its notes,
// names none of the files holding
// records, in the cloud-drift and the scatterometer stores: one line, and
// the bulletin delivered again adds nothing, as with a damaged journal.  A
// new store says nothing of its journal.
TEST(DamagedStores, ALostJournalKeepsItsBulletinFromBeingStoredTwice)
{
    QEV_REQUIRE_NCGEN();
    for (const bool cloudDrift : {true, false}) {
        // One installation at a time: each sets the process's environment.
        const std::unique_ptr<Winds> w(cloudDrift ? new Winds
                                                  : new Winds("quikscat", "QuikScat",
                                                              "badQuikScatBufr",
                                                              QuikScatSamples::make));
        const std::multiset<std::string> once = w->storeOnce();
        EXPECT_EQ(linesWith(TempTree::readFile(w->tree.path("once.log")), "pass journal"), 0u);
        const std::string journal = w->store + "/passJournal";
        const std::string rest = TempTree::readFile(journal);   // its count first
        const std::string states[] = {"lost", "", std::string(4096, 'x'), std::string(65536, '\0'),
                                      rest.substr(0, rest.find('\n') + 1)};
        for (const std::string& state : states) {
            const std::string again = w->bulletin.name + "." + std::to_string(&state - states + 1);
            std::filesystem::remove(journal);
            if (&state != states)
                w->tree.write("qev_data/point/" + w->dir + "/passJournal", state);
            w->drop(w->bulletin, again);
            DecoderProcess run(w->peer, w->type, w->tree.path(again + ".log"));
            ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
            EXPECT_EQ(run.stop(), 0);
            const std::string log = run.child.log();
            EXPECT_EQ(linesWith(log, "PROBLEM: The pass journal " + journal + " names none of 1 "
                                     "data files that hold records"),
                      1u)
                << log;
            EXPECT_EQ(linesWith(log, " records of " + w->in + "/" + again + " are held already"),
                      1u)
                << log;
            EXPECT_TRUE(TempTree::listFiles(w->bad).empty()) << log;
            EXPECT_EQ(w->records(), once);
        }
    }
}

// A journal damaged into another well-formed one, in the cloud-drift and
// the scatterometer stores holding two bulletins (hours 12 and 13): cut at
// each line, each digit of its numbers changed, each two adjacent lines
// swapped, the two passes' notes swapped, and the passes' identities
// changed (a character of one's digest, a digit lost from the other's
// size).  Delivered again, each bulletin is stored once or set aside,
// never twice, and no record stored is lost.  Journals that a store reads
// alike (it writes the same journal anew) are tried once.
TEST(DamagedStores, NoWellFormedDamageOfAJournalStoresABulletinTwice)
{
    QEV_REQUIRE_NCGEN();
    for (const bool cloudDrift : {true, false}) {
        const SampleMaker::Make make =
            cloudDrift ? HighDensityWindSamples::make : QuikScatSamples::make;
        const std::unique_ptr<Winds> w(cloudDrift ? new Winds
                                                  : new Winds("quikscat", "QuikScat",
                                                              "badQuikScatBufr", make));
        const SampleBulletin later = sampleBulletins(make, 13).at(0);
        w->drop(later);
        const std::multiset<std::string> once = w->storeOnce();
        std::map<std::string, std::string> held;
        for (const std::string& name : TempTree::listFiles(w->store))
            held[name] = TempTree::readFile(w->store + "/" + name);
        const int each = static_cast<int>(once.size() / 2);
        std::vector<std::string> lines;
        std::istringstream journal(held.at("passJournal"));
        for (std::string line; std::getline(journal, line);)
            lines.push_back(line + "\n");
        std::set<std::string> damaged;
        const auto add = [&](const std::vector<std::string>& changed, size_t end) {
            damaged.insert(std::accumulate(changed.begin(), changed.begin() + end, std::string()));
        };
        std::vector<size_t> passes;
        for (size_t i = 0; i < lines.size(); ++i) {
            add(lines, i);
            for (size_t c = 0; lines[i][0] != 'P' && c < lines[i].size(); ++c) {
                std::vector<std::string> changed = lines;
                char& digit = changed[i][c];
                if (std::isdigit(static_cast<unsigned char>(digit)))
                    digit = static_cast<char>('0' + (digit - '0' + 1) % 10);
                add(changed, lines.size());
            }
            std::vector<std::string> swapped = lines;
            std::swap(swapped[i], swapped[std::min(i + 1, lines.size() - 1)]);
            add(swapped, lines.size());
            if (lines[i][0] == 'P')
                passes.push_back(i);
        }
        ASSERT_EQ(passes.size(), 2u);
        std::vector<std::string> identities = lines;
        char& digest = identities[passes[0]][identities[passes[0]].find(' ', 2) + 1];
        digest = digest == 'a' ? 'b' : 'a';
        identities[passes[1]].erase(2, 1);
        add(identities, lines.size());
        std::swap(lines[passes[0]], lines[passes[1]]);
        add(lines, lines.size());

        std::set<std::string> read;
        const std::string scratch = w->tree.mkdirs("scratch");
        for (const std::string& text : damaged) {
            SCOPED_TRACE(text);
            w->tree.write("scratch/passJournal", text);
            PassJournal alike(scratch, true);
            std::string message;
            const int result = alike.open({{1717243200, each}, {1717246800, each}}, message);
            if (!read.insert(std::to_string(result) + TempTree::readFile(scratch + "/passJournal"))
                     .second)
                continue;
            for (const std::string& name : TempTree::listFiles(w->store))
                std::filesystem::remove(w->store + "/" + name);
            for (const auto& file : held)
                w->tree.write("qev_data/point/" + w->dir + "/" + file.first,
                              file.first == "passJournal" ? text : file.second);
            const std::string again = "." + std::to_string(read.size());
            w->drop(w->bulletin, w->bulletin.name + again);
            w->drop(later, later.name + again);
            DecoderProcess run(w->peer, w->type, w->tree.path("damaged" + again + ".log"));
            ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
            EXPECT_EQ(run.stop(), 0);
            EXPECT_TRUE(TempTree::listFiles(w->in).empty());
            EXPECT_TRUE(w->records() == once);
        }
    }
}

// Names at hour files' names that are no data file, in a store keyed by
// position and in one keyed by station: each costs its hour only.
TEST(DamagedStores, NamesThatAreNoDataFileCostOnlyTheirHour)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    oddNamesCostOnlyTheirHour(w, "csw", "CSW/netcdf", HighDensityWindSamples::make);
    DecoderInstallation acars("acars", "bufr/acars", "badAcarsBufr");
    oddNamesCostOnlyTheirHour(acars, "acars", "acars/netcdf", AcarsSamples::make);
}

// The running decoder's scratch names taken: a directory at scrfil.<pid>
// and at passJournal.<pid>, which the store never removes, and at the next
// names a FIFO and a link to the template, which are the test's (the
// decoder's account's) own.  The data message of a new hour is answered and
// its winds stored as a clean run stores them, the clean stop (which writes
// the journal anew) ends, the directories stay and the FIFO and the link
// go, each said once, and the template is as it was.
TEST(DamagedStores, WhatLiesAtAScratchNameHoldsNoPassAndNoStop)
{
    QEV_REQUIRE_NCGEN();
    const std::multiset<std::string> clean = Winds().storeOnce();
    Winds w;
    const std::string kept = TempTree::readFile(w.store + "/template");
    DecoderProcess run(w.peer, "csw", w.tree.path("scratch.log"));
    ASSERT_TRUE(run.ready(LIVENESS_MS)) << run.child.log();
    const std::string pid = std::to_string(run.child.pid());
    const std::string copy = w.store + "/scrfil." + pid, journal = w.store + "/passJournal." + pid;
    ASSERT_EQ(mkdir(copy.c_str(), 0755) + mkdir(journal.c_str(), 0755) +
                  mkfifo((copy + ".1").c_str(), 0644) +
                  symlink((w.store + "/template").c_str(), (journal + ".1").c_str()),
              0);
    w.drop(w.bulletin);
    ASSERT_TRUE(run.announce()) << run.child.log();
    EXPECT_EQ(run.stop(), 0);
    const std::string log = run.child.log();
    EXPECT_TRUE(w.records() == clean) << log;
    EXPECT_TRUE(TempTree::listFiles(w.in).empty() && TempTree::listFiles(w.bad).empty()) << log;
    EXPECT_TRUE(TempTree::readFile(w.store + "/template") == kept);
    for (const std::string& name : {copy, journal}) {
        EXPECT_TRUE(std::filesystem::is_directory(name));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name + ".1")));
        EXPECT_EQ(linesWith(log, "The scratch name " + name + " holds a directory, "), 1u) << log;
    }
    EXPECT_EQ(linesWith(log, "The scratch name " + copy + ".1 held a FIFO, which was removed"),
              1u);
    EXPECT_EQ(linesWith(log, "The scratch name " + journal + ".1 held a symbolic link, which "),
              1u);
}

// The wind store given the aircraft store's template, the aircraft store
// the wind store's, and the scatterometer store the wind store's, whose
// variables it writes but for its own: each is refused with one line
// naming it, no store is made of either directory, so that their hour files
// stay byte for byte and no file is added, and the bulletins are set aside
// as without a store.
TEST(DamagedStores, AnotherDataTypesTemplateIsRefusedAndTheHourFilesStay)
{
    QEV_REQUIRE_NCGEN();
    Winds w;
    const std::string acars = w.tree.path("qev_data/point/acars/netcdf");
    const std::string scat = w.tree.path("qev_data/point/QuikScat/netcdf");
    const SampleBulletin reports = sampleBulletins(AcarsSamples::make).at(0);
    const SampleBulletin cells = sampleBulletins(QuikScatSamples::make).at(0);
    for (const char* bad : {"qev_data/ispan/badAcarsBufr", "qev_data/ispan/badQuikScatBufr"})
        w.tree.mkdirs(bad);
    auto run = [&](const char* log) {
        w.drop(w.bulletin);
        w.dropInto("ispan/bufr/acars", reports);
        w.dropInto("ispan/bufr/QuikScat", cells);
        DecoderProcess d(w.peer, "csw_acars_quikscat", w.tree.path(log));
        EXPECT_TRUE(d.ready(LIVENESS_MS)) << d.child.log();
        EXPECT_EQ(d.stop(), 0);
        return d.child.log();
    };
    run("first.log");
    const std::string windTemplate = TempTree::readFile(w.store + "/template");
    w.tree.write("qev_data/point/CSW/netcdf/template", TempTree::readFile(acars + "/template"));
    w.tree.write("qev_data/point/acars/netcdf/template", windTemplate);
    w.tree.write("qev_data/point/QuikScat/netcdf/template", windTemplate);
    std::map<std::string, std::string> before;
    for (const std::string& dir : {w.store, acars, scat})
        for (const std::string& name : TempTree::listFiles(dir))
            before[dir + "/" + name] = TempTree::readFile(dir + "/" + name);
    ASSERT_EQ(before.size(), 9u);   // each its template, journal and hour file

    const std::string log = run("swapped.log");
    std::map<std::string, std::string> after;
    for (const std::string& dir : {w.store, acars, scat})
        for (const std::string& name : TempTree::listFiles(dir))
            after[dir + "/" + name] = TempTree::readFile(dir + "/" + name);
    EXPECT_TRUE(after == before) << log;
    for (const std::string& dir : {w.store, acars, scat})
        EXPECT_EQ(linesWith(log, "PROBLEM: The template " + dir + "/template does not fit the "),
                  1u)
            << log;
    EXPECT_EQ(TempTree::listFiles(w.bad), std::vector<std::string>{w.bulletin.name});
    EXPECT_EQ(TempTree::listFiles(w.tree.path("qev_data/ispan/badAcarsBufr")),
              std::vector<std::string>{reports.name});
    EXPECT_EQ(TempTree::listFiles(w.tree.path("qev_data/ispan/badQuikScatBufr")),
              std::vector<std::string>{cells.name});
}
