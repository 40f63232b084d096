// Readers beside the decoder that writes their point-data directories, as a
// forecasting office runs them: one decoder process storing aircraft
// reports, satellite winds, profilers and model soundings, readers of the
// netCDF files and of the read-only stores beside it, and the decoder
// killed at the instants that matter to a reader that was notified.  A
// record a data file counts is whole, a notification follows the commit of
// the records it announces, and what a reader is shown is what a clean run
// stores.
#include "AcarsSamples.h"
#include "DecoderInstallation.h"
#include "DecoderProcess.h"
#include "HighDensityWindSamples.h"
#include "ModelSoundingSamples.h"
#include "ProfilerSamples.h"
#include "QuikScatSamples.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

const char* const PROCESS = "model_acars_csw_prof";

// The data types of the process, in its order: their ingest and bad-file
// directories (below $QEV_DATA/ispan).
struct Type {
    const char* ingest;
    const char* bad;
};
const Type TYPES[] = {{"bufr/modelSoundings/NAM", "badModelBufr"},
                      {"bufr/acars", "badAcarsBufr"},
                      {"bufr/CSW", "badCSWBufr"},
                      {"bufr/prof", "badProfiler"}};

// A point directory, the product key of its notifications, whether they
// carry a forecast period, and the variable that holds the time a
// notification gives (its reference time plus its forecast period).
struct Store {
    const char* dir;
    uint32_t key;
    bool forecast;
    const char* time;
};
const Store STORES[] = {
    {"acars/netcdf", 79, false, "timeObs"},         {"CSW/netcdf", 10007, false, "validTime"},
    {"prof/netcdf", 10001, false, "timeObs"},       {"CAP/netcdf", 10002, false, "timeObs"},
    {"model/ETA/netcdf", 10001, true, "validTime"}, {"model/AVN/netcdf", 10002, true, "validTime"}};

// What a notification announces: its key, whether it is a forecast's and
// its time.
typedef std::tuple<uint32_t, bool, double> Announced;

Announced announced(const WirePeer::Message& m)
{
    return Announced(m.key, (m.dataTime.flags & 0x400) != 0,
                     double(m.dataTime.refTime) + m.dataTime.fcstPeriod);
}

struct Bulletin {
    const Type* type;
    SampleBulletin sample;
};

// The bulletins, the data types taken in turn: the first two forecast
// hours of two models (ETA and AVN, whose keys are their own), the three
// aircraft bulletins, the winds of an hour, and a bulletin of each
// profiler network.
std::vector<Bulletin> bulletins()
{
    const struct {
        const Type* type;
        std::vector<SampleBulletin> made;
        std::vector<std::string> names;
    } types[] = {
        {&TYPES[0],
         sampleBulletins(ModelSoundingSamples::make),
         {"JUSA41_KWBC_2024060112_f000", "JUSA41_KWBC_2024060112_f003",
          "JUSA61_KWBC_2024060112_f000", "JUSA61_KWBC_2024060112_f003"}},
        {&TYPES[1],
         sampleBulletins(AcarsSamples::make),
         {"IUAX01_KWBC_202406011200", "IUAX02_KWBC_202406011205", "IUAX01_KWBC_202406011210"}},
        {&TYPES[2], sampleBulletins(HighDensityWindSamples::make), {"IUCN01_KNES_202406011200"}},
        {&TYPES[3],
         sampleBulletins(ProfilerSamples::make),
         {"IUPT43_KBOU_202406011200", "IUPT40_KBOU_202406011200"}},
    };
    std::vector<Bulletin> all;
    for (size_t i = 0; i < 4; ++i)
        for (const auto& t : types)
            for (const SampleBulletin& b : t.made)
                if (i < t.names.size() && b.name == t.names[i])
                    all.push_back({t.type, b});
    EXPECT_EQ(all.size(), 10u);
    return all;
}

