// ACARS aircraft reports, high-density cloud-drift winds and scatterometer
// winds end to end: the sample generator's bulletins, read by ecCodes as an
// independent decoder, and one decoder process of the three data types
// storing them into their point-data files from the project's own run-time
// data and templates; and the README's read program built and run on what
// they stored.
#include "AcarsSamples.h"
#include "BufrWriter.h"
#include "DecoderInstallation.h"
#include "EcCodesDump.h"
#include "EcCodesTools.h"
#include "HighDensityWindSamples.h"
#include "QuikScatSamples.h"

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int32_t NOON = 1717243200;    // 2024-06-01 12:00 UTC, the samples' hour

// Every generator gets the same options, pointing at the source tree's data directory, so the
// bulletins are built from the project's own run-time data.
SampleOptions options()
{
    SampleOptions o;
    o.dataDir = std::string(QEV_SOURCE_DIR) + "/data";
    return o;
}

// Runs one generator and returns its bulletin at index which. A generator failure is recorded with
// its error text but does not stop the test. An index past the end returns a default-constructed
// bulletin instead of reading out of range, so later checks fail rather than crash.
SampleBulletin sample(bool (*make)(const SampleOptions&, std::vector<SampleBulletin>&,
                                   std::string&),
                      size_t which = 0)
{
    std::vector<SampleBulletin> all;
    std::string error;
    EXPECT_TRUE(make(options(), all, error)) << error;
    return which < all.size() ? all[which] : SampleBulletin();
}

// A field of the generated values, one per report, wind or cell.
template <class T>
std::vector<double> field(const std::vector<T>& list, double T::*member)
{
    std::vector<double> v;
    for (const T& x : list)
        v.push_back(x.*member);
    return v;
}

// A wind's time rounded to the whole minute, as the decoders store it.
double roundedTime(double minute, double second)
{
    // Adding 30 seconds before flooring rounds a half minute up. Minute 3, second 29 gives (180 +
    // 29 + 30) / 60 = 3.98, which floors to NOON + 180. Second 30 gives exactly 4, so NOON + 240.
    return NOON + std::floor((minute * 60 + second + 30) / 60) * 60;
}

// A whole record variable as doubles.
std::vector<double> variable(int ncid, const char* name, size_t records)
{
    // The buffer is sized to the caller's record count because nc_get_var_double fills in the
    // whole variable. A failed lookup is recorded, and the zero-filled vector is still returned.
    int var = -1;
    std::vector<double> v(records);
    EXPECT_EQ(nc_inq_varid(ncid, name, &var), NC_NOERR) << name;
    EXPECT_EQ(nc_get_var_double(ncid, var, v.data()), NC_NOERR) << name;
    return v;
}

// Each value equals the generated one within the coding step; a generated
// NaN (missing) reads as -99999.
void expectStored(const std::vector<double>& stored, const std::vector<double>& generated,
                  double step, const char* what)
{
    ASSERT_EQ(stored.size(), generated.size()) << what;
    // Reporting stops after five mismatches per variable, so one systematic error yields a short
    // log.
    int wrong = 0;
    for (size_t i = 0; i < stored.size() && wrong < 5; ++i) {
        const double want = std::isnan(generated[i]) ? -99999.0 : generated[i];
        // The tolerance is the coding step, with one-in-a-million slack, plus 1e-7 of the expected
        // value. For latitude 45 with step 1e-5 that allows about 1.45e-5. With step 0, only the
        // relative part remains.
        if (std::fabs(stored[i] - want) > step * (1 + 1e-6) + std::fabs(want) * 1e-7) {
            ADD_FAILURE() << what << "[" << i << "] = " << stored[i] << ", generated " << want;
            ++wrong;
        }
    }
}

