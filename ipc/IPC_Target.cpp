/*
 * Names a peer process for socket messaging as one of three kinds: the null target, a named target
 * whose host and port come from the configuration, or an explicit IPv4 address with port and
 * process id. A target is built from host/port/pid text, from a configured name, or from an
 * address. address() gives back the name or the host/port/pid text. Named targets are read from
 * SocketConnection.namedTargets into a process-wide table on the first name look-up. serialize,
 * length and quantize share one field sequence, and ==, < and hashKey let targets key sorted and
 * hashed tables.
 */
#include "IPC_Target.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "Config.h"
#include "Dict.h"
#include "LogStream.h"
#include "LogText.h"
#include "SeqOf.h"
#include "serializeQuantize.h"

namespace {

const char* const sourceFile = "IPC_Target";

// Name -> named target; filled on the first look-up of a name, never
// emptied.
Dict<TextString, IPC_Target>& namedTargetTable()
{
    // A function-local static, so the table is built on first use, whatever the order in which
    // other static objects are initialised.
    static Dict<TextString, IPC_Target> table;
    return table;
}

void logInvalidHost(const TextString& host, bool makingNull)
{
    QEV_LOG(LogStream::PROBLEM, sourceFile)
        << "Can't create an IPC target with invalid host: " << LogText(host) << "\n"
        << "Check the host entry in /etc/hosts." << (makingNull ? "\nMaking a null target instead." : "")
        << std::endl;
}

// A port text read as strtol reads it in base 0, cut to 16 bits.
unsigned short portNumber(const char* text)
{
    // Examples: "8080" gives 8080, "0x1F90" gives 8080, "010" gives 8 as octal, and 70000 wraps to
    // 4464 once cut to 16 bits. Text with no digits gives 0.
    return static_cast<unsigned short>(std::strtol(text, nullptr, 0));
}

}  // namespace

void IPC_Target::readNamedTargets(Dict<TextString, IPC_Target>& table)
{
    // The configured list is flat, three texts per target: name, host, port.
    SeqOf<TextString> texts;
    Config* config = Config::instance();
    if (!config || !config->getValue("SocketConnection.namedTargets", texts)) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "Can't get SocketConnection.namedTargets from qev.config\n"
            << "There will be no named targets." << std::endl;
        // An entry, so that the configuration is not asked again.
        table.insert(TextString(), IPC_Target());
        return;
    }
    const SeqOf<TextString>& list = texts;
    // Example: seven texts hold two whole triples; the loop below stops after i = 3, and the
    // seventh text is dropped.
    if (list.length() % 3 != 0) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "Warning: no host and/or port specified for last\n"
            << " named target in qev.config; it will be ignored" << std::endl;
    }
    // i + 2 < length keeps every index of a triple inside the list. A list that yields no valid
    // entry leaves the table empty, so lookUpName reads the configuration again on its next call.
    for (int i = 0; i + 2 < list.length(); i += 3) {
        const IpAddress host(list[i + 1]);
        // A bad host skips only its own triple; the triples after it are still read.
        if (!host.isValid()) {
            logInvalidHost(list[i + 1], false);
            continue;
        }
        IPC_Target target(host, portNumber(list[i + 2].c_str()));
        // A NAMED target keeps its resolved address and port, but ==, < and hashKey compare it by
        // name alone.
        target._kind = NAMED;
        target._name = list[i];
        table.insert(list[i], target);
    }
}

// Every target starts as NULL_TARGET with a zeroed AF_INET address, so the other constructors only
// overwrite what they set.
IPC_Target::IPC_Target() : _kind(NULL_TARGET), _pid(0)
{
    clearAddress();
}

IPC_Target::IPC_Target(const TextString& text, bool logMissing) : IPC_Target()
{
    // The text NULL stands for the null target, which the delegated constructor has already made.
    if (text == TextString("NULL"))
        return;
    const char* s = text.c_str();
    const char* first = std::strchr(s, '/');
    const char* second = first ? std::strchr(first + 1, '/') : nullptr;
    // Example: "alpha/5000/1234" splits into host alpha, port text 5000 and pid text 1234. Text
    // with fewer than two slashes, such as "alpha/5000", is taken as a configured name.
    if (second) {
        const std::string port(first + 1, second);
        setFromParts(TextString(s, static_cast<int>(first - s)), port.c_str(), second + 1);
        return;
    }
    // On a missing name, *this stays the null target.
    if (!lookUpName(text, *this) && logMissing) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "Can't name IPC_Target: " << LogText(text) << "\n"
            << "Not a known named target defined in qev.config" << std::endl;
    }
}

IPC_Target::IPC_Target(const IpAddress& host, unsigned short port, int pid)
    : _kind(ADDRESS), _pid(pid)
{
    clearAddress();
    // networkWord is stored into s_addr as it is, and the port is converted to network order, so
    // both fields stay in network order, as hostAddress and port() expect.
    _socketAddress.sin_addr.s_addr = host.networkWord();
    _socketAddress.sin_port = htons(port);
}

void IPC_Target::setFromParts(const TextString& host, const char* port, const char* pid)
{
    // An invalid host leaves *this the null target it already is, and the port and pid texts are
    // then ignored.
    const IpAddress address(host);
    if (!address.isValid()) {
        logInvalidHost(host, true);
        return;
    }
    *this = IPC_Target(address, portNumber(port), static_cast<int>(std::strtol(pid, nullptr, 0)));
}

bool IPC_Target::lookUpName(const TextString& name, IPC_Target& target)
{
    Dict<TextString, IPC_Target>& table = namedTargetTable();
    // An empty table means it has not been read yet. A failed configuration read inserts one
    // entry, so that case is not read again.
    if (table.count() == 0)
        readNamedTargets(table);
    return table.find(name, nullptr, &target);
}

