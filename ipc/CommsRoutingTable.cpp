/*
 * Keeps the process-wide list of CommsRoutingEntry clients, each a target and a one-word pattern,
 * and keeps a copy of it in a clients file under $QEV_DATA/workFiles/. load must run first,
 * because it appends the file's name to the directory path. It sends a restart message to every
 * stored target and keeps only those that accept it. addClient and removeClient change the list
 * and rewrite the whole file through saveFor. routeData sends one CommsMessage to every matching
 * client and removes any client whose send fails.
 */
#include "CommsRoutingTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "CommsMessage.h"
#include "CommsRoutingEntry.h"
#include "IPC_Target.h"
#include "LogStream.h"
#include "LogText.h"
#include "PeerLineCap.h"
#include "SafeDirectory.h"
#include "makeScratchFile.h"
#include "openTextFile.h"
#include "readWordLines.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const sourceFile = "CommsRoutingTable";

// The file stores target and pattern as words separated by whitespace. A pattern holding a space
// would read back as three or more words, and load would skip that line.
bool holdsWhitespace(const TextString& text)
{
    return std::strpbrk(text.c_str(), " \t\r\n\v\f") != nullptr;
}

}  // namespace

CommsRoutingTable::CommsRoutingTable()
{
    const char* data = std::getenv("QEV_DATA");
    // With QEV_DATA=/data this gives "/data/workFiles/"; without QEV_DATA it gives "/workFiles/".
    _fileName = TextString(data ? data : "") + TextString("/workFiles/");
}

CommsRoutingTable::~CommsRoutingTable()
{
    for (int i = 0; i < _entries.length(); ++i)
        delete _entries[i];
}

CommsRoutingTable* CommsRoutingTable::instance()
{
    // The table is built on the first call and is never deleted here.
    static CommsRoutingTable* table = new CommsRoutingTable;
    return table;
}

int CommsRoutingTable::save()
{
    // The null target stands in as the client whose failure log lines are capped.
    return saveFor(IPC_Target());
}

int CommsRoutingTable::saveFor(const IPC_Target& client)
{
    // PeerLineCap decides per client and per kind of failure whether another PROBLEM line is
    // written, so a failing disk does not flood the log.
    auto logged = [&client](const char* kind) {
        return PeerLineCap::admit(LogStream::PROBLEM, sourceFile, kind, client);
    };
    // The file lies in the data tree, where other accounts may write: its
    // directory is opened a part at a time, the scratch file made in it
    // without following a link at its name, and renamed within it.
    size_t nameAt = 0;
    SafeDirectory::Failure refused;
    // nameAt receives the offset of the file name's last component within _fileName.
    const int dir = SafeDirectory::openParent(_fileName.c_str(), &nameAt, 0, &refused);
    const TextString scratch = _fileName + TextString(".new");
    if (dir < 0) {
        if (logged("Can't open the clients file"))
            QEV_LOG(LogStream::PROBLEM, sourceFile)
                << "Can't open " << LogText(scratch) << ": " << SafeDirectory::reasonText(refused)
                << std::endl;
        // saveFor returns 0 on every failure and 1 on success.
        return 0;
    }
    // The Closer closes the directory descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{dir};
    const std::string name(_fileName.c_str() + nameAt);
    const std::string scratchName = name + ".new";
    // An empty list removes the file rather than leaving an empty one. A missing file is what load
    // reports as no registered clients.
    if (_entries.length() == 0) {
        unlinkat(dir, name.c_str(), 0);
        return 1;
    }
    std::ostringstream text;
    for (int i = 0; i < _entries.length(); ++i)
        text << *_entries[i] << "\n";
    const std::string lines = text.str();

    // A new file of the process's own, never whatever lies at the name.
    const std::string folder = nameAt > 0 ? std::string(_fileName.c_str(), nameAt - 1) : ".";
    std::string used, why;
    // used receives the name that was actually created; every later unlink and rename uses that
    // name, not scratchName.
    const int fd = makeScratchFile(dir, folder, scratchName, used, why);
    const std::string usedPath = folder + "/" + used;
    FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!file) {
        if (fd >= 0) {
            why = usedPath + ": " + std::strerror(errno);
            close(fd);
            unlinkat(dir, used.c_str(), 0);
        }
        if (logged("Can't open the clients file"))
            QEV_LOG(LogStream::PROBLEM, sourceFile) << "Can't open " << LogText(why) << std::endl;
        return 0;
    }
    // The write count and fclose are both checked, because buffered data can fail only when fclose
    // flushes it.
    const bool written = std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
    if (std::fclose(file) != 0 || !written) {
        if (logged("Can't write the clients file"))
            QEV_LOG(LogStream::PROBLEM, sourceFile) << "Can't write " << LogText(usedPath) << ": "
                                                    << std::strerror(errno) << std::endl;
        unlinkat(dir, used.c_str(), 0);
        return 0;
    }
    // renameat replaces the old file in one step, so the name always holds either the old list or
    // the complete new one.
    if (renameat(dir, used.c_str(), dir, name.c_str()) != 0) {
        if (logged("Can't rename the clients file"))
            QEV_LOG(LogStream::PROBLEM, sourceFile)
                << "Can't rename " << LogText(usedPath) << " to " << LogText(_fileName) << ": "
                << std::strerror(errno) << std::endl;
        unlinkat(dir, used.c_str(), 0);
        return 0;
    }
    return 1;
}