// Opens a point-data file read-only and takes its record count from the length of its unlimited
// dimension. The destructor closes the file, so each checking block releases it at the end of its
// scope.
struct OpenFile {
    explicit OpenFile(const std::string& path)
    {
        EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &ncid), NC_NOERR) << path;
        int dim = -1;
        nc_inq_unlimdim(ncid, &dim);
        nc_inq_dimlen(ncid, dim, &records);
    }
    ~OpenFile() { nc_close(ncid); }
    int ncid = -1;
    size_t records = 0;
};

} // namespace

// The bulletins are FM 94 messages that ecCodes decodes to the values the
// generator meant.
TEST(WindAndAircraftSamples, EcCodesDecodesTheBulletinsToTheGeneratedValues)
{
    // When the ecCodes tools are absent, the test is skipped instead of failed.
    EcCodesTools tools;
    if (!tools.missing().empty())
        GTEST_SKIP() << tools.missingReason();
    TempTree tree;
    // Each case pairs a bulletin and a descriptor with the generated values that every occurrence
    // of that descriptor, across all subsets, must decode to, in order.
    const struct {
        SampleBulletin bulletin;
        int descriptor;
        std::vector<double> values;
    } cases[] = {
        {sample(AcarsSamples::make, 1), 13003,
         field(AcarsSamples::reports(1), &AcarsSamples::Report::humidity)},
        {sample(HighDensityWindSamples::make), 11002,
         field(HighDensityWindSamples::winds(), &HighDensityWindSamples::Wind::speed)},
        {sample(HighDensityWindSamples::make), 33007,
         field(HighDensityWindSamples::winds(), &HighDensityWindSamples::Wind::confidence)},
        {sample(QuikScatSamples::make), 21109,
         field(QuikScatSamples::cells(), &QuikScatSamples::Cell::quality)},
        {sample(QuikScatSamples::make), 5040,
         field(QuikScatSamples::cells(), &QuikScatSamples::Cell::orbit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bulletin.name + " " + std::to_string(c.descriptor));
        // The bytes go to a temporary file under the bulletin's name because the tool reads from a
        // path.
        const std::string path = tree.write(c.bulletin.name, std::string(c.bulletin.bytes.begin(),
                                                                         c.bulletin.bytes.end()));
        EcCodesDump dump;
        std::string error;
        ASSERT_TRUE(tools.dump(path, dump, error)) << error;
        std::vector<double> decoded;
        // Values are gathered subset by subset in dump order, so their order must match the
        // generator's list. A missing value becomes NaN so it can be compared with a generated
        // NaN.
        for (const std::vector<EcCodesDump::Value>& subset : dump.subsets())
            for (const EcCodesDump::Value& v : subset)
                if (v.descriptor == c.descriptor)
                    decoded.push_back(v.kind == EcCodesDump::Missing ? NAN : v.number);
        ASSERT_EQ(decoded.size(), c.values.size());
        // A generated missing value must decode as missing. Any other value must agree within
        // 0.051.
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (std::isnan(c.values[i]))
                EXPECT_TRUE(std::isnan(decoded[i])) << i;
            else
                EXPECT_NEAR(decoded[i], c.values[i], 0.051) << i;
        }
    }
    // The first report of the first aircraft bulletin carries a fixed tail number, which is
    // checked literally.
    AcarsSamples::Report first = AcarsSamples::reports(0)[0];
    EXPECT_EQ(first.tail, "N512UA");
}

