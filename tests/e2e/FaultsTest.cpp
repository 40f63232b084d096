// The decoder process under faults, storing the sample generator's model
// soundings: killed at random points of its passes, terminated during a
// pass, a full disk, and broken directories and files under it.  After each
// fault every bulletin is stored whole, still waiting in the ingest
// directory, or in the bad-file directory with a logged reason; every data
// file opens with the netCDF library, and a store made afresh in this
// process finds each stored record through the file's bookkeeping.  And the
// decoders of every data type, run in this process, under a failed write
// at each write of a data file in turn, under a want of memory at one
// allocation of a pass, and (in child processes) under a failed open or
// read of each run-time file of data/ they read.
#include "AcarsBufrDecoder.h"
#include "AcarsSamples.h"
#include "AllocFaults.h"
#include "DecoderProcess.h"
#include "GOESBufrDecoder.h"
#include "HDWBufrDecoder.h"
#include "HighDensityWindSamples.h"
#include "InfoFileServer.h"
#include "IoFaults.h"
#include "ModelBufrDecoder.h"
#include "ModelInstallation.h"
#include "POESBufrDecoder.h"
#include "ProfBufrDecoder.h"
#include "ProfilerSamples.h"
#include "QuikScatBufrDecoder.h"
#include "QuikScatSamples.h"
#include "SatelliteSoundingSamples.h"
#include "StaticBufrInfo.h"
#include "StoreClock.h"
#include "StoredRecords.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace e2e;

namespace {

// Terminal lines only, with the driver's trace of closing the data files.
const char* const flowLog = "all all file all = off\nall all collective all = off\n"
                            "all BufrDriver tty debug = on\n";

// A decoder process of the installation, whose notification server is its
// parent and data controller too.
struct DecoderRun : DecoderProcess {
    DecoderRun(ModelInstallation& i, const std::string& log)
        : DecoderProcess(i.notices, "Model", i.tree.path(log))
    {
    }
};

// Every bulletin is stored whole, waiting in the ingest directory or (only
// where refused lists it) in the bad-file directory; no sounding is stored
// twice; the store finds every stored bulletin's records.  finished: none
// waits.
void expectAccounted(const ModelInstallation& inst, const std::vector<ModelBulletin>& all,
                     bool finished, const std::set<std::string>& refused = {})
{
    const std::vector<std::string> inList = TempTree::listFiles(inst.in);
    const std::vector<std::string> badList = TempTree::listFiles(inst.bad);
    const std::set<std::string> waiting(inList.begin(), inList.end());
    const std::set<std::string> bad(badList.begin(), badList.end());
    EXPECT_EQ(bad, refused);
    for (int m = 0; m < 4; ++m) {
        const StoredByKey stored = storedByKey(inst.storeDir(m));
        std::vector<StoredSounding> probe;
        for (const ModelBulletin& b : all) {
            if (b.model != m || bad.count(b.sample.name))
                continue;
            if (waiting.count(b.sample.name)) {
                EXPECT_FALSE(finished) << b.sample.name << " still waits";
                continue;
            }
            EXPECT_TRUE(holdsBulletin(stored, b)) << b.sample.name << " left, not stored whole";
            for (const ModelSoundingSamples::Sounding& s : b.soundings) {
                const auto it = stored.find({s.station.id, 1717243200 + 3600.0 * s.forecastHour});
                if (it != stored.end())
                    probe.push_back(it->second);
            }
        }
        expectStorePlaces(inst.storeDir(m), probe);
    }
}

const ModelBulletin& named(const std::vector<ModelBulletin>& all, int model, int hour)
{
    for (const ModelBulletin& b : all)
        if (b.model == model && b.soundings[0].forecastHour == hour)
            return b;
    return all.front();
}

} // namespace

// SIGKILL at random points of successive passes over 64 bulletins: into
// the pass as far as a random file of those left, then a random moment of
// that file.  Each restart takes up what the last left; a last one finishes
// the work.  The seed is in the failure message.
TEST(DecoderUnderFaults, KilledAtRandomPointsOfItsPassesLosesNothing)
{
    QEV_REQUIRE_NCGEN();
    ModelInstallation inst(flowLog);
    const std::vector<ModelBulletin> all = modelBulletins(3, 48);
    for (const ModelBulletin& b : all)
        inst.drop(b);
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 8; ++round) {
        const unsigned left = static_cast<unsigned>(TempTree::listFiles(inst.in).size());
        if (left == 0)
            break;
        const std::string entry = "MXR_ENTRY [" + std::to_string(1 + random() % left) + "/" +
                                  std::to_string(left) + "]";
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + entry);
        {
            DecoderRun run(inst, "kill" + std::to_string(round) + ".log");
            ASSERT_TRUE(run.child.waitForLog(entry, 30000)) << run.child.log();
            // Every other round aims at the few milliseconds of storing.
            unsigned range = 40000;
            for (int look = 0; round % 2 && look < 100000; ++look, range = 3000) {
                const std::string log = run.child.log();
                if (log.find("Station Name", log.find(entry)) != std::string::npos)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % range));
            run.child.signal(SIGKILL);
            run.child.waitExit(10000);
        }
        expectAccounted(inst, all, false);
    }
    DecoderRun last(inst, "last.log");
    ASSERT_TRUE(last.ready()) << last.child.log();
    EXPECT_EQ(last.stop(), 0) << last.child.log();
    expectAccounted(inst, all, true);
}