// The installation of the process of four data types.
struct Writer : DecoderInstallation {
    Writer() : DecoderInstallation(PROCESS, TYPES[0].ingest, TYPES[0].bad)
    {
        for (const Type& t : TYPES) {
            tree.mkdirs(std::string("qev_data/ispan/") + t.ingest);
            tree.mkdirs(std::string("qev_data/ispan/") + t.bad);
        }
    }
    void put(const Bulletin& b) const
    {
        dropInto(std::string("ispan/") + b.type->ingest, b.sample);
    }
    // Each bulletin dropped and named by a data message in turn, pausing
    // between them; false when a ReadyMsg did not come.
    bool feed(const std::vector<Bulletin>& all, int pauseMs)
    {
        for (const Bulletin& b : all) {
            put(b);
            if (!announceFile(b.sample.name))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return true;
    }
    // The bulletins in the ingest and bad-file directories.
    size_t waiting() const { return filesIn(&Type::ingest); }
    size_t setAside() const { return filesIn(&Type::bad); }
    std::map<std::string, std::multiset<std::string>> records() const
    {
        std::map<std::string, std::multiset<std::string>> all;
        for (const Store& s : STORES)
            all[s.dir] = storedRecords(*this, s.dir);
        return all;
    }

private:
    size_t filesIn(const char* Type::*dir) const
    {
        size_t n = 0;
        for (const Type& t : TYPES)
            n += TempTree::listFiles(tree.path(std::string("qev_data/ispan/") + (t.*dir))).size();
        return n;
    }
};

// A time as "%Y%m%d_%H%M" or, with seconds, as "%Y-%m-%d %H:%M:%S" (UTC).
std::string utcText(long seconds, bool fileName = false)
{
    const time_t t = seconds;
    struct tm utc;
    char text[32];
    strftime(text, sizeof text, fileName ? "%Y%m%d_%H%M" : "%Y-%m-%d %H:%M:%S", gmtime_r(&t, &utc));
    return text;
}

// The committed record count of each data file of a point directory by
// its path: the last "C <fileTime> <records>" line of the store's pass
// journal for the file's time ("N <fileTime>" voids it; a torn last line
// counts for nothing).
std::map<std::string, long> committedCounts(const Writer& p, const std::string& dir)
{
    std::map<std::string, long> counts;
    const std::string text =
        TempTree::readFile(p.tree.path("qev_data/point/" + dir + "/passJournal"));
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        long fileTime = 0, records = 0;
        fields >> kind >> fileTime;
        if (kind != "C" && kind != "N")
            continue;
        if (kind == "C")
            fields >> records;
        counts[p.tree.path("qev_data/point/" + dir + "/" + utcText(fileTime, true))] = records;
    }
    return counts;
}

// The records of the point directories whose notifications carry what,
// that hold its time: among each data file's first limit records (all when
// the file has no limit given), each file's record count otherwise.
long recordsOf(const Writer& p, const Announced& what,
               const std::map<std::string, long>* limits = nullptr)
{
    long n = 0;
    for (const Store& s : STORES) {
        if (s.key != std::get<0>(what) || s.forecast != std::get<1>(what))
            continue;
        for (const std::string& path : p.dataFiles(s.dir)) {
            int ncid = -1, var = -1;
            if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
                ADD_FAILURE() << "cannot open " << path;
                continue;
            }
            long records = static_cast<long>(recordCount(ncid));
            if (limits) {
                const auto limit = limits->find(path);
                records = std::min(records, limit == limits->end() ? 0L : limit->second);
            }
            std::vector<double> times(static_cast<size_t>(std::max(records, 1L)));
            const size_t start[] = {0}, count[] = {static_cast<size_t>(records)};
            EXPECT_EQ(nc_inq_varid(ncid, s.time, &var), NC_NOERR) << s.time;
            if (records > 0) {
                EXPECT_EQ(nc_get_vara_double(ncid, var, start, count, times.data()), NC_NOERR);
            }
            nc_close(ncid);
            n += std::count(times.begin(), times.begin() + records, std::get<2>(what));
        }
    }
    return n;
}

