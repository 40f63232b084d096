/*
 * Starts and stops the child programs listed in a config file, and routes data to the clients that
 * register patterns. The routing table is file-level and shared by every DataRoutingManager in the
 * process. routeData sends an item at once to a ready entry and queues it for a busy one.
 * targetReady then sends the next queued item, or marks the entry ready when its queue is empty.
 * The ChildProcess callbacks remove or blank a child's entry and apply restart limits whose time
 * window is shared by all children. setRestartClock and setStopPause replace the clock and the
 * sleep those paths use.
 */
#include "DataRoutingManager.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ChildProcess.h"
#include "ChildProcessSet.h"
#include "DataCaptMessage.h"
#include "DataRoutingEntry.h"
#include "IPC_Target.h"
#include "LogStream.h"
#include "LogText.h"
#include "Q_Data.h"
#include "SeqOfPtr.h"
#include "commsClient.h"
#include "openTextFile.h"
#include "readWordLines.h"

namespace {

const char* const sourceFile = "DataRoutingManager";

// Created by the first constructor and never freed; later managers reuse it.
SeqOfPtr<DataRoutingEntry*>* routingTable = nullptr;

double wallClock()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec + now.tv_usec / 1e6;
}

void sleepSeconds(unsigned seconds)
{
    sleep(seconds);
}

// These can be replaced through setRestartClock and setStopPause; passing null restores the
// defaults.
DataRoutingManager::Clock restartClock = wallClock;
DataRoutingManager::Pause stopPause = sleepSeconds;

// The restart policy's window, shared by all children.
bool newWindow = true;
// These hold the restart count and the clock reading taken when the current window opened.
int windowStartCount = 0;
double windowStart = 0;

void sendData(const IPC_Target& to, long productId, long length, const unsigned char* bytes)
{
    // A message is built for each send; length is narrowed to int for it.
    DataCaptMessage* message = DataCaptMessage::newDataMsg(
        productId, static_cast<int>(length), reinterpret_cast<const char*>(bytes));
    message->send(to);
    delete message;
}

// Deletes the first entry of the target with its queued items: false when
// there is none (also for the null target).
bool removeEntryOf(const IPC_Target& target)
{
    // A child that never reported has no entry; an entry without a target
    // belongs to another child that was restarted.
    for (int i = 0; routingTable && !target.isNull() && i < routingTable->length(); ++i) {
        DataRoutingEntry* e = (*routingTable)[i];
        if (e->isTarget(target)) {
            QEV_LOG(LogStream::EVENT, sourceFile) << "Removing target " << target
                                                  << " from routing table" << std::endl;
            delete e;
            routingTable->remove(i, i);
            // Only the first match is removed, so a caller wanting every entry of a target loops
            // until this returns false.
            return true;
        }
    }
    return false;
}

}  // namespace

DataRoutingManager::DataRoutingManager(const TextString& routerName,
                                       const TextString& configFileName)
    : _routerName(routerName), _configFileName(configFileName),
      _children(ChildProcessSet::instance())
{
    QEV_LOG(LogStream::DEBUG, sourceFile) << "Router name = " << LogText(_routerName) << std::endl;
    QEV_LOG(LogStream::DEBUG, sourceFile) << "Config file name = " << LogText(_configFileName)
                                          << std::endl;
    if (!routingTable)
        routingTable = new SeqOfPtr<DataRoutingEntry*>;
}

DataRoutingManager::~DataRoutingManager() {}

int DataRoutingManager::entryCount()
{
    return routingTable ? routingTable->length() : 0;
}

const DataRoutingEntry* DataRoutingManager::entry(int i)
{
    // An index out of range, or a table not yet made, gives nullptr.
    return i >= 0 && i < entryCount() ? (*routingTable)[i] : nullptr;
}

DataRoutingEntry* DataRoutingManager::entryOf(const IPC_Target& target)
{
    // The null target never matches, because entries of restarted children hold it while waiting
    // for a new process.
    if (target.isNull())
        return nullptr;
    for (int i = 0; i < entryCount(); ++i) {
        if ((*routingTable)[i]->isTarget(target))
            return (*routingTable)[i];
    }
    return nullptr;
}

void DataRoutingManager::setRestartClock(Clock clock)
{
    restartClock = clock ? clock : wallClock;
    // A new clock opens a new window, so a reading from the old clock is never subtracted from one
    // of the new clock.
    newWindow = true;
}

void DataRoutingManager::setStopPause(Pause pause)
{
    stopPause = pause ? pause : sleepSeconds;
}

