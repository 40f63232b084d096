// Bulletins that change under the running decoder, a stop in the middle of
// a large file and a name made to forge log lines, with the ACARS decoder
// and the sample generator's aircraft reports (24 reports of an hour in
// three messages).  A large file is those messages again and again.
#include "AcarsSamples.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const int REPEATS = 200;   // a large file: 600 messages

// The sample reports of an hour of 2024-06-01 (of May 31 below 0) as one
// file of three messages (or the first few), repeated.
std::string reports(int hour, int repeats = 1, size_t messages = 3)
{
    SampleOptions o;
    o.dataDir = std::string(QEV_SOURCE_DIR) + "/data";
    o.hour = (hour + 24) % 24;
    o.month = hour < 0 ? 5 : 6;
    o.day = hour < 0 ? 31 : 1;
    std::vector<SampleBulletin> made;
    std::string error;
    EXPECT_TRUE(AcarsSamples::make(o, made, error)) << error;
    std::string once;
    for (size_t i = 0; i < made.size() && i < messages; ++i)
        once.append(made[i].bytes.begin(), made[i].bytes.end());
    std::string all;
    for (int i = 0; i < repeats; ++i)
        all += once;
    return all;
}

struct AcarsRun : DecoderInstallation {
    AcarsRun() : DecoderInstallation("acars", "bufr/acars", "badAcarsBufr") {}

    // The decoder started again, its first pass going on meanwhile; with a
    // descriptor limit when one is given.
    void restart(int descriptors = 0)
    {
        std::vector<std::string> args = {peer.targetText(), "3", "acars"};
        std::string program = std::string(QEV_BIN_DIR) + "/decoder";
        if (descriptors > 0) {
            args.insert(args.begin(), {"--nofile=" + std::to_string(descriptors), program});
            program = "/usr/bin/prlimit";
        }
        child.reset(new DecoderChild(program, args, tree.path("restart.log")));
    }
    // A data message whose pass goes on while the test acts.
    void announceOnly() { ASSERT_TRUE(peer.sendData(connection, 1, std::string(40, 'x'))); }
    // The ingest directory is empty, within seconds.
    bool drained(int seconds = 60)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (TempTree::listFiles(in).empty())
                return true;
            usleep(100000);
        }
        return false;
    }
    // The data file of an hour of 2024-06-01, and its records.
    std::string hourFile(int hour) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "20240601_%02d00", hour);
        return tree.path("qev_data/point/acars/netcdf/") + name;
    }
    long records(int hour) const
    {
        return access(hourFile(hour).c_str(), F_OK) == 0 ? readWhole(hourFile(hour)) : 0;
    }
    // The records of an hour's file that lack their tail number or time.
    long blankRecords(int hour) const
    {
        long blank = 0;
        for (const std::string& line : recordLines(hourFile(hour)))
            blank += line.find(" tailNumber= ") != std::string::npos ||
                     line.find(" timeObs=0,") != std::string::npos;
        return blank;
    }
    void stop()
    {
        child->signal(SIGTERM);
        EXPECT_EQ(child->waitExit(30000), 0) << child->log();
    }
};

} // namespace

// A large bulletin renamed over, and one written anew in place, while its
// messages are stored: its reports are stored, and the new bulletin at its
// name is left for the next pass (one line), which stores it.
TEST(ChangingFiles, ABulletinReplacedWhileItIsStoredIsStoredAfterTheNextPass)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    const std::string big = reports(12, REPEATS);
    for (int hour : {13, 14}) {
        SCOPED_TRACE(hour);
        const std::string name = "IUAX01_KWBC_" + std::to_string(hour);
        const std::string path = run.in + "/" + name;
        run.tree.write("qev_data/ispan/bufr/acars/" + name, big);
        run.announceOnly();
        ASSERT_TRUE(run.child->waitForLog(name + ": message 20 of the file", 60000))
            << run.child->log();
        if (hour == 13) {
            run.tree.write("qev_data/ispan/bufr/acars/new", reports(hour));
            ASSERT_EQ(rename((run.in + "/new").c_str(), path.c_str()), 0);
        } else {
            run.tree.write("qev_data/ispan/bufr/acars/" + name, reports(hour));
        }
        ASSERT_TRUE(run.drained()) << run.child->log();
        const std::string log = run.child->log();
        EXPECT_NE(log.find("PROBLEM: File " + path + " was " +
                           (hour == 13 ? "replaced by another file" : "written") +
                           " while it was handled; it is left for the next pass"),
                  std::string::npos)
            << log;
        EXPECT_EQ(run.records(12), 24);
        EXPECT_EQ(run.records(hour), 24);
    }
    EXPECT_TRUE(TempTree::listFiles(run.bad).empty());
}

