/*
 * Builds the process's decoders from a fixed, process-wide table of data type keys whose factories
 * are filled in before use, and routes work to them. createDecoders walks the table in its own
 * order, makes one decoder per key found in the name, and keeps an entry for each one. Each entry
 * holds the decoder's pattern, compiled when possible. findDecoder picks the first entry whose
 * compiled pattern matches a product id, and dataRequestPattern joins the compiled patterns for
 * the request. Entries whose pattern file waited are revisited by retryPasses and
 * takeWaitingPatterns, which compile the pattern once a pass has read it.
 */
#include "BufrDecoderList.h"

#include "BufrDecoder.h"
#include "BufrFileDecoder.h"
#include "LogStream.h"

#include <cstring>
#include <exception>

namespace {

struct DecoderKind {
    const char* key;
    const char* createdText;
    // This is null until setFactory fills it; the table is shared by every list, so a factory set
    // once serves all of them.
    BufrDecoderList::DecoderFactory factory;
};

// The data types in the order their keys are tested.
DecoderKind decoderKinds[] = {
    {"model", "Object for decoding Model Sounding data created", nullptr},
    {"goes", "Object for decoding GOES Sounding data created", nullptr},
    {"poes", "Object for decoding POES Sounding data created", nullptr},
    {"acars", "Object for decoding ACARS data created", nullptr},
    {"csw", "Object for decoding High Density Winds data created", nullptr},
    {"prof", "Object for decoding profiler data created", nullptr},
    {"quikscat", "Object for decoding Seawinds data created", nullptr},
};

// The decoder of a kind, or null (logged) when the program has none or it
// could not be made.
BufrDecoder* makeDecoder(const DecoderKind& kind)
{
    if (!kind.factory) {
        QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
            << "This program has no decoder for the data type key " << kind.key << std::endl;
        return nullptr;
    }
    // This is logged before the factory runs, so it appears even when the factory then throws or
    // returns null; a null return passes through to the caller unlogged.
    QEV_LOG(LogStream::EVENT, "BufrDecoderList") << kind.createdText << std::endl;
    try {
        return kind.factory();
    } catch (const std::exception& e) {
        QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
            << "Unable to create the decoder for " << kind.key << ": " << e.what() << std::endl;
        return nullptr;
    }
}

// Compiles the entry's pattern; an empty or faulty one stays uncompiled.
void compilePattern(BufrDecoderList::DecoderObjectInfo& info, const char* key)
{
    if (info.pattern.length() == 0) {
        QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
            << "The " << key << " decoder has no product pattern; no data message selects it"
            << std::endl;
        return;
    }
    // On failure compiled stays false, so the destructor never calls regfree on this regex and
    // findDecoder never runs it.
    const int status = regcomp(&info.regex, info.pattern.c_str(), REG_EXTENDED);
    if (status != 0) {
        char reason[256];
        regerror(status, &info.regex, reason, sizeof reason);
        QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
            << "The product pattern [" << info.pattern << "] of the " << key
            << " decoder does not compile (" << reason << "); no data message selects it"
            << std::endl;
        return;
    }
    info.compiled = true;
}

// Appends item to a list of items joined with separator.
void appendJoined(TextString& list, const char* separator, const TextString& item)
{
    if (list.length() > 0)
        list += separator;
    list += item;
}

// The file flow of a decoder, for the decoders that have one.
BufrFileDecoder* fileFlow(BufrDecoder* decoder)
{
    // Null for a decoder that is not a BufrFileDecoder; callers then skip the file-flow checks.
    return dynamic_cast<BufrFileDecoder*>(decoder);
}

} // namespace

BufrDecoderList::BufrDecoderList() : _ingestHeldElsewhere(false) {}

BufrDecoderList::~BufrDecoderList()
{
    for (int i = 0; i < _entries.length(); ++i) {
        DecoderObjectInfo& info = _entries[i];
        delete info.decoder;
        info.decoder = nullptr;
        if (info.compiled)
            regfree(&info.regex);
        info.compiled = false;
    }
}

bool BufrDecoderList::setFactory(const char* key, DecoderFactory factory)
{
    // The first key equal to the given one takes the factory; keys are compared exactly, with no
    // lower-casing.
    for (DecoderKind& kind : decoderKinds) {
        if (std::strcmp(kind.key, key) == 0) {
            kind.factory = factory;
            return true;
        }
    }
    return false;
}

TextString BufrDecoderList::keys()
{
    TextString text;
    for (const DecoderKind& kind : decoderKinds) {
        if (kind.factory)
            appendJoined(text, ", ", kind.key);
    }
    return text;
}