int DataRoutingManager::startChildren()
{
    FILE* file = openTextFile(_configFileName.c_str());
    if (!file) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "Can't open " << LogText(_configFileName) << std::endl;
        return 0;
    }
    const char* home = std::getenv("QEV_HOME");
    int count = 0;
    // Each line reads: program name, restart flag, optional single argument. Words after the third
    // are ignored, and a first word "eof" ends reading.
    const bool read = readWordLines(
        file, _configFileName, CONFIG_LINE_MAX, CONFIG_WORD_MAX,
        [&](int lineNumber, const std::vector<TextString>& words) {
            const TextString& name = words[0];
            if (std::strcmp(name.c_str(), "eof") == 0)
                return false;
            if (words.size() < 2) {
                logSkippedLine(_configFileName, lineNumber, "no restart flag");
                return true;
            }
            const TextString& flag = words[1];
            if (flag.length() > RESTART_FLAG_MAX) {
                logSkippedLine(_configFileName, lineNumber, "a restart flag longer than 15 characters");
                return true;
            }
            QEV_LOG(LogStream::DEBUG, sourceFile) << "exe name = " << LogText(name)
                                                  << "   restartFlag = " << flag << std::endl;
            const TextString path =
                TextString(home ? home : "") + TextString("/bin/") + name;
            QEV_LOG(LogStream::DEBUG, sourceFile) << "exeFilePath " << LogText(path) << std::endl;
            ChildProcess* child;
            if (words.size() > 2) {
                QEV_LOG(LogStream::DEBUG, sourceFile)
                    << "Program arg = " << LogText(words[2]) << std::endl;
                const char* argument = words[2].c_str();
                child = _children->add(path, 1, &argument, this, nullptr,
                                       ChildProcess::OWN_ENVIRONMENT);
            } else {
                QEV_LOG(LogStream::DEBUG, sourceFile) << "No user args specified" << std::endl;
                child = _children->add(path, 0, nullptr, this, nullptr,
                                       ChildProcess::OWN_ENVIRONMENT);
            }
            // Only children that add returned are counted. Only the exact flag "true" turns on
            // auto-restart, so "TRUE" or "yes" leave it off.
            if (child) {
                ++count;
                child->setAutoRestart(std::strcmp(flag.c_str(), "true") == 0);
            }
            return true;
        });
    // A read error is logged, but the children already started stay started and counted.
    if (!read) {
        QEV_LOG(LogStream::PROBLEM, sourceFile) << "Can't read " << LogText(_configFileName) << ": "
                                                << std::strerror(errno) << std::endl;
    }
    std::fclose(file);
    return count;
}

void DataRoutingManager::stopChildren()
{
    // The count is taken once. Each pass takes the first child and removes it at its end, so the
    // loop runs at most that many times and stops early if the set empties.
    const int n = _children->count();
    for (int i = 0; i < n; ++i) {
        ChildProcess* child = _children->child(0);
        if (!child)
            break;
        child->setAutoRestart(false);
        QEV_LOG(LogStream::DEBUG, sourceFile) << "Stopping child " << i << std::endl;
        // Nothing more goes to it: its entries go with it.
        const IPC_Target target = child->target();
        while (removeEntryOf(target)) {
        }
        _children->remove(child, false);
        // By default this waits one second between children; a replacement pause can shorten this.
        stopPause(1);
    }
}

TextString DataRoutingManager::compositePattern() const
{
    TextString composite;
    for (int i = 0; i < entryCount(); ++i) {
        const TextString& pattern = (*routingTable)[i]->pattern();
        // A pattern already found inside the composite is skipped. Entries "AB", "A" and "CD" give
        // "AB|CD", because "A" occurs in "AB".
        if (std::strstr(composite.c_str(), pattern.c_str()))
            continue;
        if (composite.length() > 0)
            composite += "|";
        composite += pattern;
    }
    QEV_LOG(LogStream::DEBUG, sourceFile)
        << "CompositPattern = " << LogText(composite) << std::endl;
    return composite;
}

void DataRoutingManager::requestData(const TextString& pattern)
{
    // Items matching the pattern reach routeData, which delivers them to the matching entries.
    getCommsData(pattern, _routerName, routeData);
}

void DataRoutingManager::registerClient(const IPC_Target& target, const TextString& pattern)
{
    // Entries with a null target mark restarted children, so a sender-less request could never be
    // told apart from them.
    if (target.isNull()) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "registerClient: a data request without a sender ignored" << std::endl;
        return;
    }
    // A child being stopped may still register before it exits; an entry
    // for it would only collect data for a target that is gone.
    if (_children->isFormerChild(target.pid())) {
        QEV_LOG(LogStream::EVENT, sourceFile)
            << "registerClient: " << target
            << " is no child of this router any more; its data request is ignored" << std::endl;
        return;
    }
    // Per entry, the target's own entry gets the new pattern, and a blank entry with the same
    // pattern is taken over. The first entry that meets either test wins; otherwise a new entry is
    // appended.
    for (int i = 0; i < entryCount(); ++i) {
        DataRoutingEntry* e = (*routingTable)[i];
        if (e->isTarget(target)) {
            QEV_LOG(LogStream::VERBOSE, sourceFile) << "registerClient: rebuilding regExpStruct"
                                                    << std::endl;
            e->recompile(pattern);
            return;
        }
        if (e->pattern() == pattern && e->target().isNull()) {
            QEV_LOG(LogStream::EVENT, sourceFile) << "registerClient: resetting new target"
                                                  << " in previous routing entry" << std::endl;
            // Taking over the blank entry hands the new process the data queued for its pattern
            // while its predecessor was restarting.
            e->setTarget(target);
            return;
        }
    }
    QEV_LOG(LogStream::VERBOSE, sourceFile) << "registerClient: adding client to routing table"
                                            << std::endl;
    routingTable->append(new DataRoutingEntry(target, pattern));
}

