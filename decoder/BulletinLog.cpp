/*
 * Caps repeated problem messages per kind for one bulletin. begin() clears the tallies and
 * snapshots the store refusal counters; admit() counts each kind and lets only the first LIMIT
 * through; end() logs one summary per kind that went over, naming the bulletin path. Once the
 * stores refuse more records after begin(), admit() turns down everything.
 */
#include "BulletinLog.h"

#include "BufrSignalClient.h"
#include "LogStream.h"
#include "NetcdfPointData.h"

#include <cstdio>
#include <cstring>

namespace {

// The records the stores refused because they wait, so far.
unsigned storeWaits()
{
    return NetcdfPointData::shortageRefusals() + NetcdfPointData::journalRefusals();
}

} // namespace

void BulletinLog::begin()
{
    _kinds.clear();
    _waits = storeWaits();
}

BulletinLog::Kind* BulletinLog::find(const char* kind)
{
    for (Kind& k : _kinds)
        if (k.text == kind || std::strcmp(k.text, kind) == 0)
            return &k;
    return nullptr;
}

bool BulletinLog::admit(const char* source, const char* kind)
{
    if (storeWaits() != _waits)
        return false;
    Kind* k = find(kind);
    if (!k) {
        _kinds.push_back(Kind{source, kind, 0});
        k = &_kinds.back();
    }
    // Counts keep rising past LIMIT so end() can report the surplus.
    return ++k->count <= LIMIT;
}

int BulletinLog::count(const char* kind) const
{
    for (const Kind& k : _kinds)
        if (std::strcmp(k.text, kind) == 0)
            return k.count;
    return 0;
}

void BulletinLog::end()
{
    for (const Kind& k : _kinds) {
        if (k.count <= LIMIT)
            continue;
        QEV_LOG(LogStream::PROBLEM, k.source)
            << k.text << " ... and " << k.count - LIMIT << " more for " << bulletinPath() << " ("
            << k.count << " in all)" << std::endl;
    }
    _kinds.clear();
}

int BulletinLog::dropped(const char* source, const TextString& why)
{
    QEV_LOG(LogStream::EVENT, source) << bulletinPath() << ": " << why << std::endl;
    // Always returns 0.
    return 0;
}

TextString BulletinLog::descriptorText(int descriptor)
{
    char text[16];
    // For example, 301011 gives "3 01 011".
    std::snprintf(text, sizeof text, "%d %02d %03d", descriptor / 100000 % 10,
                  descriptor / 1000 % 100, descriptor % 1000);
    return text;
}

TextString BulletinLog::bulletinPath()
{
    return BufrSignalClient::instance()->sourcePath();
}
