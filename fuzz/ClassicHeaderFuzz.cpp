// The store's reader of classic netCDF headers (ClassicHeader), fed hour
// files: the input is a whole data file.  A header it takes must hold what
// netCDF then reads of it: the file opens through the store's one way in
// (NetcdfIo::openFile), with the same dimensions, variables, types and
// record count, and the last record of every record variable reads from
// within the file.  Whatever it refuses never reaches netCDF.  Read from
// a prefix of the file, the header gives the same answer (or asks for the
// bytes it lacks).
#include <netcdf.h>
#include <netcdfcpp.h>

#include <string>
#include <vector>

#include "ClassicHeader.h"
#include "FuzzEnvironment.h"
#include "NetcdfIo.h"

namespace {

const char* const harness = "fuzz_classic_header";

void agree(bool holds, const std::string& what)
{
    if (!holds)
        FuzzEnvironment::fail(harness, what);
}

// netCDF's reading of a file the header check took.
void compareWithNetcdf(const ClassicHeader& header, const std::string& path, size_t size)
{
    NcFile* file = NetcdfIo::openFile(path.c_str(), false);
    agree(file != nullptr, "netCDF does not open a file whose header was taken");
    const int ncid = NetcdfIo::fileId(file);
    int nDims = 0, nVars = 0, nAtts = 0, recordDim = -1;
    agree(nc_inq(ncid, &nDims, &nVars, &nAtts, &recordDim) == NC_NOERR, "nc_inq fails");
    agree(size_t(nDims) == header.dimensions().size() && size_t(nVars) == header.variables().size(),
          "netCDF counts other dimensions or variables");
    agree(recordDim == header.recordDim(), "netCDF finds another record dimension");
    size_t records = 0;
    if (recordDim >= 0) {
        agree(nc_inq_dimlen(ncid, recordDim, &records) == NC_NOERR &&
                  records == header.recordCount(),
              "netCDF counts other records");
    }
    std::vector<unsigned char> buffer;
    for (int var = 0; var < nVars; ++var) {
        const ClassicHeader::Variable& v = header.variables()[size_t(var)];
        nc_type type = NC_NAT;
        int rank = 0;
        agree(nc_inq_vartype(ncid, var, &type) == NC_NOERR && type == v.type &&
                  nc_inq_varndims(ncid, var, &rank) == NC_NOERR && size_t(rank) == v.shape.size(),
              "netCDF reads variable " + v.name + " of another type or rank");
        if (!v.isRecord || records == 0)
            continue;
        // The last record of the variable, which lies within the file.
        std::vector<size_t> start(size_t(rank), 0), count(v.shape.begin(), v.shape.end());
        start[0] = records - 1;
        count[0] = 1;
        buffer.assign(size_t(v.vsize) + 8, 0);
        agree(nc_get_vara(ncid, var, start.data(), count.data(), buffer.data()) == NC_NOERR,
              "the last record of " + v.name + " does not read");
    }
    agree(header.dataEnd() <= size + 3, "the data end past the file");
    NetcdfIo::deleteFile(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClassicHeader header;
    const int result = header.check(data, size, size);
    agree(result == ClassicHeader::GOOD || !header.reason().empty(),
          "a refusal without a reason");

    // Read from a prefix, the header asks for more bytes or gives the same
    // answer.
    if (size > 64) {
        ClassicHeader prefix;
        uint64_t more = 0;
        const int partial = prefix.check(data, size / 2, size, &more);
        agree(more > 0 ? more > size / 2 && more <= size : partial == result,
              "a prefix gives another answer");
    }

    const std::string path = FuzzEnvironment::instance().qevData() + "/hour";
    FuzzEnvironment::writeFile(path, data, size);
    if (result == ClassicHeader::GOOD) {
        compareWithNetcdf(header, path, size);
    } else {
        int status = 0;
        agree(NetcdfIo::openFile(path.c_str(), false, &status) == nullptr && status == NC_ENOTNC,
              "a refused header reaches netCDF");
    }
    return 0;
}
