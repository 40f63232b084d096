// Writes realistic sample bulletins of a data type, for the demo and the
// end-to-end tests:
//
//     make_sample_bulletins TYPE OUT_DIR [--data DIR] [--time YYYYMMDDHH]
//                           [--stations N]
//
// TYPE is a data type of the table below; the bulletins are written into
// OUT_DIR (made when missing) under their WMO-style file names, and their
// names are printed one a line.  --data is the run-time data folder whose
// BUFR table B and station tables are used (default: the project's data/),
// --time the reference time (default 2024060112), --stations how many
// stations of the station table (default 6, 0 for all; for the profilers
// the stations of one bulletin).  An argument it cannot take (an unknown
// type or option, a --time that is no date and hour, a --stations that is
// no count) is named in a line saying why, and it exits with 2.
//
// A data type joins with one line of the table of SampleMakers.h.
#include "SampleMakers.h"

#include "AbsTime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make_sample_bulletins TYPE OUT_DIR [--data DIR] "
                         "[--time YYYYMMDDHH] [--stations N]\ntypes:");
    for (const SampleMaker& m : sampleMakers())
        std::fprintf(stderr, " %s", m.type);
    std::fprintf(stderr, "\n");
    return 2;
}

// The line naming an argument refused and why, then the usage lines.
int refused(const std::string& argument, const char* why)
{
    std::fprintf(stderr, "make_sample_bulletins: %s: %s\n", argument.c_str(), why);
    return usage();
}

// A count of stations: up to nine digits and nothing else; -1 otherwise.
long stationCount(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0 || length > 9 || std::strspn(text, "0123456789") != length)
        return -1;
    return std::strtol(text, nullptr, 10);
}

// The reference time of "YYYYMMDDHH": false, with why, unless it is ten
// digits making a date and hour from 1970 to the last hour a time holds.
bool referenceTime(const char* text, SampleOptions& o, const char*& why)
{
    const size_t length = std::strlen(text);
    if (length != 10 || std::strspn(text, "0123456789") != length) {
        why = "not ten digits YYYYMMDDHH (such as 2024060112)";
        return false;
    }
    int year = 0, month = 0, day = 0, hour = 0;
    std::sscanf(text, "%4d%2d%2d%2d", &year, &month, &day, &hour);
    const int64_t seconds = AbsTime::calendarSeconds(year, month, day, hour, 0, 0);
    if (seconds < 0 || seconds > INT32_MAX) {
        why = AbsTime::isDate(year, month, day, hour, 0, 0)
                  ? "a time outside 1970-01-01 00 to 2038-01-19 03, the times a file holds"
                  : "no date and hour of the calendar (month 01 to 12, a day of that month, "
                    "hour 00 to 23)";
        return false;
    }
    o.year = year;
    o.month = month;
    o.day = day;
    o.hour = hour;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    SampleMaker::Make make = nullptr;
    for (const SampleMaker& m : sampleMakers())
        if (!std::strcmp(m.type, argv[1]))
            make = m.make;
    if (!make)
        return refused(argv[1], "no data type of the list below");
    SampleOptions options;
    options.dataDir = QEV_SOURCE_DIR "/data";
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option != "--data" && option != "--time" && option != "--stations")
            return refused(option, "no option of the list below");
        if (i + 1 == argc)
            return refused(option, "its value is missing");
        const std::string argument = option + " " + argv[i + 1];
        const char* why = nullptr;
        if (option == "--data") {
            options.dataDir = argv[i + 1];
        } else if (option == "--stations") {
            const long n = stationCount(argv[i + 1]);
            if (n < 0)
                return refused(argument, "not a count of stations (0 for all, or 1 or more)");
            options.stations = static_cast<int>(n);
        } else if (!referenceTime(argv[i + 1], options, why)) {
            return refused(argument, why);
        }
    }

    std::vector<SampleBulletin> bulletins;
    std::string error;
    if (!make(options, bulletins, error)) {
        std::fprintf(stderr, "make_sample_bulletins: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const SampleBulletin& b : bulletins) {
        const std::string path = dir + "/" + b.name;
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.bytes.data()),
                  static_cast<std::streamsize>(b.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_sample_bulletins: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", b.name.c_str());
    }
    return 0;
}