// What a writer killed between committing a record and booking it leaves
// (the window the random kills above hit now and then): a record with the
// sounding's station and times, and a value of its own, past the records
// the station table knows, and no commit counted.  The store takes it back
// when it opens the file, and the sounding stored again makes that record
// afresh instead of a second one.
TEST(DecoderUnderFaults, ARecordCommittedButNeverBookedIsTakenAgain)
{
    QEV_REQUIRE_NCGEN();
    ModelInstallation inst(flowLog);
    const std::vector<ModelBulletin> all = modelBulletins(3, 6);
    const ModelBulletin &first = named(all, 0, 0), &second = named(all, 0, 3);
    inst.drop(first);
    {
        // Killed once it stored the sounding: its journal marks the file as
        // one it placed records in (stopped cleanly, it would not).
        DecoderRun run(inst, "first.log");
        ASSERT_TRUE(run.ready()) << run.child.log();
        run.child.signal(SIGKILL);
        run.child.waitExit(10000);
    }
    const std::string file = inst.storeDir(0) + "/20240601_1200";
    const ModelSoundingSamples::Sounding& s = second.soundings[0];
    const double ref = 1717243200, valid = ref + 3600.0 * s.forecastHour;
    const int validSeconds = static_cast<int>(valid), previous = 0, zero = 0;
    const float stale = 1;
    int ncid = -1, var = -1;
    ASSERT_EQ(nc_open(file.c_str(), NC_WRITE, &ncid), NC_NOERR);
    const size_t r[] = {3, 0}, idCount[] = {1, s.station.id.size()}, last[] = {3, 63};
    auto put = [&](const char* name, const size_t* index, const void* value) {
        EXPECT_EQ(nc_inq_varid(ncid, name, &var), NC_NOERR) << name;
        EXPECT_EQ(nc_put_var1(ncid, var, index, value), NC_NOERR) << name;
    };
    ASSERT_EQ(nc_inq_varid(ncid, "stationId", &var), NC_NOERR);
    ASSERT_EQ(nc_put_vara_text(ncid, var, r, idCount, s.station.id.c_str()), NC_NOERR);
    put("refTime", r, &ref);
    put("validTime", r, &valid);
    put("invTime", r, &validSeconds);
    put("prevRecord", r, &previous);
    put("isOverflow", r, &zero);
    put("pressure", last, &stale);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);

    inst.drop(second);
    DecoderRun run(inst, "again.log");
    ASSERT_TRUE(run.ready()) << run.child.log();
    EXPECT_EQ(run.stop(), 0);
    EXPECT_NE(run.child.log().find("1 records of " + file + " past the 3 that its last commit "
                                   "counted were taken back"),
              std::string::npos)
        << run.child.log();
    expectAccounted(inst, {first, second}, true);
    const StoredByKey stored = storedByKey(inst.storeDir(0));
    const auto it = stored.find({s.station.id, valid});
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->second.record, 3);
    EXPECT_EQ(it->second.pressure[63], 1e37f);
}

// SIGTERM while the process works through its directory: the pass stops
// before its next file, the bulletins stored so far are unlinked, the data
// files are synced and closed, and the process ends with 0; the files not
// reached wait for the next start, which stores them, every sounding once.
TEST(DecoderUnderFaults, TerminatedDuringAPassStopsAtOnceAndTheRestartStoresTheRest)
{
    QEV_REQUIRE_NCGEN();
    ModelInstallation inst(flowLog);
    const std::vector<ModelBulletin> all = modelBulletins(3, 24);
    for (const ModelBulletin& b : all)
        inst.drop(b);
    DecoderRun run(inst, "term.log");
    ASSERT_TRUE(run.child.waitForLog("MXR_ENTRY [6/32]", 30000)) << run.child.log();
    run.child.signal(SIGTERM);
    EXPECT_EQ(run.child.waitExit(60000), 0) << run.child.log();
    const std::string log = run.child.log();
    const size_t closing = log.find("Syncing and closing the point-data files");
    EXPECT_EQ(log.find("MXR_ENTRY [32/32]"), std::string::npos) << log;
    EXPECT_GT(closing, log.find(" stay for the next start")) << log;
    EXPECT_GT(log.find("Signal 15 (Terminate) received for clean shutdown"), closing);
    expectAccounted(inst, all, false);

    DecoderRun again(inst, "again.log");
    ASSERT_TRUE(again.ready()) << again.child.log();
    EXPECT_EQ(again.stop(), 0);
    expectAccounted(inst, all, true);
}