// One process of the three data types: the wind bulletin waiting at start is
// stored by its decoder's first pass, the aircraft and scatterometer
// bulletins when data messages name them (one aircraft bulletin ending its
// data in a blank of padding, as one centre's do).  Every report, wind and
// cell is read back as generated, and each is notified with its data type's
// key: every aircraft report, each minute of the winds and cells once.
TEST(WindsAndAircraft, OneProcessStoresEachDataTypeAsItsBulletinsCarryIt)
{
    QEV_REQUIRE_NCGEN();
    DecoderInstallation p("acars_csw_quikscat", "bufr/CSW", "badCSWBufr");
    const SampleBulletin winds = sample(HighDensityWindSamples::make);
    // The wind bulletin is placed before start, so no data message is sent for it.
    p.dropInto("ispan/bufr/CSW", winds);
    // The other types' input and bad-bulletin directories must exist before start, because all of
    // them are later required to be empty.
    for (const char* dir : {"ispan/bufr/acars", "ispan/bufr/QuikScat", "ispan/badAcarsBufr",
                            "ispan/badCSWBufr", "ispan/badQuikScatBufr"})
        p.tree.mkdirs(std::string("qev_data/") + dir);
    p.start();
    std::vector<AcarsSamples::Report> reports;
    for (int b = 0; b < AcarsSamples::BULLETINS; ++b) {
        SampleBulletin bulletin = sample(AcarsSamples::make, static_cast<size_t>(b));
        // Only the second bulletin is padded, so the remaining aircraft bulletins show that
        // unpadded ones are stored alongside it.
        if (b == 1)
            bulletin.bytes = BufrWriter::withPadding(bulletin.bytes, {0x20});
        p.dropInto("ispan/bufr/acars", bulletin);
        // The data message is a prefix and the bulletin name followed by a space and thirty
        // blanks. If announce fails, the child's log is shown.
        ASSERT_TRUE(p.announce("KWBC.0000" + bulletin.name + " " + std::string(30, ' ')))
            << p.child->log();
        // Reports are collected in bulletin order, which is the order the stored records are
        // checked in.
        for (const AcarsSamples::Report& r : AcarsSamples::reports(b))
            reports.push_back(r);
    }
    const SampleBulletin cells = sample(QuikScatSamples::make);
    p.dropInto("ispan/bufr/QuikScat", cells);
    ASSERT_TRUE(p.announce("KWBC.0000" + cells.name + " " + std::string(30, ' ')));
    // Empty input and bad-bulletin directories mean every bulletin was consumed and none was set
    // aside as bad.
    for (const char* dir : {"ispan/bufr/acars", "ispan/bufr/CSW", "ispan/bufr/QuikScat",
                            "ispan/badAcarsBufr", "ispan/badCSWBufr", "ispan/badQuikScatBufr"})
        EXPECT_TRUE(TempTree::listFiles(p.tree.path(std::string("qev_data/") + dir)).empty())
            << dir;

    const std::vector<HighDensityWindSamples::Wind> w = HighDensityWindSamples::winds();
    const std::vector<QuikScatSamples::Cell> c = QuikScatSamples::cells();
    std::set<double> windMinutes, cellMinutes;
    // Sets keep one entry per rounded minute, because winds and cells are notified once per minute
    // rather than once each.
    for (const auto& x : w)
        windMinutes.insert(roundedTime(x.minute, x.second));
    for (const auto& x : c)
        cellMinutes.insert(roundedTime(x.minute, x.second));
    // The expected count is every report plus each distinct wind minute plus each distinct cell
    // minute. For example, 6 reports, winds spread over 3 minutes and cells over 2 minutes give 11
    // notifications.
    const size_t expected = reports.size() + windMinutes.size() + cellMinutes.size();
    ASSERT_TRUE(p.peer.waitForCount(2, 10, expected, 20000)) << p.child->log();
    // Reference times are grouped by key into multisets, so duplicates count but arrival order
    // does not.
    std::map<uint32_t, std::multiset<int32_t>> notified;
    for (const WirePeer::Message& m : p.notifications())
        notified[m.key].insert(m.dataTime.refTime);
    std::multiset<int32_t> reportTimes;
    // Report times keep their exact second. Only winds and cells are rounded to the minute.
    for (const auto& r : reports)
        reportTimes.insert(NOON + r.minute * 60 + r.second);
    EXPECT_EQ(notified[79], reportTimes);
    EXPECT_EQ(notified[10007], std::multiset<int32_t>(windMinutes.begin(), windMinutes.end()));
    EXPECT_EQ(notified[10008], std::multiset<int32_t>(cellMinutes.begin(), cellMinutes.end()));

    // The child must go idle before it is sent SIGTERM. After that it must exit with status zero
    // within the timeout.
    ASSERT_TRUE(p.child->waitAsleep(10000));
    p.child->signal(SIGTERM);
    ASSERT_EQ(p.child->waitExit(20000), 0) << p.child->log();

    {
        SCOPED_TRACE("acars");
        // The file is named for the samples' date and hour. All reports of every aircraft bulletin
        // must land in it.
        OpenFile f(p.tree.path("qev_data/point/acars/netcdf/20240601_1200"));
        ASSERT_EQ(f.records, reports.size());
        // tailNumber is read as consecutive 9-character slots. Each slot is compared up to its
        // first zero byte.
        std::vector<char> tails(f.records * 9);
        int var = -1;
        nc_inq_varid(f.ncid, "tailNumber", &var);
        nc_get_var_text(f.ncid, var, tails.data());
        for (size_t r = 0; r < f.records; ++r)
            EXPECT_EQ(std::string(&tails[r * 9]), reports[r].tail) << r;
        std::vector<double> times, humidity;
        for (const auto& x : reports) {
            times.push_back(NOON + x.minute * 60 + x.second);
            // A generated humidity of 0 is expected to be stored as missing, which expectStored
            // turns into -99999.
            humidity.push_back(x.humidity == 0 ? NAN : x.humidity);
        }
        expectStored(variable(f.ncid, "timeObs", f.records), times, 0, "timeObs");
        expectStored(variable(f.ncid, "relHumidity", f.records), humidity, 0.5, "relHumidity");
        expectStored(variable(f.ncid, "latitude", f.records),
                     field(reports, &AcarsSamples::Report::latitude), 1e-5, "latitude");
        expectStored(variable(f.ncid, "temperature", f.records),
                     field(reports, &AcarsSamples::Report::temperature), 0.005, "temperature");
        expectStored(variable(f.ncid, "windSpeed", f.records),
                     field(reports, &AcarsSamples::Report::windSpeed), 0.05, "windSpeed");
    }
    {
        // The README's read program, built and run by its own commands in a
        // clone's layout after scripts/demo (this build's libraries, and the
        // compiler and sanitizers that built them), prints every report.
        SCOPED_TRACE("the README's read program");
        // Collects the indented code blocks that follow the line beginning "A program of the
        // project". Each run of four-space-indented lines starts a block, and the indentation is
        // removed.
        std::istringstream readme(TempTree::readFile(QEV_SOURCE_DIR "/README.md"));
        std::vector<std::string> blocks;   // the program, its commands, ...
        bool found = false, indented = false;
        for (std::string line; std::getline(readme, line);) {
            found = found || line.rfind("A program of the project", 0) == 0;
            const bool code = found && line.rfind("    ", 0) == 0;
            if (code && !indented)
                blocks.emplace_back();
            // A blank line stays in a block only if one is already open. The first non-blank
            // unindented line closes it.
            indented = code || (indented && line.empty());
            if (indented)
                blocks.back() += (code ? line.substr(4) : line) + "\n";
        }
        // The first block is taken as the program source and the second as the commands that build
        // and run it.
        ASSERT_GE(blocks.size(), 2u);
        const std::string clone = p.tree.mkdirs("clone"), out = p.tree.path("readme.out");
        p.tree.write("clone/build/read_acars.cpp", blocks[0]);
        // This wrapper is put first on PATH, so the README's g++ invocation uses this build's
        // compiler and flags.
        p.tree.write("clone/bin/g++", "#!/bin/sh\nexec " QEV_CXX " " QEV_CXX_FLAGS " \"$@\"\n");
        // The script lays out the clone: symlinks to the source directories and the built static
        // libraries, a demo directory with a log directory and an empty logPref, and a link to the
        // stored qev_data. It then runs the README's commands, and set -e stops at the first
        // command that fails.
        const std::string script = p.tree.write(
            "readme.sh",
            "set -e\ncd " + clone + "\nchmod +x bin/g++\nPATH=$PWD/bin:$PATH\n"
            "for d in inc common services ipc pointdata; do ln -s " QEV_SOURCE_DIR "/$d .; done\n"
            "ln -s " QEV_BIN_DIR "/../*.a build/\nmkdir build/demo build/demo/log\n"
            ": >build/demo/logPref\nln -s " + p.tree.path("qev_data") + " build/demo/\n" +
                blocks[1]);
        // Standard output and error go to separate files, and the error file is shown if the
        // script fails.
        EXPECT_EQ(std::system(("sh " + script + " >" + out + " 2>" + out + ".err").c_str()), 0)
            << TempTree::readFile(out + ".err");
        std::istringstream lines(TempTree::readFile(out));
        std::string tail;
        long time = 0;
        double latitude = 0, longitude = 0, temperature = 0;
        // Each report must appear, in order, as tail, time, latitude, longitude and temperature.
        // Tail, time and temperature are compared.
        for (const AcarsSamples::Report& r : reports) {
            ASSERT_TRUE(lines >> tail >> time >> latitude >> longitude >> temperature);
            EXPECT_EQ(tail + " " + std::to_string(time),
                      r.tail + " " + std::to_string(NOON + r.minute * 60 + r.second));
            EXPECT_NEAR(temperature, r.temperature, 0.051);
        }
        // Nothing may follow the last report's line.
        EXPECT_FALSE(lines >> tail) << TempTree::readFile(out);
    }
    {
        SCOPED_TRACE("csw");
        OpenFile f(p.tree.path("qev_data/point/CSW/netcdf/20240601_1200"));
        // There is one record per wind, not per minute. Rounding affects only validTime.
        ASSERT_EQ(f.records, w.size());
        std::vector<double> times;
        for (const auto& x : w)
            times.push_back(roundedTime(x.minute, x.second));
        using W = HighDensityWindSamples::Wind;
        expectStored(variable(f.ncid, "validTime", f.records), times, 0, "validTime");
        const struct {
            const char* name;
            double W::*member;
            double step;
        } checks[] = {{"latitude", &W::latitude, 1e-5},  {"longitude", &W::longitude, 1e-5},
                      {"pressure", &W::pressure, 5},     {"windSpd", &W::speed, 0.05},
                      {"windDir", &W::direction, 0.5},   {"confidence", &W::confidence, 0.5}};
        for (const auto& k : checks)
            expectStored(variable(f.ncid, k.name, f.records), field(w, k.member), k.step, k.name);
    }
    {
        SCOPED_TRACE("quikscat");
        OpenFile f(p.tree.path("qev_data/point/QuikScat/netcdf/20240601_1200"));
        ASSERT_EQ(f.records, c.size());
        std::vector<double> times, rain;
        for (const auto& x : c) {
            times.push_back(roundedTime(x.minute, x.second));
            // The expected rain index is derived from each cell by the generator's own rainIndex
            // and compared with step 0.
            rain.push_back(QuikScatSamples::rainIndex(x));
        }
        using C = QuikScatSamples::Cell;
        expectStored(variable(f.ncid, "validTime", f.records), times, 0, "validTime");
        expectStored(variable(f.ncid, "rainIndex", f.records), rain, 0, "rainIndex");
        const struct {
            const char* name;
            double C::*member;
            double step;
        } checks[] = {{"satelliteId", &C::satellite, 0}, {"orbitNumber", &C::orbit, 0},
                      {"latitude", &C::latitude, 0.005}, {"windSpd", &C::speed, 0.05},
                      {"likelihood", &C::likelihood, 0.0005}};
        for (const auto& k : checks)
            expectStored(variable(f.ncid, k.name, f.records), field(c, k.member), k.step, k.name);
    }
}