// A bulletin stored whole and waiting for the commit of its records while
// the large one after it is stored, changed in place meanwhile: rewritten
// with other reports of the same size and its modification time set back,
// or only its mode changed.  Either is left for the next pass (one line),
// which stores what it holds then: the new reports, or the same ones again
// without adding any.
TEST(ChangingFiles, ABulletinChangedWhileItWaitsForTheCommitIsStoredAfterTheNextPass)
{
    QEV_REQUIRE_NCGEN();
    for (bool rewritten : {true, false}) {
        SCOPED_TRACE(rewritten ? "rewritten, its time set back" : "its mode changed");
        AcarsRun run;
        run.start();
        // The listing takes the names in the directory's order.
        for (const char* name : {"IUAX01_KWBC_a", "IUAX01_KWBC_b"})
            run.tree.write(std::string("qev_data/ispan/bufr/acars/") + name, "");
        std::vector<std::string> order;
        for (const auto& entry : std::filesystem::directory_iterator(run.in))
            order.push_back(entry.path().string());
        ASSERT_EQ(order.size(), 2u);
        const std::string waiting = order[0], big = order[1];
        std::ofstream(waiting, std::ios::binary) << reports(13);
        std::ofstream(big, std::ios::binary) << reports(12, REPEATS);
        run.announceOnly();
        ASSERT_TRUE(run.child->waitForLog(std::filesystem::path(big).filename().string() +
                                              ": message 20 of the file",
                                          60000))
            << run.child->log();
        if (rewritten) {
            struct stat was;
            ASSERT_EQ(stat(waiting.c_str(), &was), 0);
            const std::string other = reports(14);
            ASSERT_EQ(other.size(), size_t(was.st_size));
            std::ofstream(waiting, std::ios::binary) << other;
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, waiting.c_str(), times, 0), 0);
        } else {
            ASSERT_EQ(chmod(waiting.c_str(), 0640), 0);
        }
        ASSERT_TRUE(run.drained()) << run.child->log();
        const std::string log = run.child->log();
        const std::string line =
            "PROBLEM: File " + waiting + " was changed while it was handled; it is left for the next pass";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line));
        EXPECT_EQ(run.records(12), 24);
        EXPECT_EQ(run.records(13), 24);
        EXPECT_EQ(run.records(14), rewritten ? 24 : 0);
        EXPECT_TRUE(TempTree::listFiles(run.bad).empty());
    }
}

// An empty file its writer fills 2 seconds later is stored, not unlinked.
TEST(ChangingFiles, AnEmptyFileFilledLaterIsStored)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_late", "");
    ASSERT_TRUE(run.announce());
    sleep(2);
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_late", reports(15));
    ASSERT_TRUE(run.drained()) << run.child->log();
    EXPECT_EQ(run.records(15), 24) << run.child->log();
    EXPECT_EQ(run.child->log().find("No data in datafile"), std::string::npos);
}

// SIGTERM in the middle of a large file: the process stops between two
// messages, the file stays, and the next start stores it, each report once.
TEST(ChangingFiles, AStopInALargeFileEndsAtOnceAndTheRestartStoresItOnce)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_big", reports(12, REPEATS));
    run.announceOnly();
    ASSERT_TRUE(run.child->waitForLog("IUAX01_KWBC_big: message 20 of the file", 60000))
        << run.child->log();
    run.child->signal(SIGTERM);
    EXPECT_EQ(run.child->waitExit(30000), 0) << run.child->log();
    const std::string log = run.child->log();
    EXPECT_NE(log.find("A stop is asked for: " + run.in + "/IUAX01_KWBC_big stays in the ingest "
                       "directory for the next start"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("message " + std::to_string(3 * REPEATS) + " of the file"),
              std::string::npos);
    EXPECT_EQ(TempTree::listFiles(run.in), std::vector<std::string>{"IUAX01_KWBC_big"});

    run.restart();
    ASSERT_TRUE(run.drained()) << run.child->log();
    EXPECT_EQ(run.records(12), 24);
    EXPECT_TRUE(TempTree::listFiles(run.bad).empty());
}