// By key and kind (forecast or not), the notifications' times in the order
// they came.
std::map<std::pair<uint32_t, bool>, std::vector<double>>
inOrder(const std::vector<WirePeer::Message>& notes)
{
    std::map<std::pair<uint32_t, bool>, std::vector<double>> byKey;
    for (const WirePeer::Message& m : notes) {
        const Announced a = announced(m);
        byKey[{std::get<0>(a), std::get<1>(a)}].push_back(std::get<2>(a));
    }
    return byKey;
}

std::set<Announced> distinct(const std::vector<WirePeer::Message>& notes)
{
    std::set<Announced> all;
    for (const WirePeer::Message& m : notes)
        all.insert(announced(m));
    return all;
}

// The lines of a text that hold one of the parts.
std::string linesWith(const std::string& text, std::initializer_list<const char*> parts)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (const char* part : parts)
            if (line.find(part) != std::string::npos) {
                out += line + "\n";
                break;
            }
    return out;
}

// One clean run of the bulletins, fed as feed feeds them without pauses:
// the records, the notifications, the records of each notification's time,
// and how long the storing took.
struct CleanRun {
    std::map<std::string, std::multiset<std::string>> records;
    std::vector<WirePeer::Message> notes;
    std::map<Announced, long> named;
    long total = 0;
    int millis = 0;
};

const CleanRun& cleanRun()
{
    static CleanRun c;
    if (!c.notes.empty())
        return c;
    Writer p;
    p.start();
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(p.feed(bulletins(), 0)) << p.child->log();
    EXPECT_TRUE(p.child->waitAsleep(30000));
    c.millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - begun)
                                    .count());
    p.child->signal(SIGTERM);
    EXPECT_EQ(p.child->waitExit(30000), 0) << p.child->log();
    EXPECT_EQ(p.waiting() + p.setAside(), 0u);
    c.records = p.records();
    c.notes = p.notifications();
    for (const Announced& a : distinct(c.notes))
        c.named[a] = recordsOf(p, a);
    for (const auto& r : c.records)
        c.total += static_cast<long>(r.second.size());
    return c;
}

// The notifications received whose records do not all lie below their
// files' committed counts, a line each: m of the n notifications of a key
// and time that a clean run sends announce m / n of the records of that
// time (the model and the aircraft notify each station or report, the
// winds and profilers each time once).
std::string uncommitted(const Writer& p, const std::vector<WirePeer::Message>& notes)
{
    std::map<std::string, long> committed;
    for (const Store& s : STORES)
        for (const auto& c : committedCounts(p, s.dir))
            committed.insert(c);
    std::map<Announced, long> received;
    for (const WirePeer::Message& m : notes)
        ++received[announced(m)];
    std::ostringstream lines;
    int wrong = 0;
    for (const auto& r : received) {
        const auto named = cleanRun().named.find(r.first);
        const long sent =
            std::count_if(cleanRun().notes.begin(), cleanRun().notes.end(),
                          [&](const WirePeer::Message& m) { return announced(m) == r.first; });
        const long below = recordsOf(p, r.first, &committed);
        if (named != cleanRun().named.end() && below * sent >= r.second * named->second)
            continue;
        if (++wrong <= 5)
            lines << r.second << " of the " << sent << " notifications of key "
                  << std::get<0>(r.first)
                  << (std::get<1>(r.first) ? " for the forecast of " : " for ")
                  << utcText(static_cast<long>(std::get<2>(r.first))) << " came; they announce "
                  << (named == cleanRun().named.end() ? 0 : named->second) << " records, of "
                  << "which " << below << " lie below their files' committed counts\n";
    }
    if (wrong > 5)
        lines << "and " << wrong - 5 << " more\n";
    return lines.str();
}

class ReadersBesideWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEV_REQUIRE_NCGEN();
        ASSERT_FALSE(cleanRun().notes.empty());
        for (const Store& s : STORES)
            ASSERT_FALSE(cleanRun().records.at(s.dir).empty()) << s.dir;
    }
};

// While the decoder stores the bulletins, fed one by one over several
// seconds, a reader of the netCDF files and a reader of the read-only
// stores query every point directory again and again (the first holding
// one data file of each directory open, locked and mapped): neither is
// shown a record whose key is written and whose values are not, no store
// refuses a file or fails a query, the stores show every record within
// their check interval once the decoder is idle, and the decoder stores
// and notifies what a clean run does, in the same order for each key.
// QEV_READERS_SOAK_SECONDS feeds the bulletins again until that many
// seconds have passed.
TEST_F(ReadersBesideWriter, ReadersAreShownWholeRecordsOnlyWhileTheDecoderStores)
{
    const char* soakText = std::getenv("QEV_READERS_SOAK_SECONDS");
    const int soak = soakText ? std::atoi(soakText) : 0;
    Writer p;
    p.start();
    p.tree.setEnv(
        "LOG_PREF",
        p.tree.write("reader.pref", "all all tty verbose = off\nall all tty debug = off\n")
            .c_str());
    const std::string stop = p.tree.path("stop");
    std::vector<std::string> args = {stop, p.tree.qevData() + "/point"};
    for (const Store& s : STORES)
        args.push_back(s.dir);
    std::vector<std::string> filesArgs = args, storeArgs = args;
    filesArgs.insert(filesArgs.begin(), "files");
    storeArgs.insert(storeArgs.begin(), "store");
    const std::string program = std::string(QEV_BIN_DIR) + "/point_reader";
    DecoderChild files(program, filesArgs, p.tree.path("files.log"));
    DecoderChild stores(program, storeArgs, p.tree.path("stores.log"));
    ASSERT_TRUE(files.waitForLog("READY", 30000)) << files.log();
    ASSERT_TRUE(stores.waitForLog("READY", 30000)) << stores.log();

    const std::vector<Bulletin> all = bulletins();
    size_t rounds = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(soak);
    do {
        ASSERT_TRUE(p.feed(all, 100)) << p.child->log();
        ++rounds;
    } while (std::chrono::steady_clock::now() < end);
    ASSERT_TRUE(p.peer.waitForCount(2, 10, rounds * cleanRun().notes.size(), 60000))
        << p.child->log();
    ASSERT_TRUE(p.child->waitAsleep(30000));
    p.tree.write("stop", "");
    const int filesExit = files.waitExit(90000), storesExit = stores.waitExit(90000);
    p.child->signal(SIGTERM);
    ASSERT_EQ(p.child->waitExit(30000), 0) << p.child->log();

    const std::string filesLog = files.log(), storesLog = stores.log();
    EXPECT_EQ(linesWith(filesLog, {"HALF", "FAILED"}), "") << "the netCDF reader";
    EXPECT_EQ(linesWith(storesLog, {"HALF", "FAILED"}), "") << "the store reader";
    // No store refuses a data file or takes its counters for damage.
    EXPECT_EQ(linesWith(linesWith(storesLog, {"PROBLEM"}),
                        {"Format or ownership problems", "out of range", "/qev_data/point/"}),
              "");
    EXPECT_NE(storesLog.find("ALL SEEN"), std::string::npos) << linesWith(storesLog, {"SEEN"});
    EXPECT_EQ(storesExit, 0) << linesWith(storesLog, {"DONE"});
    EXPECT_EQ(filesExit, 0) << linesWith(filesLog, {"DONE"});
    // The reader held a file of each directory, and its last pass, over
    // the files as the decoder left them, read every record whole.
    const std::string held = linesWith(filesLog, {"HOLDING"});
    EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), std::end(STORES) - std::begin(STORES))
        << held;
    EXPECT_EQ(linesWith(filesLog, {"FINAL"}),
              "FINAL records=" + std::to_string(cleanRun().total) + " half=0\n");

    EXPECT_EQ(p.waiting() + p.setAside(), 0u);
    EXPECT_EQ(linesWith(linesWith(p.child->log(), {"PROBLEM"}), {"/qev_data/"}), "");
    EXPECT_EQ(p.records(), cleanRun().records);
    std::map<std::pair<uint32_t, bool>, std::vector<double>> expected;
    for (size_t r = 0; r < rounds; ++r)
        for (const auto& k : inOrder(cleanRun().notes))
            expected[k.first].insert(expected[k.first].end(), k.second.begin(), k.second.end());
    EXPECT_EQ(inOrder(p.notifications()), expected);
}