int CommsRoutingTable::addClient(const IPC_Target& target, const TextString& pattern)
{
    if (pattern.length() == 0 || holdsWhitespace(pattern)) {
        if (PeerLineCap::admit(LogStream::PROBLEM, sourceFile,
                               "Client refused: a pattern must be one word", target))
            QEV_LOG(LogStream::PROBLEM, sourceFile)
                << "Client " << target << " refused: a pattern must be one word, not \""
                << LogText(pattern) << "\"" << std::endl;
        return 0;
    }
    // Removing first replaces an earlier registration of the same target, so addClient never adds
    // a second entry for it.
    removeClient(target);
    _entries.append(new CommsRoutingEntry(target, pattern));
    return saveFor(target);
}

int CommsRoutingTable::removeClient(const IPC_Target& target)
{
    for (int i = 0; i < _entries.length(); ++i) {
        if (_entries[i]->isTarget(target)) {
            delete _entries[i];
            _entries.remove(i, i);
            break;
        }
    }
    // The file is rewritten even when no entry matched.
    return saveFor(target);
}

void CommsRoutingTable::routeData(TextString* key, long productId, long length,
                                  unsigned char* bytes)
{
    if (!key)
        return;
    // One message is built for the key and reused for every matching client.
    CommsMessage* message = CommsMessage::newCDMsg(*key, productId, length, bytes);
    // A client removed on the way is behind the walk: the indices still to
    // come do not move.
    for (int i = _entries.length() - 1; i >= 0; --i) {
        if (!_entries[i]->matches(key->c_str()))
            continue;
        const IPC_Target target = _entries[i]->target();
        if (message->send(target) != 0) {
            QEV_LOG(LogStream::PROBLEM, sourceFile) << "Error sending data message to "
                                                    << target << std::endl;
            // Each failed client also rewrites the file through removeClient.
            removeClient(target);
        }
    }
    delete message;
}

int CommsRoutingTable::load(const TextString& name)
{
    // For name "router" this yields ".../workFiles/router_clients.txt".
    _fileName += name;
    _fileName += "_clients.txt";
    FILE* file = openTextFile(_fileName.c_str());
    if (!file) {
        QEV_LOG(LogStream::EVENT, sourceFile) << "No clients are currently registered with the "
                                              << LogText(name) << "." << std::endl;
        return 0;
    }
    QEV_LOG(LogStream::EVENT, sourceFile) << "Reconnecting to registered clients." << std::endl;
    // A stored client is kept only if the restart notice reaches it (send returns 0). Unreachable
    // ones are dropped, and the save below rewrites the file without them.
    CommsMessage* notice = CommsMessage::newRestartMsg();
    const bool read = readWordLines(
        file, _fileName, CLIENT_LINE_MAX, CLIENT_WORD_MAX,
        [&](int lineNumber, const std::vector<TextString>& words) {
            // Returning true moves on to the next line; only the callback's false would stop
            // reading.
            if (words.size() != 2) {
                logSkippedLine(_fileName, lineNumber, "not a target and a pattern");
                return true;
            }
            const IPC_Target target(words[0]);
            if (notice->send(target) == 0)
                _entries.append(new CommsRoutingEntry(target, words[1]));
            return true;
        });
    delete notice;
    std::fclose(file);
    if (!read) {
        // The file keeps the clients that were not read.
        QEV_LOG(LogStream::PROBLEM, sourceFile) << "Can't read " << LogText(_fileName) << ": "
                                                << std::strerror(errno) << std::endl;
        return 1;
    }
    // This rewrites the file so it holds only the clients that answered.
    save();
    return 1;
}