// An hour's data file purged, the next start storing the next hour (its
// journal forgets the file), then the file restored from a copy: the start
// after keeps every record of it, and stores the hour after.  A file
// restored while the decoder is stopped keeps every record its header
// counts, more or fewer than the journal counted, with one line: after the
// hour was purged and made again by one late bulletin (8 records), after a
// start took a header damaged to count half its records at its word, and at
// the first start after an upgrade, under a journal as the release before
// wrote it (that no record is uncommitted, it said by ending every pass).
TEST(ChangingFiles, AnHourFileRestoredFromACopyKeepsItsRecords)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    const std::string file = run.tree.path("qev_data/point/acars/netcdf/20240601_1200");
    const std::string copy = run.tree.path("copy");
    for (int hour : {12, 13, 14}) {
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_" + std::to_string(hour),
                       reports(hour));
        if (hour == 12)
            ASSERT_TRUE(run.announce());
        else
            run.restart();
        ASSERT_TRUE(run.drained()) << run.child->log();
        run.child->signal(SIGTERM);
        EXPECT_EQ(run.child->waitExit(30000), 0) << run.child->log();
        if (hour == 12)
            std::filesystem::rename(file, copy);
        else if (hour == 13)
            std::filesystem::copy_file(copy, file);
    }
    EXPECT_EQ(run.records(12), 24);
    EXPECT_EQ(run.records(13), 24);
    EXPECT_EQ(run.records(14), 24);
    EXPECT_EQ(run.child->log().find("records of " + file + " past"), std::string::npos)
        << run.child->log();

    // Each start stores an hour of its own (the store is opened), takes
    // back nothing and says what it found of the 12:00 file (held records
    // where the journal counted others; none: 8 records left as they are).
    const auto startWith = [&](int hour, size_t messages, int held, int counted) {
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_" + std::to_string(hour),
                       reports(hour, 1, messages));
        run.restart();
        EXPECT_TRUE(run.drained()) << run.child->log();
        run.child->signal(SIGTERM);
        EXPECT_EQ(run.child->waitExit(30000), 0) << run.child->log();
        const std::string log = run.child->log();
        EXPECT_EQ(log.find("records of " + file + " past"), std::string::npos) << log;
        EXPECT_EQ(log.find("The data file " + file + " holds " + std::to_string(held) +
                           " records where its pass journal counted " + std::to_string(counted)) ==
                      std::string::npos,
                  held == 0)
            << log;
        EXPECT_EQ(run.records(12), held == 0 ? 8 : held);
    };
    const auto restore = [&] {
        std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
    };
    std::filesystem::remove(file);
    startWith(12, 1, 0, 0);
    restore();
    startWith(15, 3, 24, 8);
    // The header's record count (classic format: bytes 4 .. 7) halved.
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary)
        .seekp(4)
        .write("\0\0\0\x0c", 4);
    startWith(16, 3, 12, 24);
    restore();
    run.tree.write("qev_data/point/acars/netcdf/passJournal", "A\nC 1717243200 8\n");
    startWith(17, 3, 24, 8);
    for (int hour = 13; hour <= 17; ++hour)
        EXPECT_EQ(run.records(hour), 24) << hour;

    // Killed after the hour was made again, then the copy restored by "rm"
    // and "cp": given the removed file's inode number, the copy is told
    // from the killed run's file by its birth time and generation, and
    // keeps every record.  ext4 gives a file the lowest free number of its
    // folder's group: copies laid beside it until one has that number
    // leave it the lowest.
    std::filesystem::remove(file);
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12", reports(12, 1, 1));
    run.restart();
    ASSERT_TRUE(run.drained()) << run.child->log();
    run.child->signal(SIGKILL);
    run.child->waitExit(30000);
    struct stat killed = {}, laid = {};
    ASSERT_EQ(stat(file.c_str(), &killed), 0);
    std::filesystem::remove(file);
    int fillers = 0;
    for (; fillers < 300 && laid.st_ino != killed.st_ino; ++fillers) {
        std::filesystem::copy_file(copy, file + std::to_string(fillers));
        ASSERT_EQ(stat((file + std::to_string(fillers)).c_str(), &laid), 0);
    }
    while (fillers > 0)
        std::filesystem::remove(file + std::to_string(--fillers));
    std::filesystem::copy_file(copy, file);
    ASSERT_EQ(stat(file.c_str(), &laid), 0);
    RecordProperty("inodeReused", laid.st_ino == killed.st_ino ? "yes" : "no");
    startWith(18, 3, 24, 8);
}

