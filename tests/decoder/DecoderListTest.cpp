// The decoder list over fake decoders entered in its key table, and the
// product-id handler over the process's own list.
#include "BufrDecoderList.h"
#include "BufrDriver.h"
#include "FakeDecoder.h"
#include "LogCapture.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each factory makes a fake decoder with its own pattern file; A and B also get timeouts of 72000
// and 36000, and the last two are made without one.
BufrDecoder* makeA() { return new FakeDecoder(FakeDecoder::fakeRecord(), "fakeA.txt", 72000); }
BufrDecoder* makeB() { return new FakeDecoder(FakeDecoder::fakeRecord(), "fakeB.txt", 36000); }
BufrDecoder* makeEmpty() { return new FakeDecoder(FakeDecoder::fakeRecord(), "fakeNone.txt"); }
BufrDecoder* makeBad() { return new FakeDecoder(FakeDecoder::fakeRecord(), "fakeBad.txt"); }

class DecoderList : public testing::Test {
protected:
    void SetUp() override
    {
        // No fakeNone.txt is written, so the poes decoder's pattern cannot be read, and
        // fakeBad.txt holds "JUS(", which does not compile.
        tree.write("qev_home/data/fakeA.txt", "fake patterns A 1\nJUSA\n");
        tree.write("qev_home/data/fakeB.txt", "fake patterns B 1\nJUS[AB]\n");
        tree.write("qev_home/data/fakeBad.txt", "fake patterns bad 1\nJUS(\n");
        BufrDecoderList::setFactory("model", makeA);
        BufrDecoderList::setFactory("goes", makeB);
        BufrDecoderList::setFactory("poes", makeEmpty);
        BufrDecoderList::setFactory("acars", makeBad);
        // The csw key stays in the table with no factory, so asking for it only logs that no
        // decoder exists.
        BufrDecoderList::setFactory("csw", nullptr);
    }
    TempTree tree;
    LogCapture log;
};

} // namespace

// Keys are found case-blind anywhere in the name and make decoders in table
// order; only the patterns that compile join the request and match ids.
TEST_F(DecoderList, CreatesDecodersByKeyAndMatchesOnlyCompiledPatterns)
{
    // A key the table does not hold is refused rather than added.
    EXPECT_FALSE(BufrDecoderList::setFactory("radar", makeA));
    BufrDecoderList list;
    TextString name("ACARS_poes_GOES_xmodelx_csw");
    ASSERT_TRUE(list.createDecoders(name));
    EXPECT_STREQ(name.c_str(), "acars_poes_goes_xmodelx_csw");
    // There are four decoders because csw makes none, and they follow table order (model, goes,
    // poes, acars) rather than the order in the name, so entry 3 is acars.
    ASSERT_EQ(list.length(), 4);
    EXPECT_STREQ(list.entry(3)->decoder->getPatternFileName().c_str(), "fakeBad.txt");
    size_t at = 0;
    // Each search starts at the previous hit, so the four log lines must come in this order.
    for (const char* kind : {"Model Sounding", "GOES Sounding", "POES Sounding", "ACARS"})
        EXPECT_NE(at = log.text().find(std::string("Object for decoding ") + kind, at),
                  std::string::npos);
    EXPECT_TRUE(log.contains("PROBLEM: This program has no decoder for the data type key csw"));
    EXPECT_TRUE(log.contains("PROBLEM: The product pattern of the poes decoder cannot be read "
                             "for now; the data request holds it once it is read"));
    EXPECT_TRUE(log.contains("PROBLEM: The product pattern [JUS(] of the acars decoder does not "
                             "compile ("));
    // Only A's and B's compiled patterns are joined, with "|".
    EXPECT_STREQ(list.dataRequestPattern().c_str(), "JUSA|JUS[AB]");
    EXPECT_EQ(list.findDecoder("JUSA41"), list.entry(0));
    EXPECT_EQ(list.findDecoder("xJUSB41"), list.entry(1));
    EXPECT_EQ(list.findDecoder("JUS("), nullptr);
    EXPECT_EQ(list.entry(-1), nullptr);
    EXPECT_EQ(list.entry(4), nullptr);
    // 36000 is B's timeout, and the decoders made without one do not bring it lower.
    EXPECT_EQ(list.minTimeout(), 36000);

    BufrDecoderList none;
    TextString mod("mod");
    // "mod" contains no whole key, so no decoder is made and the pattern stays empty.
    EXPECT_FALSE(none.createDecoders(mod));
    EXPECT_STREQ(none.dataRequestPattern().c_str(), "");
}

// The id is at most 6 characters from 5 after the first "." of a message of
// at least 40 bytes; the first decoder that matches it wins.
TEST_F(DecoderList, ProductIdPicksTheDecoder)
{
    TextString name("goes_model");
    ASSERT_TRUE(BufrDriver::decoderList().createDecoders(name));
    // "goes_model" gives model at entry 0 and goes at entry 1, again in table order.
    FakeDecoder* a = static_cast<FakeDecoder*>(BufrDriver::decoderList().entry(0)->decoder);
    FakeDecoder* b = static_cast<FakeDecoder*>(BufrDriver::decoderList().entry(1)->decoder);
    struct Case {
        int length, dot, zeroAt, idAt;   // idAt: where "JUSA41" or "JUSB41" is written
        const char* id;
        int aPasses, bPasses;
        std::string line;
    };
    // In the first case the dot is at 10, so the id is read from 15: "JUSB41". In the fourth it
    // would be read from 40 of 40, so it comes out empty. In the fifth, 15 to 20 still hold
    // "zzzzzz", and in the last the NUL at 5 ends the text before the dot.
    const Case cases[] = {
        {40, 10, -1, 15, "JUSB41", 0, 1, "DEBUG: Product id = JUSB41"},
        {40, 10, -1, 15, "JUSA41", 1, 0, "DEBUG: processMsg_Multiple: data length = 40"},
        {39, 10, -1, 15, "JUSA41", 0, 0, "PROBLEM: Product id information not contained in ipc "
                                         "message"},
        {40, 35, -1, 0, "JUSA41", 0, 0, "stringSize=40 user-index=40\nDEBUG: Product id = \n"
                                        "PROBLEM: The following data was not decoded: JUSA41z"},
        {40, 10, -1, 22, "JUSA41", 0, 0, "PROBLEM: zzzzzz is not a valid Product ID for this "
                                         "decoder."},
        {40, 10, 5, 15, "JUSA41", 0, 0, "PROBLEM: Product ID not found in notification message."},
    };
    // This lets the DEBUG lines reach the capture so the cases can match them.
    LogStream::setFilter("all", LogStream::TTY, LogStream::DEBUG, true);
    for (const Case& c : cases) {
        std::string bytes(c.length, 'z');
        bytes.replace(c.idAt, 6, c.id);
        bytes[c.dot] = '.';
        if (c.zeroAt >= 0)
            bytes[c.zeroAt] = '\0';
        // The process's list and its decoders last across all the cases, so passes are compared as
        // deltas.
        const int aBefore = a->passes, bBefore = b->passes;
        log.clear();
        BufrDriver::processMsg_Multiple(7, c.length, &bytes[0]);
        EXPECT_EQ(a->passes - aBefore, c.aPasses) << c.line;
        EXPECT_EQ(b->passes - bBefore, c.bPasses) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << c.line << "\n" << log.text();
    }
    // The global filters go back to their defaults so later tests see the usual logging.
    LogStream::resetFilters();
}