// A file size limit set on the running process (the process ignores SIGXFSZ): a data
// file that cannot be made, a record that cannot be written, and values
// of stored soundings that cannot be synced each fail the write with a
// logged reason, and the bulletin is moved aside instead of being unlinked
// as stored.  With the limit lifted the same process stores each of them,
// every sounding once.
TEST(DecoderUnderFaults, AFullDiskFailsTheWriteAndTheBulletinIsKept)
{
    QEV_REQUIRE_NCGEN();
    ModelInstallation inst(flowLog);
    const std::vector<ModelBulletin> all = modelBulletins(3, 6);
    std::vector<ModelSoundingSamples::Sounding> amended = named(all, 0, 3).soundings;
    for (ModelSoundingSamples::Sounding& s : amended)
        for (double& p : s.levels[0])
            p += 50;
    DecoderRun run(inst, "full.log");
    ASSERT_TRUE(run.ready()) << run.child.log();
    const std::string file = inst.storeDir(0) + "/20240601_1200";
    long long recordSize = 0;
    struct Step {
        ModelBulletin bulletin;
        std::function<rlim_t()> limit;   // below what the write needs
        std::string reason;
    } steps[] = {
        {named(all, 0, 0), [] { return rlim_t(8192); }, "Template copy command failed."},
        {named(all, 0, 3), [&] { return fs::file_size(file) + 512; },
         "unable to write id variable 0: File too large"},
        {modelBulletin(0, amended), [&] { return fs::file_size(file) - recordSize / 2; },
         "Unable to release the handle of " + inst.storeDir(0)},
    };
    std::vector<ModelBulletin> dropped;
    for (Step& step : steps) {
        const std::string name = step.bulletin.sample.name;
        SCOPED_TRACE(step.reason);
        run.limitFileSize(step.limit());
        inst.drop(step.bulletin);
        ASSERT_TRUE(run.announce()) << run.child.log();
        EXPECT_NE(run.child.log().find(step.reason), std::string::npos) << run.child.log();
        EXPECT_NE(run.child.log().find("Unable to write netcdf data. " + inst.in + "/" + name),
                  std::string::npos);
        expectAccounted(inst, dropped, true, {name});

        run.limitFileSize(RLIM_INFINITY);
        const long long before = fs::exists(file) ? fs::file_size(file) : 0;
        fs::rename(inst.bad + "/" + name, inst.in + "/" + name);
        ASSERT_TRUE(run.announce()) << run.child.log();
        if (&step != &steps[2])
            dropped.push_back(step.bulletin);
        else
            dropped.back() = step.bulletin;
        expectAccounted(inst, dropped, true);
        if (before > 0 && !recordSize)
            recordSize = (fs::file_size(file) - before) / 3;   // three new soundings
    }
    EXPECT_EQ(run.stop(), 0) << run.child.log();
}

// Directories and files broken under a running process, each before one
// data message: it logs the reason and unlinks no bulletin it could not
// store without one (a bulletin it cannot move aside waits in the ingest
// directory until it can); once the fault is mended it stores what was kept,
// and it ends clean.  (Tests run as root: a directory is made unwritable by a
// file in its place.)
TEST(DecoderUnderFaults, BrokenDirectoriesAndFilesAreLoggedAndNoBulletinIsLostSilently)
{
    QEV_REQUIRE_NCGEN();
    const std::vector<ModelBulletin> all = modelBulletins(3, 6);
    const ModelBulletin corrupt{0, {"JUSA41_KWBC_corrupt", {'B', 'U', 'F', 'R', 0, 0, 9, 3}}, {}};
    const ModelBulletin &eta = named(all, 0, 0), &eta3 = named(all, 0, 3);
    auto replaceByFile = [](const std::string& dir) {
        fs::remove_all(dir);
        std::ofstream(dir.c_str());
    };
    auto remake = [](ModelInstallation& i, const std::string& dir, bool withTemplate) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (withTemplate)
            fs::copy_file(i.tree.path("modelSounding"), dir + "/template");
    };
    struct Case {
        const char* name;
        bool beforeStart;
        std::function<void(ModelInstallation&)> breakIt, mend;
        const ModelBulletin& bulletin;
        std::string logged;
        bool kept;          // in the bad-file directory
        bool waits = false; // in the ingest directory until mended, then set aside
    } cases[] = {
        {"bad-file directory is a file", false,
         [&](ModelInstallation& i) { replaceByFile(i.bad); },
         [&](ModelInstallation& i) { remake(i, i.bad, false); }, corrupt,
         "FAILED on rename() command: Not a directory", false, true},
        {"bad-file directory missing", false, [](ModelInstallation& i) { fs::remove(i.bad); },
         [&](ModelInstallation& i) { remake(i, i.bad, false); }, corrupt,
         "FAILED on rename() command: No such file or directory", false, true},
        {"store directory is a file", true,
         [&](ModelInstallation& i) { replaceByFile(i.storeDir(1)); },
         [&](ModelInstallation& i) { remake(i, i.storeDir(1), true); }, named(all, 1, 0),
         "No point-data store for RUC in ", true},
        {"store directory missing", true,
         [](ModelInstallation& i) { fs::remove_all(i.storeDir(2)); },
         [&](ModelInstallation& i) { remake(i, i.storeDir(2), true); }, named(all, 2, 0),
         "No point-data store for AVN in ", true},
        {"template removed", false,
         [](ModelInstallation& i) { fs::remove(i.storeDir(3) + "/template"); },
         [&](ModelInstallation& i) { remake(i, i.storeDir(3), true); }, named(all, 3, 0),
         "Template copy command failed.", true},
        // The other process's fault loses what the file held; the mend
        // removes the file and stores its bulletin again.
        {"data file truncated", false,
         [](ModelInstallation& i) { fs::resize_file(i.storeDir(0) + "/20240601_1200", 100); },
         [&](ModelInstallation& i) {
             fs::remove(i.storeDir(0) + "/20240601_1200");
             i.drop(eta);
         },
         eta3, "it was cut from ", true},
        {"data file removed", false,
         [](ModelInstallation& i) { fs::remove(i.storeDir(0) + "/20240601_1200"); },
         [&](ModelInstallation& i) { i.drop(eta); }, eta3, "it was removed by another process",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelInstallation inst(flowLog);
        if (c.beforeStart)
            c.breakIt(inst);
        std::unique_ptr<DecoderRun> run(new DecoderRun(inst, "broken.log"));
        ASSERT_TRUE(run->ready()) << run->child.log();
        inst.drop(eta);
        ASSERT_TRUE(run->announce()) << run->child.log();
        if (!c.beforeStart)
            c.breakIt(inst);
        inst.drop(c.bulletin);
        ASSERT_TRUE(run->announce()) << run->child.log();
        EXPECT_NE(run->child.log().find(c.logged), std::string::npos) << run->child.log();
        EXPECT_EQ(TempTree::listFiles(inst.in).empty(), !c.waits);

        // A store that could not be set up stays so: it takes a new process.
        c.mend(inst);
        if (c.beforeStart) {
            EXPECT_EQ(run->stop(), 0) << run->child.log();
            run.reset(new DecoderRun(inst, "mended.log"));
            ASSERT_TRUE(run->ready()) << run->child.log();
        }
        std::vector<ModelBulletin> stored{eta};
        if (c.kept) {
            const std::string& name = c.bulletin.sample.name;
            fs::rename(inst.bad + "/" + name, inst.in + "/" + name);
            stored.push_back(c.bulletin);
        }
        ASSERT_TRUE(run->announce()) << run->child.log();
        expectAccounted(inst, stored, true,
                        c.waits ? std::set<std::string>{c.bulletin.sample.name}
                                : std::set<std::string>{});
        EXPECT_EQ(run->stop(), 0) << run->child.log();
    }
}