void DataRoutingManager::targetReady(const IPC_Target& target)
{
    DataRoutingEntry* e = entryOf(target);
    if (!e)
        return;
    // Each ready signal releases at most one queued item. The entry stays not ready until a call
    // finds the queue empty.
    Q_Data* item = e->nextData();
    if (!item) {
        QEV_LOG(LogStream::VERBOSE, sourceFile) << "No data in queue. Setting ready status"
                                                << std::endl;
        e->setReady(true);
        return;
    }
    QEV_LOG(LogStream::VERBOSE, sourceFile) << "Extracting data from queue" << std::endl;
    QEV_LOG(LogStream::VERBOSE, sourceFile) << "length = " << item->length() << std::endl;
    sendData(target, item->productId(), item->length(), item->data());
    delete item;
}

void DataRoutingManager::routeData(TextString* key, long productId, long length,
                                   unsigned char* bytes)
{
    if (!key || entryCount() == 0)
        return;
    // A negative length or missing bytes yields a zero-length item that keeps its productId.
    if (length < 0 || !bytes)
        length = 0;
    for (int i = 0; i < entryCount(); ++i) {
        DataRoutingEntry* e = (*routingTable)[i];
        if (!e->matches(key->c_str()))
            continue;
        // Every matching entry gets the item. A ready one is sent it and becomes not ready until
        // targetReady, and a busy one queues it.
        if (e->isReady()) {
            QEV_LOG(LogStream::VERBOSE, sourceFile) << "Target ready. Sending data" << std::endl;
            sendData(e->target(), productId, length, bytes);
            e->setReady(false);
        } else {
            e->addData(productId, length, bytes);
        }
    }
}

// Two limits apply. First, a total restartCount above MOST_RESTARTS switches auto-restart off.
// Second, the first call opens a window with the current count and time. A later call made more
// than WINDOW_SECONDS after that disables the child if at least WINDOW_RESTARTS restarts happened
// since, and otherwise opens a fresh window on the next call. The start count comes from whichever
// child's call opened the window.
void DataRoutingManager::checkAutoRestart(ChildProcess* child)
{
    const int restarts = child->restartCount();
    QEV_LOG(LogStream::VERBOSE, sourceFile) << "checkAutoRestart: restartCount = " << restarts
                                            << std::endl;
    if (restarts > MOST_RESTARTS) {
        child->setAutoRestart(false);
        QEV_LOG(LogStream::PROBLEM, sourceFile) << "Child restarted too often: "
                                                << LogText(child->executable()) << std::endl;
    }
    if (newWindow) {
        newWindow = false;
        windowStartCount = restarts;
        windowStart = restartClock();
    }
    // The window is checked only when a child exits or restarts, so it can run past WINDOW_SECONDS
    // until the next such event.
    if (restartClock() - windowStart > WINDOW_SECONDS) {
        if (restarts - windowStartCount >= WINDOW_RESTARTS) {
            child->setAutoRestart(false);
            QEV_LOG(LogStream::PROBLEM, sourceFile) << "Child restarted too often: "
                                                    << LogText(child->executable()) << std::endl;
        } else {
            newWindow = true;
        }
    }
}

void DataRoutingManager::childStarted(ChildProcess*) {}

void DataRoutingManager::childExited(ChildProcess* child)
{
    // Only the child's first entry is removed before the restart limits are checked.
    removeEntryOf(child->target());
    checkAutoRestart(child);
}
void DataRoutingManager::childRestarted(ChildProcess* child)
{
    // The entry is kept with a null target and not ready, so matching data queues in it until
    // registerClient from the new process takes it over by its pattern.
    if (DataRoutingEntry* e = entryOf(child->target())) {
        e->setTarget(IPC_Target());
        e->setReady(false);
    }
    checkAutoRestart(child);
}

// A restarted child that has started again only counts toward the restart limits.
void DataRoutingManager::childRestartedStarted(ChildProcess* child)
{
    checkAutoRestart(child);
}
