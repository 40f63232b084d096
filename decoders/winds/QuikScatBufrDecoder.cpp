/*
 * Supplies the QuikScat flow record and wind type that SatelliteWindDecoder runs on, and splits a
 * cell's quality word into its rain flag. The constructor processes the ingest directory only when
 * init succeeds.
 */
#include "QuikScatBufrDecoder.h"

BufrFileDecoder::Record QuikScatBufrDecoder::quikScatRecord()
{
    return windRecord("QuikScatBufrDecoder", "/ispan/bufr/QuikScat", "/ispan/badQuikScatBufr",
                      " is not a QuikScat BUFR file.", " QuikScatBufrData.......");
}

SatelliteWindDecoder::WindType QuikScatBufrDecoder::quikScatType()
{
    return {"QuikScatBufrDecoder",
            "Quik Scat Winds",
            "quikscatBufrPattern.txt",
            "/point/QuikScat/netcdf",
            10008,
            {"scatterometer winds",
             {12, 24},
             {{nullptr, 0, ElementForms::NO_QUANTITY}, {nullptr, 0, ElementForms::NO_QUANTITY}}},
            {{"latitude", NC_FLOAT},
             {"longitude", NC_FLOAT},
             {"validTime", NC_DOUBLE},
             {"windSpd", NC_FLOAT},
             {"windDir", NC_FLOAT},
             // Written by name from each cell's quality: a scatterometer's
             // own, which the satellite-wind template lacks.
             {"rainIndex", NC_INT}}};
}

QuikScatBufrDecoder::QuikScatBufrDecoder()
    : SatelliteWindDecoder(quikScatRecord(), quikScatType()), _storing(*this)
{
    if (init())
        processBufrDirectory();
}

QuikScatBufrDecoder::~QuikScatBufrDecoder() {}

// A negative word leaves the flag unusable and false; otherwise the flag is set only when the bits
// from 13 up equal exactly 1, so 8192 gives true and 16384 (shifted to 2) gives false.
void QuikScatBufrDecoder::splitRainFlag(int w)
{
    _rainFlagUsable = w >= 0;
    _rainFlag = _rainFlagUsable && (w >> 13) == 1;
}