namespace {

// A data type stored by its decoder class in this process: its ingest and
// bad-file directories (below $QEV_DATA/ispan), its template's CDL and
// store directory (below $QEV_DATA/point), a small bulletin of the sample
// generator (made with two stations), and the run-time files of data/ its
// decoder reads besides the BUFR tables.
typedef bool (*MakeBulletin)(const SampleOptions&, SampleBulletin&, std::string&);
struct InProcessType {
    const char* name;
    BufrFileDecoder* (*decoder)();
    const char *ingest, *bad, *cdl, *store;
    MakeBulletin bulletin;
    std::vector<const char*> files;
};

void PrintTo(const InProcessType& t, std::ostream* out) { *out << t.name; }

template <class D>
BufrFileDecoder* make()
{
    return new D;
}

// The first bulletin of a sample maker.
template <bool (*Make)(const SampleOptions&, std::vector<SampleBulletin>&, std::string&)>
bool first(const SampleOptions& o, SampleBulletin& b, std::string& error)
{
    std::vector<SampleBulletin> all;
    if (!Make(o, all, error))
        return false;
    b = all.at(0);
    return true;
}

const InProcessType inProcessTypes[] = {
    {"ACARS", make<AcarsBufrDecoder>, "bufr/acars", "badAcarsBufr", "acars.cdl", "acars/netcdf",
     [](const SampleOptions& o, SampleBulletin& b, std::string& e) {
         const std::vector<AcarsSamples::Report> all = AcarsSamples::reports(0);
         return AcarsSamples::encode({all.begin(), all.begin() + 3}, 0, o, b, e);
     },
     {"acarsBufrPattern.txt"}},
    {"CSW", make<HDWBufrDecoder>, "bufr/CSW", "badCSWBufr", "highDensityWinds.cdl", "CSW/netcdf",
     [](const SampleOptions& o, SampleBulletin& b, std::string& e) {
         return HighDensityWindSamples::encode(HighDensityWindSamples::winds(40), o, b, e);
     },
     {"CSWBufrPattern.txt"}},
    {"CAP", make<ProfBufrDecoder>, "bufr/prof", "badProfiler", "windProfiler.cdl", "CAP/netcdf",
     [](const SampleOptions& o, SampleBulletin& b, std::string& e) {
         const ProfilerSamples::Station& s = ProfilerSamples::stations()[6];
         return ProfilerSamples::encode({ProfilerSamples::profile(s, 12)}, 0, o, b, e);
     },
     {"profBufrPattern.txt", "profArrayDescTable.txt"}},
    {"QuikScat", make<QuikScatBufrDecoder>, "bufr/QuikScat", "badQuikScatBufr", "quikScat.cdl",
     "QuikScat/netcdf",
     [](const SampleOptions& o, SampleBulletin& b, std::string& e) {
         return QuikScatSamples::encode(QuikScatSamples::cells(40), o, b, e);
     },
     {"quikscatBufrPattern.txt"}},
    {"model", make<ModelBufrDecoder>, "bufr/modelSoundings/NAM", "badModelBufr",
     "modelSounding.cdl", "model/ETA/netcdf", first<ModelSoundingSamples::make>,
     {"modelBufrPattern.txt", "modelBufrStationInfo.txt", "modelProfDescTable.txt"}},
    {"POES", make<POESBufrDecoder>, "bufr/POESSoundings", "badPOESBufr", "poesSounding.cdl",
     "POES/netcdf", first<SatelliteSoundingSamples::makePOES>,
     {"POESBufrPattern.txt", "poesBufr.spi", "poesBufrInfo.txt", "POESProfDescTable.txt"}},
    {"GOES", make<GOESBufrDecoder>, "bufr/GOESSoundings", "badGOESBufr", "goesSounding.cdl",
     "GOES/netcdf", first<SatelliteSoundingSamples::makeGOES>,
     {"GOESBufrPattern.txt", "goesBufr.spi", "goesBufrInfo.txt", "GOESProfDescTable.txt"}},
};

// The project's run-time data and a data type's store with the template
// given, and its decoder made in this process (the information files of
// the source tree, no pause between files or of a new data file), unless
// made is false.
struct InProcessDecoder {
    InProcessDecoder(const InProcessType& t, const std::string& templateBytes, bool made = true)
        : in(tree.mkdirs(std::string("qev_data/ispan/") + t.ingest)),
          bad(tree.mkdirs(std::string("qev_data/ispan/") + t.bad)),
          store(tree.mkdirs(std::string("qev_data/point/") + t.store))
    {
        static const bool once = [] {
            setenv("FILE_SERVER_DEFAULT_PATHS", (source + "/data/").c_str(), 1);
            BufrFileDecoder::setSleeper([](unsigned long) { return 0; });
            StoreClock::set(nullptr, [](int) {});
            return true;
        }();
        EXPECT_TRUE(once && InfoFileServer::searchList()[0] == (source + "/data/").c_str());
        for (const fs::directory_entry& e : fs::directory_iterator(source + "/data"))
            if (e.is_regular_file())
                fs::create_symlink(e.path(), tree.qevHome() + "/data/" +
                                                 e.path().filename().string());
        const std::string cdl = TempTree::readFile(source + "/data/templates/" + t.cdl);
        std::string bytes = templateBytes, error;
        if (bytes.empty()) {
            EXPECT_TRUE(Cdl::make(cdl, tree.path("template"), &error)) << error;
            bytes = TempTree::readFile(tree.path("template"));
        }
        for (const std::string& dir : Cdl::pointDirectories(cdl)) {
            points.push_back(tree.mkdirs("qev_data/point/" + dir));
            std::ofstream(points.back() + "/template", std::ios::binary) << bytes;
        }
        if (made)
            decoder.reset(t.decoder());
    }
    ~InProcessDecoder()
    {
        decoder.reset();
        NetcdfPointData::forgetAllStores();
    }
    void drop(const SampleBulletin& b) const
    {
        std::ofstream(in + "/" + b.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.bytes.data()),
                   static_cast<std::streamsize>(b.bytes.size()));
    }
    std::vector<std::string> records() const
    {
        std::vector<std::string> all;
        for (const std::string& dir : points)
            for (const std::string& file : dataFiles(dir))
                for (const std::string& line : recordLines(file))
                    all.push_back(dir.substr(dir.rfind("/point/")) + " " + line);
        std::sort(all.begin(), all.end());
        return all;
    }