// The decoder, with every bulletin waiting, is killed right after the
// first notification came, right after it logged its first stored bulletin
// (before any bulletin left the ingest directory), and at a random
// instant.  At each kill every record a notification that came announced
// is below its file's committed count in the store's pass journal; a
// restart then stores the rest without taking back or changing a
// committed record, and ends with the records and notification times of a
// clean run.  The seed of the random instant is in the failure message.
TEST_F(ReadersBesideWriter, NoKillTakesBackARecordANotificationAnnounced)
{
    const std::vector<Bulletin> all = bulletins();
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const char* const kills[] = {"after the first notification", "after the first stored bulletin",
                                 "at a random instant"};
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(std::string("killed ") + kills[kill]);
        Writer p;
        for (const Bulletin& b : all)
            p.put(b);
        std::vector<WirePeer::Message> notes;
        {
            DecoderProcess killed(p.peer, PROCESS, p.tree.path("killed.log"));
            if (kill == 0) {
                EXPECT_TRUE(p.peer.waitForCount(2, 10, 1, 60000)) << killed.child.log();
            } else if (kill == 1) {
                EXPECT_TRUE(killed.child.waitForLog(" to netcdf file: ", 60000))
                    << killed.child.log();
            } else {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(random() % (cleanRun().millis + 1)));
            }
            killed.child.signal(SIGKILL);
            killed.child.waitExit(10000);
            // Every notification the process wrote is read once its
            // connections are closed.
            for (const WirePeer::Message& m : p.notifications())
                EXPECT_TRUE(p.peer.waitClosed(m.connection, 10000));
            notes = p.notifications();
            if (kill == 1) {
                EXPECT_EQ(p.waiting(), all.size()) << "a bulletin left before the kill";
            }
        }
        // What each notification announced is committed.
        EXPECT_EQ(uncommitted(p, notes), "");
        std::map<std::string, std::vector<std::string>> kept;
        for (const Store& s : STORES)
            for (const auto& c : committedCounts(p, s.dir))
                if (TempTree::exists(c.first)) {
                    std::vector<std::string> lines = recordLines(c.first);
                    lines.resize(std::min(lines.size(), static_cast<size_t>(c.second)));
                    kept[c.first] = lines;
                }

        DecoderProcess again(p.peer, PROCESS, p.tree.path("again.log"));
        ASSERT_TRUE(again.ready()) << again.child.log();
        for (int wait = 0; wait < 6000 && p.waiting() > 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(again.child.waitAsleep(30000));
        EXPECT_EQ(again.stop(), 0) << again.child.log();
        EXPECT_EQ(p.waiting() + p.setAside(), 0u);
        for (const auto& k : kept) {
            std::vector<std::string> now = recordLines(k.first);
            now.resize(std::min(now.size(), k.second.size()));
            EXPECT_EQ(now, k.second)
                << "committed records of " << k.first
                << " changed: " << linesWith(again.child.log(), {"were taken back"});
        }
        EXPECT_EQ(p.records(), cleanRun().records);
        EXPECT_EQ(distinct(p.notifications()), distinct(cleanRun().notes));
    }
}