IpAddress IPC_Target::hostAddress() const
{
    return IpAddress::fromNetworkWord(_socketAddress.sin_addr.s_addr);
}

unsigned short IPC_Target::port() const
{
    return ntohs(_socketAddress.sin_port);
}

void IPC_Target::clearAddress()
{
    // Zeroing also clears sin_zero, so no bytes remain from an earlier address.
    std::memset(&_socketAddress, 0, sizeof _socketAddress);
    _socketAddress.sin_family = AF_INET;
}

TextString IPC_Target::address() const
{
    switch (_kind) {
    case NULL_TARGET:
        return TextString("unknown IPC address");
    case NAMED:
        return _name;
    default: {
        // 32 bytes cover the longest output: a slash, five port digits, a slash and an int of up
        // to eleven characters.
        char numbers[32];
        // Example: port 5000 and pid 1234 give /5000/1234, appended to the host name in the form
        // the text constructor splits.
        std::snprintf(numbers, sizeof numbers, "/%d/%d", int(port()), _pid);
        return hostAddress().hostName() + TextString(numbers);
    }
    }
}

char* IPC_Target::serialize(char* position) const
{
    // Fields go out in a fixed order that quantize reads back: kind, family, host in host byte
    // order, port, pid, name.
    const unsigned short family = _socketAddress.sin_family;
    const unsigned int host = ntohl(_socketAddress.sin_addr.s_addr);
    return xdrSerializeAll(position, _kind, family, host, port(), _pid, _name);
}

int IPC_Target::length() const
{
    const unsigned short family = _socketAddress.sin_family;
    const unsigned int host = ntohl(_socketAddress.sin_addr.s_addr);
    // Mirrors serialize field by field, so the length matches the bytes serialize writes.
    return xdrLengthAll(_kind, family, host, port(), _pid, _name);
}

char* IPC_Target::quantize(char* position, const char* end)
{
    // Fields are decoded into locals first, so *this keeps its old value when the buffer is too
    // short or the kind is refused.
    int kind = 0, port = 0, pid = 0;
    unsigned short family = 0;
    long host = 0;
    TextString name;
    char* next = xdrQuantizeAll(position, end, kind, family, host, port, pid, name);
    if (!next)
        return nullptr;
    // A target of another kind equals nothing, not even itself: as a
    // message's sender it could never be found again in a table of peers.
    if (kind != NULL_TARGET && kind != NAMED && kind != ADDRESS) {
        QEV_LOG(LogStream::BUG, sourceFile)
            << "IPC_Target quantize fail: bad type " << kind << std::endl;
        return nullptr;
    }
    _kind = kind;
    // clearAddress zeroes the whole structure before each decoded field is written over it.
    clearAddress();
    _socketAddress.sin_family = family;
    // The host was sent in host order; htonl restores network order from the low 32 bits of the
    // long that was read.
    _socketAddress.sin_addr.s_addr = htonl(static_cast<uint32_t>(host));
    _socketAddress.sin_port = htons(static_cast<unsigned short>(port));
    _pid = pid;
    _name = name;
    return next;
}

bool IPC_Target::operator==(const IPC_Target& o) const
{
    if (_kind != o._kind)
        return false;
    // NAMED targets compare by name text only, and ADDRESS targets by host, family and port. The
    // pid is never compared, so two processes on one host and port count as the same target.
    switch (_kind) {
    case NULL_TARGET:
        return true;
    case NAMED:
        return this == &o || std::strcmp(_name.c_str(), o._name.c_str()) == 0;
    case ADDRESS:
        return _socketAddress.sin_addr.s_addr == o._socketAddress.sin_addr.s_addr &&
               _socketAddress.sin_family == o._socketAddress.sin_family &&
               _socketAddress.sin_port == o._socketAddress.sin_port;
    default:
        QEV_LOG(LogStream::BUG, sourceFile) << "IPC_Target::operator== failed.  Bad type."
                                            << std::endl;
        return false;
    }
}

bool IPC_Target::operator<(const IPC_Target& o) const
{
    // Targets of different kinds order by their kind's value; within a kind, the order follows
    // below.
    if (_kind != o._kind)
        return _kind < o._kind;
    switch (_kind) {
    case NAMED:
        return std::strcmp(_name.c_str(), o._name.c_str()) < 0;
    case ADDRESS: {
        const uint32_t a = ntohl(_socketAddress.sin_addr.s_addr);
        const uint32_t b = ntohl(o._socketAddress.sin_addr.s_addr);
        // Ties in host are broken by port; pid takes no part.
        return a != b ? a < b : port() < o.port();
    }
    default:
        // Null targets, and any other kind, are never less than one another.
        return false;
    }
}

unsigned hashKey(const IPC_Target& target)
{
    switch (target.kind()) {
    case IPC_Target::NULL_TARGET:
        return 47;
    case IPC_Target::NAMED:
        // Hashed by name alone, matching operator== for named targets.
        return hashKey(target.name());
    case IPC_Target::ADDRESS:
        // XOR of the raw network-order port and host words. Targets equal under operator== share
        // both, so they hash alike.
        return static_cast<uint32_t>(target.socketAddress().sin_port) ^
               static_cast<uint32_t>(target.socketAddress().sin_addr.s_addr);
    default:
        return 0;
    }
}

std::ostream& operator<<(std::ostream& out, const IPC_Target& target)
{
    // Names and host names come from other processes and the configuration.
    return out << LogText(target.address());
}