    TempTree tree;
    std::string in, bad, store;
    std::vector<std::string> points;
    std::unique_ptr<BufrFileDecoder> decoder;
};

class FailedWrites : public testing::TestWithParam<InProcessType> {};
class Snapshots : public testing::TestWithParam<InProcessType> {};

} // namespace

// A failed write (EIO, or ENOSPC) of the data file at each of its writes in
// turn while a small bulletin is stored and committed, through the
// decoder's own flow (netCDF reporting the failure to whichever call met
// it, a put of another value too).  Each record the file then counts is
// whole, one of a clean run's; the bulletin is stored as the clean run
// stored it, or set aside or left waiting with a PROBLEM line naming it.
// Requeued once the disk is whole again, it ends as the clean run, every
// record once.
TEST_P(FailedWrites, AFailedWriteOfADataFileCountsNoRecordThatIsNotWhole)
{
    QEV_REQUIRE_NCGEN();
    const InProcessType& t = GetParam();
    SampleBulletin b;
    std::string error;
    ASSERT_TRUE(t.bulletin(sampleOptions(2), b, error)) << error;
    std::string templateBytes, file;
    std::vector<std::string> stored;
    {
        InProcessDecoder clean(t, "");
        clean.drop(b);
        clean.decoder->processBufrDirectory();
        stored = clean.records();
        ASSERT_TRUE(TempTree::listFiles(clean.in).empty());
        ASSERT_EQ(dataFiles(clean.store).size(), 1u);
        ASSERT_FALSE(stored.empty());
        file = dataFiles(clean.store)[0].substr(clean.tree.root().size());
        templateBytes = TempTree::readFile(clean.store + "/template");
    }

    for (int k = 0; k < 1000; ++k) {
        SCOPED_TRACE("writes of " + file + " before the failure: " + std::to_string(k));
        InProcessDecoder d(t, templateBytes);
        d.drop(b);
        LogCapture log;
        IoFaults::fail(IoFaults::WRITE, file, k % 2 ? ENOSPC : EIO, 1, k);
        d.decoder->processBufrDirectory();
        const bool failed = IoFaults::failed() > 0;
        IoFaults::clear();
        const bool waits = TempTree::exists(d.in + "/" + b.name);
        const bool setAside = TempTree::exists(d.bad + "/" + b.name);
        const std::vector<std::string> counted = d.records();
        if (waits || setAside) {
            const std::vector<std::string> lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("PROBLEM") != std::string::npos &&
                       l.find(b.name) != std::string::npos;
            }));
            EXPECT_TRUE(std::includes(stored.begin(), stored.end(), counted.begin(),
                                      counted.end()))
                << "a record counted not whole, or twice";
        } else {
            EXPECT_FALSE(failed) << "removed as stored after a failed write";
            EXPECT_EQ(counted, stored);
        }
        if (setAside)
            fs::rename(d.bad + "/" + b.name, d.in + "/" + b.name);
        d.decoder->processBufrDirectory();
        EXPECT_TRUE(TempTree::listFiles(d.in).empty());
        EXPECT_TRUE(TempTree::listFiles(d.bad).empty());
        EXPECT_EQ(d.records(), stored) << "requeued";
        if (!failed || HasFailure())
            break;
    }
}