// The decoder of the satellite winds, then the one of the scatterometer,
// killed once a data file counts the records of the first of two bulletins
// (of two hours), while it stores the second and before a commit let either
// go: started again, it takes back the records no commit counted and places
// them again past the file's count.  A reader beside it, reading each data
// file's variables one after another, finds every record whole or without
// any key, never some of its keys, and the bulletins are held once, their
// records as the killed decoder had written them.
TEST(ReadersBesideWriterStartedAgain, RecordsPlacedAgainAfterAKillAreWholeOrWithoutKeys)
{
    QEV_REQUIRE_NCGEN();
    const struct {
        const char *type, *ingest, *bad, *dir;
        bool (*make)(const SampleOptions&, std::vector<SampleBulletin>&, std::string&);
        size_t records;
    } kinds[] = {{"csw", "bufr/CSW", "badCSWBufr", "CSW/netcdf", HighDensityWindSamples::make,
                  HighDensityWindSamples::WINDS},
                 {"quikscat", "bufr/QuikScat", "badQuikScatBufr", "QuikScat/netcdf",
                  QuikScatSamples::make, QuikScatSamples::CELLS}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        DecoderInstallation p(k.type, k.ingest, k.bad);
        std::string placed;   // the data file of the bulletin placed again
        SampleOptions o;
        o.dataDir = std::string(QEV_SOURCE_DIR) + "/data";
        for (o.hour = 12; o.hour < 14; ++o.hour) {
            std::vector<SampleBulletin> made;
            std::string error;
            ASSERT_TRUE(k.make(o, made, error)) << error;
            p.drop(made.at(0));
        }
        {
            DecoderProcess killed(p.peer, k.type, p.tree.path("killed.log"));
            size_t counted = 0;
            for (int wait = 0; wait < 60000 && counted == 0; ++wait) {
                for (const std::string& path : p.dataFiles(k.dir)) {
                    int ncid = -1;
                    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) == NC_NOERR) {
                        if (recordCount(ncid) > 0)
                            placed = path;
                        counted += recordCount(ncid);
                        nc_close(ncid);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            killed.child.signal(SIGKILL);
            killed.child.waitExit(10000);
            ASSERT_EQ(counted, k.records) << killed.child.log();
        }
        const std::vector<std::string> before = recordLines(placed);
        ASSERT_EQ(TempTree::listFiles(p.in).size(), 2u) << "a bulletin left before the kill";

        const std::string stop = p.tree.path("stop");
        DecoderChild reader(std::string(QEV_BIN_DIR) + "/point_reader",
                            {"files", stop, p.tree.qevData() + "/point", k.dir},
                            p.tree.path("reader.log"));
        ASSERT_TRUE(reader.waitForLog("READY", 30000)) << reader.log();
        DecoderProcess again(p.peer, k.type, p.tree.path("again.log"));
        ASSERT_TRUE(again.ready()) << again.child.log();
        for (int wait = 0; wait < 6000 && !TempTree::listFiles(p.in).empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(again.child.waitAsleep(30000));
        EXPECT_EQ(again.stop(), 0) << again.child.log();
        p.tree.write("stop", "");
        EXPECT_EQ(reader.waitExit(90000), 0) << linesWith(reader.log(), {"DONE"});
        EXPECT_EQ(linesWith(reader.log(), {"HALF", "FAILED"}), "");
        EXPECT_NE(again.child.log().find(std::to_string(k.records) + " records of " + placed +
                                         " past the 0 that its last commit counted were taken "
                                         "back"),
                  std::string::npos)
            << again.child.log();
        EXPECT_TRUE(TempTree::listFiles(p.in).empty() && TempTree::listFiles(p.bad).empty());
        EXPECT_EQ(storedRecords(p, k.dir).size(), 2 * k.records);
        EXPECT_EQ(recordLines(placed), before);
    }
}

} // namespace