// An hour of 16 records cut by another process while the decoder holds
// it, into its records (to 41,000 bytes) and into the station table before
// them (to 30,000), or while it has it closed (two newer hours stored):
// noticed before the next bulletin, which is set aside,
// the file keeps the records that lie whole in what the disk holds of it,
// or is kept aside, whatever netCDF held of it, at once and after a stop.
// Requeued, every bulletin is stored, and no record counted lacks its
// aircraft or time.
TEST(ChangingFiles, AFileCutWhileHeldKeepsOnlyItsWholeRecords)
{
    QEV_REQUIRE_NCGEN();
    for (const off_t size : {41000, 30000, -41000, -30000}) {
        SCOPED_TRACE(size);
        AcarsRun run;
        run.start();
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12", reports(12, 1, 2));
        for (int hour = 13; size < 0 && hour <= 14; ++hour)
            run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_" + std::to_string(hour),
                           reports(hour));
        ASSERT_TRUE(run.announce());
        ASSERT_EQ(run.records(12), 16);
        ASSERT_EQ(truncate(run.hourFile(12).c_str(), std::abs(size)), 0);
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12.all", reports(12));
        ASSERT_TRUE(run.announce());
        run.stop();
        const std::string log = run.child->log();
        EXPECT_NE(log.find(size > 0 ? "it was cut from " : "while the store had it closed"),
                  std::string::npos)
            << log;
        // The template's size: no record lies whole.
        const bool aside = std::abs(size) < 40264;
        EXPECT_EQ(TempTree::exists(run.hourFile(12) + ".damaged"), aside) << log;
        EXPECT_EQ(run.blankRecords(12), 0);

        for (const std::string& name : TempTree::listFiles(run.bad))
            std::filesystem::rename(run.bad + "/" + name, run.in + "/" + name);
        run.restart();
        ASSERT_TRUE(run.drained()) << run.child->log();
        run.stop();
        EXPECT_EQ(run.records(12), 24) << run.child->log();
        EXPECT_EQ(run.blankRecords(12), 0);
    }
}

// An hour file with a second name: a file outside the store linked at its
// name while the decoder is stopped, and a hard-link backup of it made
// while the decoder holds it.  Each time the records reach the store's own
// file (a copy put at its name, said once) and the other name keeps what
// it held.
TEST(ChangingFiles, AFileOfSeveralNamesIsNeverWrittenThrough)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    const std::string outside = run.tree.path("outside"), backup = run.tree.path("backup");
    std::filesystem::copy_file(run.tree.path("qev_data/point/acars/netcdf/template"), outside);
    ASSERT_EQ(link(outside.c_str(), run.hourFile(12).c_str()), 0);
    const std::string empty = TempTree::readFile(outside);
    run.start();
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12", reports(12, 1, 1));
    ASSERT_TRUE(run.announce());
    ASSERT_EQ(link(run.hourFile(12).c_str(), backup.c_str()), 0);
    const std::string eight = TempTree::readFile(backup);
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12.all", reports(12));
    ASSERT_TRUE(run.announce());
    run.stop();
    EXPECT_TRUE(TempTree::readFile(outside) == empty);
    EXPECT_TRUE(TempTree::readFile(backup) == eight);
    EXPECT_EQ(run.records(12), 24);
    const std::string log = run.child->log();
    EXPECT_NE(log.find("had 2 names"), log.rfind("had 2 names")) << log;
}