// A hard-link snapshot (as `cp -al` makes) of the data file, or of the pass
// journal, taken after each of their writes in turn while a small bulletin
// is stored and committed through the decoder's own flow: nothing is set
// aside or left waiting, the records are a clean run's, each once, and the
// snapshot keeps what the file held: the journal its bytes when it was
// taken, the data file the file as the clean run's last sync before that
// write left it, with the records it counted then (what the store wrote
// into it since, before the link or after, taken out again).
TEST_P(Snapshots, ASnapshotAtAnyWriteSetsNothingAsideAndKeepsWhatItHeld)
{
    QEV_REQUIRE_NCGEN();
    const InProcessType& t = GetParam();
    SampleBulletin b;
    std::string error;
    ASSERT_TRUE(t.bulletin(sampleOptions(2), b, error)) << error;
    std::string templateBytes, name;
    std::vector<std::string> stored;
    // The clean run's data file by the record count its header gives (its
    // bytes 4 .. 7), as it first held that count.
    std::map<std::string, std::string> synced;
    {
        InProcessDecoder clean(t, "");
        templateBytes = TempTree::readFile(clean.store + "/template");
        synced[std::string(4, '\0')] = templateBytes;
        IoFaults::afterWrite([&](const std::string& path) {
            // A data file's name is its time ("2024...").
            if (path.compare(0, clean.store.size() + 2, clean.store + "/2") == 0) {
                const std::string now = TempTree::readFile(path);
                synced.emplace(now.substr(4, 4), now);
            }
        });
        clean.drop(b);
        clean.decoder->processBufrDirectory();
        IoFaults::clear();
        stored = clean.records();
        ASSERT_EQ(dataFiles(clean.store).size(), 1u);
        name = dataFiles(clean.store)[0].substr(clean.store.size());
    }
    for (int k = 0;; ++k) {
        SCOPED_TRACE("writes of the data file and the journal before the snapshot: " +
                     std::to_string(k));
        InProcessDecoder d(t, templateBytes);
        d.drop(b);
        LogCapture log;
        int writes = 0;
        std::string snapshot, expected, counted(4, '\0');
        IoFaults::afterWrite([&](const std::string& path) {
            const bool journal = path == d.store + "/passJournal";
            if (!journal && path != d.store + name)
                return;
            const std::string now = TempTree::readFile(path), before = counted;
            if (!journal)
                counted = now.substr(4, 4);
            if (writes++ != k)
                return;
            snapshot = d.tree.path("snapshot");
            ASSERT_EQ(link(path.c_str(), snapshot.c_str()), 0);
            expected = journal ? now : synced[before];
        });
        d.decoder->processBufrDirectory();
        IoFaults::clear();
        if (snapshot.empty())
            break;
        EXPECT_TRUE(TempTree::listFiles(d.in).empty());
        EXPECT_TRUE(TempTree::listFiles(d.bad).empty()) << log.text();
        EXPECT_EQ(d.records(), stored);
        EXPECT_TRUE(TempTree::readFile(snapshot) == expected);
        if (HasFailure())
            break;
    }
}