bool BufrDecoderList::createDecoders(TextString& name)
{
    name.toLower();
    for (const DecoderKind& kind : decoderKinds) {
        int at = 0;
        // This is a plain substring test on the lower-cased name, so table order decides the order
        // of entries: "poes_goes" gives a goes entry, then a poes one.
        if (name.length() == 0 || !name.indexOfString(kind.key, at))
            continue;
        BufrDecoder* decoder = makeDecoder(kind);
        if (!decoder)
            continue;
        const BufrFileDecoder* flow = fileFlow(decoder);
        // The decoder is deleted before returning false, but entries appended for earlier keys
        // stay and are deleted by the destructor.
        if (flow && flow->ingestHeldElsewhere()) {
            delete decoder;
            _ingestHeldElsewhere = true;
            return false;
        }
        DecoderObjectInfo info;
        info.decoder = decoder;
        info.key = kind.key;
        // A pattern file the decoder's first pass could not take is read by
        // its next passes, not here.
        if (!decoder->patternWaits())
            info.pattern = decoder->getBufrPattern();
        // A waiting entry keeps an empty pattern and stays uncompiled until takeWaitingPatterns
        // takes it.
        info.patternWaits = decoder->patternWaits();
        if (info.patternWaits)
            QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
                << "The product pattern of the " << kind.key << " decoder cannot be read for "
                << "now; the data request holds it once it is read" << std::endl;
        else
            compilePattern(info, kind.key);
        _entries.append(info);
    }
    // Decoders a factory could not make leave no entry, so a name whose keys all failed gives
    // false.
    return _entries.length() > 0;
}

TextString BufrDecoderList::dataRequestPattern()
{
    const SeqOf<DecoderObjectInfo>& entries = _entries;
    TextString pattern;
    for (int i = 0; i < entries.length(); ++i) {
        const DecoderObjectInfo& info = entries[i];
        // Uncompiled entries are left out, so compiled patterns A and B give "A|B", and no
        // compiled entry gives an empty text.
        if (info.compiled)
            appendJoined(pattern, "|", info.pattern);
    }
    return pattern;
}

int BufrDecoderList::minTimeout()
{
    if (_entries.length() == 0)
        return 0;
    // Every entry holds a non-null decoder, since createDecoders appends only decoders that were
    // made.
    int timeout = _entries[0].decoder->getTimeout();
    for (int i = 1; i < _entries.length(); ++i) {
        const int t = _entries[i].decoder->getTimeout();
        if (t < timeout)
            timeout = t;
    }
    return timeout;
}

BufrDecoderList::DecoderObjectInfo* BufrDecoderList::findDecoder(const TextString& id)
{
    for (int i = 0; i < _entries.length(); ++i) {
        DecoderObjectInfo& info = _entries[i];
        regmatch_t match[1];
        // regexec is unanchored, so the pattern may match anywhere in the id; when several entries
        // match, the earliest in list order wins.
        if (info.compiled && regexec(&info.regex, id.c_str(), 1, match, 0) == 0)
            return &info;
    }
    return nullptr;
}

BufrDecoderList::DecoderObjectInfo* BufrDecoderList::entry(int index)
{
    if (index < 0 || index >= _entries.length())
        return nullptr;
    return &_entries[index];
}

void BufrDecoderList::processAllDirectories()
{
    for (int i = 0; i < _entries.length(); ++i)
        processDirectory(_entries[i].decoder);
}

namespace {

// Whether the entry's decoder is to run its pass again soon.
bool retried(const BufrDecoderList::DecoderObjectInfo& info)
{
    const BufrFileDecoder* flow = fileFlow(info.decoder);
    // A waiting pattern alone counts, so such a decoder's pass keeps running again until its
    // pattern file is read.
    return info.patternWaits || (flow && flow->needsRetry());
}

} // namespace

bool BufrDecoderList::needsRetry()
{
    for (int i = 0; i < _entries.length(); ++i)
        if (retried(_entries[i]))
            return true;
    return false;
}

void BufrDecoderList::retryPasses()
{
    for (int i = 0; i < _entries.length(); ++i)
        if (retried(_entries[i]))
            processDirectory(_entries[i].decoder);
    // This runs after the passes, since a pass is what reads a waiting pattern file.
    takeWaitingPatterns();
}

bool BufrDecoderList::takeWaitingPatterns()
{
    bool taken = false;
    for (int i = 0; i < _entries.length(); ++i) {
        DecoderObjectInfo& info = _entries[i];
        // Skips entries that never waited and those whose decoder has still not read its pattern
        // file.
        if (!info.patternWaits || info.decoder->patternWaits())
            continue;
        // Read by the decoder's pass: kept for the process.
        info.pattern = info.decoder->getBufrPattern();
        info.patternWaits = info.decoder->patternWaits();
        if (info.patternWaits)
            continue;
        compilePattern(info, info.key);
        // This is set even when the pattern then fails to compile, so a true result does not by
        // itself mean the request pattern grew.
        taken = true;
    }
    return taken;
}

bool BufrDecoderList::patternsWait() const
{
    const SeqOf<DecoderObjectInfo>& entries = _entries;
    for (int i = 0; i < entries.length(); ++i)
        if (entries[i].patternWaits)
            return true;
    return false;
}

void BufrDecoderList::processDirectory(BufrDecoder* decoder)
{
    if (!decoder)
        return;
    try {
        // Only std::exception is caught; anything else thrown reaches the caller.
        decoder->processBufrDirectory();
    } catch (const std::exception& e) {
        QEV_LOG(LogStream::PROBLEM, "BufrDecoderList")
            << "The directory pass of the " << decoder->getDataTypeName()
            << " decoder ended early: " << e.what() << std::endl;
    }
}