// A hard-link backup of the store's folder (as `cp -al` makes) while the
// decoder runs, and another while it is stopped: the store copies only the
// hour file it writes again, once, and no file of either backup, its pass
// journal included, changes.
TEST(ChangingFiles, AHardLinkBackupCopiesOnlyTheFilesTheStoreWrites)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    const std::string dir = run.tree.path("qev_data/point/acars/netcdf/");
    std::map<std::string, std::string> held;
    const auto backup = [&](const std::string& name) {
        const std::string to = run.tree.mkdirs(name) + "/";
        for (const std::string& file : TempTree::listFiles(dir)) {
            ASSERT_EQ(link((dir + file).c_str(), (to + file).c_str()), 0) << file;
            held[to + file] = TempTree::readFile(to + file);
        }
    };
    const auto names = [&](int hour) {
        struct stat st;
        return stat(run.hourFile(hour).c_str(), &st) == 0 ? st.st_nlink : 0;
    };
    run.start();
    for (int hour : {12, 13, 14})
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_" + std::to_string(hour),
                       reports(hour, 1, hour == 13 ? 2 : 3));
    ASSERT_TRUE(run.announce());
    backup("running");
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_15", reports(15));
    ASSERT_TRUE(run.announce());
    run.stop();
    EXPECT_EQ(run.child->log().find(" names (hard links"), std::string::npos) << run.child->log();
    backup("stopped");
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_13.all", reports(13));
    run.restart();
    ASSERT_TRUE(run.drained()) << run.child->log();
    run.stop();
    // Never copied: the names of both backups, or of the second; copied.
    EXPECT_EQ(std::vector<nlink_t>({names(12), names(13), names(14), names(15)}),
              std::vector<nlink_t>({3, 1, 3, 2}));
    for (const auto& file : held)
        EXPECT_TRUE(TempTree::readFile(file.first) == file.second) << file.first;
    for (int hour = 12; hour <= 15; ++hour)
        EXPECT_EQ(run.records(hour), 24) << hour;
    const std::string log = run.child->log();
    EXPECT_NE(log.find(run.hourFile(13) + " had 3 names"), std::string::npos) << log;
    EXPECT_EQ(log.find(" names (hard links"), log.rfind(" names (hard links")) << log;
}

// A store of 300 hour files (copied in from another installation) started
// under a limit of 128 descriptors, with bulletins of 37 hours waiting: the
// listing holds a few files open at a time, the pass and the commit no
// more than the README's 29 for an ACARS decoder, and the hours are stored
// with nothing set aside.
TEST(ChangingFiles, AStoreOfManyFilesUnderALowDescriptorLimitStoresTheNewestHour)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_12", reports(12));
    ASSERT_TRUE(run.announce());
    ASSERT_TRUE(run.drained()) << run.child->log();
    run.child->signal(SIGTERM);
    EXPECT_EQ(run.child->waitExit(30000), 0) << run.child->log();
    const std::string dir = run.tree.path("qev_data/point/acars/netcdf/");
    for (int k = 1; k <= 300; ++k) {
        char name[32];
        const time_t t = 1717243200 - k * 3600;
        std::strftime(name, sizeof name, "%Y%m%d_%H%M", std::gmtime(&t));
        std::filesystem::copy_file(dir + "20240601_1200", dir + name);
    }
    for (int hour = -24; hour <= 13; hour += hour == 11 ? 2 : 1)
        run.tree.write("qev_data/ispan/bufr/acars/IUAX01_KWBC_" + std::to_string(hour + 24),
                       reports(hour));
    run.restart(128);
    int most = 0;
    for (int i = 0; i < 60000 && !TempTree::listFiles(run.in).empty(); ++i, usleep(1000))
        most = std::max(most, descriptors(run.child->pid()));
    ASSERT_TRUE(run.drained()) << run.child->log();
    EXPECT_LE(std::max(most, descriptors(run.child->pid())), 29) << run.child->log();
    run.child->signal(SIGTERM);
    EXPECT_EQ(run.child->waitExit(30000), 0) << run.child->log();
    EXPECT_EQ(run.records(13), 24) << run.child->log();
    EXPECT_EQ(run.records(0), 48);
    EXPECT_EQ(run.records(12), 24);
    EXPECT_EQ(readWhole(dir + "20240520_0000"), 24);
    EXPECT_TRUE(TempTree::listFiles(run.bad).empty());
    EXPECT_EQ(run.child->log().find("Too many open files"), std::string::npos) << run.child->log();
}

// A file name made of a name and a forged log line is logged on one line,
// its newline escaped.
TEST(ChangingFiles, ANameWithANewlineForgesNoLine)
{
    QEV_REQUIRE_NCGEN();
    AcarsRun run;
    run.start();
    const std::string name = "IUAX02_KWBC_X\nPROBLEM: forged";
    std::ofstream(run.in + "/" + name, std::ios::binary) << reports(16);
    ASSERT_TRUE(run.announce());
    ASSERT_TRUE(run.drained()) << run.child->log();
    const std::string log = run.child->log();
    EXPECT_EQ(log.find("\nPROBLEM: forged"), std::string::npos) << log;
    EXPECT_NE(log.find("IUAX02_KWBC_X\\nPROBLEM: forged"), std::string::npos) << log;
    EXPECT_EQ(run.records(16), 24);
}