namespace {

// A case of each data type is named after it.
std::string typeName(const testing::TestParamInfo<InProcessType>& info)
{
    return info.param.name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryStoreType, Snapshots, testing::ValuesIn(inProcessTypes),
                         typeName);

INSTANTIATE_TEST_SUITE_P(EveryStoreType, FailedWrites, testing::ValuesIn(inProcessTypes),
                         typeName);

namespace {

// A data type's bulletin, its template, and the records a clean run of
// its decoder stores.
struct CleanRun {
    const InProcessType* type;
    SampleBulletin bulletin;
    std::string templateBytes;
    std::vector<std::string> stored;
};

// Runs body in a child process, which reads afresh what a process reads
// once (the BUFR tables, a pattern file, a site list); true when it met no
// failure.
bool inChild(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Its own failures, not those the test met before.
        const testing::TestResult& result =
            *testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        body();
        bool failed = false;
        for (int i = before; i < result.total_part_count(); ++i)
            failed = failed || result.GetTestPartResult(i).failed();
        std::fflush(nullptr);
        _exit(failed ? 1 : 0);
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The decoder of a data type made while every open of a run-time file of
// data/ (call OPEN), or every read of it after skip others (call READ),
// fails with error, or (error 0) while it is cut inside its last line as a
// save caught half-way leaves it, and two passes over the type's bulletin;
// then one pass once the file reads again.
void waitsForTheFile(const CleanRun& run, const std::string& file, IoFaults::Call call,
                     int error, int skip)
{
    InProcessDecoder d(*run.type, run.templateBytes, false);
    LogCapture log;
    const std::string path = d.tree.qevHome() + "/data/" + file;
    const std::string bytes = TempTree::readFile(path);
    if (error != 0)
        IoFaults::fail(call, "/" + file, error, -1, skip);
    else if (fs::remove(path))
        std::ofstream(path) << bytes.substr(0, bytes.size() - 1);
    d.decoder.reset(run.type->decoder());
    d.drop(run.bulletin);
    d.decoder->processBufrDirectory();
    d.decoder->processBufrDirectory();
    EXPECT_TRUE(error == 0 || IoFaults::failed() > 0)
        << "the file was not read through the calls that fail";
    IoFaults::clear();
    if (error == 0)
        std::ofstream(path, std::ios::trunc) << bytes;
    EXPECT_TRUE(TempTree::exists(d.in + "/" + run.bulletin.name)) << "the bulletin does not wait";
    EXPECT_TRUE(TempTree::listFiles(d.bad).empty()) << "set aside";
    EXPECT_TRUE(d.records().empty()) << "stored without the file";
    EXPECT_EQ(log.count(" cannot be read for now (" +
                        std::string(error ? std::strerror(error) : "its last line has no end") +
                        ")"),
              1);
    d.decoder->processBufrDirectory();
    EXPECT_TRUE(TempTree::listFiles(d.in).empty());
    EXPECT_TRUE(TempTree::listFiles(d.bad).empty());
    EXPECT_TRUE(d.records() == run.stored) << "the records differ from a clean run's";
    EXPECT_EQ(log.count(" can be read again: the bulletins of "), 1);
}

} // namespace

// A run-time file of data/ that is not there, fails at its open or at one
// of its reads (an I/O error, a want of descriptors or memory), or is cut
// inside its last line, for every file each data type reads: the BUFR
// tables (each with one type in turn), its pattern file, its station list,
// site list, information file and descriptor tables.  No record is stored
// without it and no bulletin set aside: the bulletin waits, said once, and
// once the file reads again the next pass stores every record as a clean
// run does.
TEST(DecoderUnderFaults, ARunTimeFileThatCannotBeReadWholeMakesItsBulletinsWait)
{
    QEV_REQUIRE_NCGEN();
    TempTree scratch;
    std::vector<CleanRun> runs;
    for (const InProcessType& t : inProcessTypes) {
        runs.push_back(CleanRun{&t, {}, {}, {}});
        std::string error;
        ASSERT_TRUE(t.bulletin(sampleOptions(2), runs.back().bulletin, error)) << error;
    }
    // The clean runs, in a child too: this process reads none of the files.
    ASSERT_TRUE(inChild([&] {
        for (const CleanRun& run : runs) {
            InProcessDecoder clean(*run.type, "");
            clean.drop(run.bulletin);
            clean.decoder->processBufrDirectory();
            std::ofstream(scratch.path(run.type->name))
                << TempTree::readFile(clean.tree.path("template"));
            std::ofstream out(scratch.path(std::string(run.type->name) + ".records"));
            for (const std::string& line : clean.records())
                out << line << "\n";
        }
    }));
    for (CleanRun& run : runs) {
        run.templateBytes = TempTree::readFile(scratch.path(run.type->name));
        std::istringstream lines(TempTree::readFile(scratch.path(run.type->name) + ".records"));
        for (std::string line; std::getline(lines, line);)
            run.stored.push_back(line);
        ASSERT_FALSE(run.stored.empty()) << run.type->name;
    }

    // Each file is not there, fails at its open, its first read (of all its
    // bytes) or its second (the one that finds its end), with each error,
    // or is cut (the files read at their own path, not found along the
    // search path), in a child that has not read it yet; the cases of files
    // the process keeps once read (the BUFR tables, a pattern file, a site
    // list) each in a child that did not read it before.
    struct Case {
        const CleanRun* run;
        std::string file;
    };
    const auto eachFault = [](const std::function<std::vector<Case>()>& cases) {
        for (int error : {EIO, EMFILE, ENOMEM, ENOENT, 0})
            for (int k = 0; k < (error == ENOENT || error == 0 ? 1 : 3); ++k) {
                std::vector<Case> some = cases();
                // The files found along the search path are not cut here.
                some.erase(std::remove_if(some.begin(), some.end(), [error](const Case& c) {
                               return error == 0 && (c.file.find("Info.txt") != std::string::npos ||
                                                     c.file.find(".spi") != std::string::npos);
                           }), some.end());
                EXPECT_TRUE(inChild([&] {
                    for (const Case& c : some) {
                        SCOPED_TRACE(std::string(c.run->type->name) + ": " + c.file);
                        waitsForTheFile(*c.run, c.file, k == 0 ? IoFaults::OPEN : IoFaults::READ,
                                        error, k - 1);
                    }
                })) << (error ? std::strerror(error) : "cut") << " at "
                    << (k == 0 ? "the open" : k == 1 ? "the first read" : "the second read");
            }
    };
    // The BUFR tables, which every type reads alike, under each type in turn.
    size_t next = 0;
    for (const char* table : StaticBufrInfo::tableFiles)
        eachFault([&] { return std::vector<Case>{{&runs[next++ % runs.size()], table}}; });
    // The children of the other files take the BUFR tables read here.
    {
        InProcessDecoder installed(*runs[0].type, runs[0].templateBytes, false);
        ASSERT_TRUE(BufrDecoder::tablesReady());
    }
    // A satellite sounding decoder reads its site list, kept, as it is
    // made: the site lists fail in children of their own.
    std::vector<Case> own, sites;
    for (const CleanRun& run : runs)
        for (const char* file : run.type->files)
            (std::string(file).find(".spi") != std::string::npos ? sites : own)
                .push_back({&run, file});
    eachFault([&] { return own; });
    eachFault([&] { return sites; });
}

namespace {

class ShortOfDescriptors : public testing::TestWithParam<InProcessType> {};

} // namespace

// EMFILE at each open of a pass in turn (an hour file, existing or made
// from the template, a directory on the way to it, netCDF's opening of it
// through /proc, the pass journal, the commit's opening of a data file
// again and each directory on its way), through the decoder's own flow
// after a clean run (k = -1): no bulletin is set aside, the passes after
// store it, and the stores then made anew, as a restart makes them, keep
// every record.  The profilers' case adds a bulletin of the other network,
// whose commit syncs both stores.
TEST_P(ShortOfDescriptors, AnOpenThatFindsNoDescriptorLeavesItsBulletinToWait)
{
    QEV_REQUIRE_NCGEN();
    const InProcessType& t = GetParam();
    std::vector<SampleBulletin> bulletins(1 + (std::string(t.name) == "CAP"));
    std::string error, templateBytes;
    ASSERT_TRUE(t.bulletin(sampleOptions(2), bulletins[0], error)) << error;
    if (bulletins.size() > 1) {
        ASSERT_TRUE(ProfilerSamples::encode(
            {ProfilerSamples::profile(ProfilerSamples::stations()[0], 12)}, 3, sampleOptions(2),
            bulletins[1], error));
    }
    std::vector<std::string> stored;
    for (int k = -1; k < 1000; ++k) {
        SCOPED_TRACE("opens before the one refused: " + std::to_string(k));
        InProcessDecoder d(t, templateBytes);
        templateBytes = TempTree::readFile(d.store + "/template");
        for (const SampleBulletin& b : bulletins)
            d.drop(b);
        IoFaults::fail(IoFaults::OPEN, "", EMFILE, k < 0 ? 0 : 1, k);
        d.decoder->processBufrDirectory();
        const bool failed = IoFaults::failed() > 0;
        IoFaults::clear();
        for (int pass = 0; pass < 3 && !TempTree::listFiles(d.in).empty(); ++pass)
            d.decoder->processBufrDirectory();
        EXPECT_TRUE(TempTree::listFiles(d.in).empty());
        EXPECT_TRUE(TempTree::listFiles(d.bad).empty());
        d.decoder.reset();
        NetcdfPointData::forgetAllStores();
        for (const std::string& dir : d.points)
            NetcdfPointData::getNetcdfPointData(dir.c_str(), true, false);
        NetcdfPointData::forgetAllStores();
        if (k < 0)
            stored = d.records();
        EXPECT_TRUE(d.records() == stored) << "records lost";
        if ((k >= 0 && !failed) || HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStoreType, ShortOfDescriptors, testing::ValuesIn(inProcessTypes),
                         typeName);

// One allocation that fails (std::bad_alloc) at instants spread over a pass
// of the aircraft decoder, which places reports beside those a commit
// counted and rewrites committed ones in place with a corrected delivery,
// and over a pass of the satellite-wind decoder: nothing is set aside, every
// record the files count is one of a clean run or as it was before the pass
// (none half written, none of two deliveries), and the next pass stores
// what was left as the clean run did.
TEST(DecoderUnderFaults, AWantOfMemoryWhileBulletinsAreStoredCostsNothing)
{
    QEV_REQUIRE_NCGEN();
    std::vector<AcarsSamples::Report> reports = AcarsSamples::reports(0);
    reports.resize(3);
    SampleBulletin before, corrected, later, winds;
    std::string error;
    ASSERT_TRUE(AcarsSamples::encode(reports, 0, sampleOptions(2), before, error)) << error;
    for (AcarsSamples::Report& r : reports) {
        r.temperature += 1.5;
        r.windSpeed += 3;
    }
    ASSERT_TRUE(AcarsSamples::encode(reports, 0, sampleOptions(2), corrected, error)) << error;
    corrected.name += "_COR";
    ASSERT_TRUE(AcarsSamples::encode(AcarsSamples::reports(1), 1, sampleOptions(2), later, error));
    ASSERT_TRUE(inProcessTypes[1].bulletin(sampleOptions(2), winds, error)) << error;
    struct Case {
        const InProcessType& type;
        std::vector<SampleBulletin> before, pass;
    };
    for (const Case& c : {Case{inProcessTypes[0], {before}, {corrected, later}},
                          Case{inProcessTypes[1], {}, {winds}}}) {
        // The pass over what the store holds before it, storing afresh;
        // the records before it, the allocations of the pass and whether
        // the one failing failed.
        long allocations = 0;
        bool failed = false;
        const auto run = [&](InProcessDecoder& d, long failing) {
            for (const SampleBulletin& b : c.before)
                d.drop(b);
            d.decoder->processBufrDirectory();
            std::vector<std::string> was = d.records();
            for (const SampleBulletin& b : c.pass)
                d.drop(b);
            AllocFaults::failAt(failing);
            d.decoder->processBufrDirectory();
            allocations = AllocFaults::count();
            failed = AllocFaults::failed();
            AllocFaults::failAt(0);
            return was;
        };
        std::string templateBytes;
        std::vector<std::string> whole, stored;
        long passAllocations = 0;
        {
            InProcessDecoder clean(c.type, "");
            templateBytes = TempTree::readFile(clean.store + "/template");
            whole = run(clean, 0);
            passAllocations = allocations;
            stored = clean.records();
            whole.insert(whole.end(), stored.begin(), stored.end());
            std::sort(whole.begin(), whole.end());
        }
        for (int k = 1; k <= 12; ++k) {
            const long at = passAllocations * k / 13;
            SCOPED_TRACE(std::string(c.type.name) + ", allocation " + std::to_string(at));
            InProcessDecoder d(c.type, templateBytes);
            run(d, at);
            EXPECT_TRUE(failed);
            EXPECT_TRUE(TempTree::listFiles(d.bad).empty()) << "set aside";
            for (const std::string& record : d.records())
                EXPECT_TRUE(std::binary_search(whole.begin(), whole.end(), record))
                    << "counted but not whole: " << record;
            d.decoder->processBufrDirectory();
            EXPECT_TRUE(TempTree::listFiles(d.in).empty());
            EXPECT_EQ(d.records(), stored);
            if (HasFailure())
                return;
        }
    }
}
