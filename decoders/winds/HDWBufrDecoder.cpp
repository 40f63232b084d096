/*
 * Configures the generic satellite wind decoder for high density winds: it supplies the file
 * record (ingest and reject directories, log texts) and the wind type (pattern file, output
 * directory, selected elements, stored netCDF variables). Construction then processes the
 * directory.
 */
#include "HDWBufrDecoder.h"

BufrFileDecoder::Record HDWBufrDecoder::hdwRecord()
{
    return windRecord("HDWBufrDecoder", "/ispan/bufr/CSW", "/ispan/badCSWBufr",
                      " is not a HDW BUFR file.", " HDWBufrData.......");
}

SatelliteWindDecoder::WindType HDWBufrDecoder::hdwType()
{
    return {"HDWBufrDecoder",
            "High Density Winds",
            "CSWBufrPattern.txt",
            "/point/CSW/netcdf",
            10007,
            {"satellite winds",
             {5, -1},
             {{"satellite identifier", 1007, ElementForms::NO_QUANTITY},
              {"pressure", 0, ElementForms::PRESSURE}}},
            {{"latitude", NC_FLOAT},
             {"longitude", NC_FLOAT},
             {"validTime", NC_DOUBLE},
             {"pressure", NC_FLOAT},
             {"windDir", NC_FLOAT},
             {"windSpd", NC_FLOAT}}};
}

HDWBufrDecoder::HDWBufrDecoder() : SatelliteWindDecoder(hdwRecord(), hdwType()), _storing(*this)
{
    // The directory is read only once init() succeeds.
    if (init())
        processBufrDirectory();
}

HDWBufrDecoder::~HDWBufrDecoder() {}
