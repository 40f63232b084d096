#include "PassJournal.h"

#include "DiskCommit.h"
#include "SafeDirectory.h"
#include "dataFileCalls.h"
#include "hashKey.h"
#include "makeScratchFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const char* const JOURNAL_NAME = "passJournal";

std::string failure(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// A failure to open the store's directory or a file in it, its errno left
// for the caller (a want of descriptors or memory holds the store).
std::string failure(const std::string& what, const std::string& path,
                    const SafeDirectory::Failure& reason)
{
    std::string text = what + " " + path + ": " + SafeDirectory::reasonText(reason);
    errno = reason.error;
    return text;
}

// Whether calls from call on, placing records from record on in the file of
// fileTime, go on where run ends.
template <typename Run>
bool continues(const Run& run, long long call, int fileTime, long long record)
{
    return static_cast<long long>(run.call) + run.count == call && run.fileTime == fileTime &&
           static_cast<long long>(run.record) + run.count == record;
}

// The numbers of a note line after its letter: each one blank and a decimal
// number (a leading "-" where negative is allowed), up to the line's end.
bool readNumbers(const char* p, const char* end, long long* values, int count, int signedAt)
{
    for (int i = 0; i < count; ++i) {
        if (p == end || *p != ' ')
            return false;
        ++p;
        bool negative = false;
        if (i == signedAt && p != end && *p == '-') {
            negative = true;
            ++p;
        }
        const char* digits = p;
        long long v = 0;
        while (p != end && *p >= '0' && *p <= '9' && p - digits < 12)
            v = v * 10 + (*p++ - '0');
        if (p == digits || (p != end && *p >= '0' && *p <= '9'))
            return false;
        values[i] = negative ? -v : v;
    }
    return p == end;
}

// Whether the bytes of the file from offset on are zeros up to the end of
// their 512-byte sector (the whole sector when offset begins one) or of the
// file: a sector that never reached the disk, not a byte written so.
bool zerosToSector(int fd, long long offset, long long size)
{
    const long long end = std::min(size, (offset / 512 + 1) * 512);
    char bytes[512];
    const ssize_t n = pread(fd, bytes, static_cast<size_t>(end - offset), offset);
    if (n != end - offset)
        return false;
    for (ssize_t i = 0; i < n; ++i)
        if (bytes[i] != '\0')
            return false;
    return true;
}

// The file of a "W" line after its file time: " <device> <inode>", then
// " <birth> <generation>" (each "-" where not told) and then "
// <committed>", each a decimal number of at most 20 digits that fits 64
// bits, up to the line's end.  committed: -1 when the line gives none.
bool readMarkedFile(const char* p, const char* end, PassJournal::FileId& file, int& committed)
{
    unsigned long long values[5] = {0, 0, 0, 0, 0};
    bool told[5] = {true, true, false, false, false};
    int count = 0;
    for (; p != end && count < 5; ++count) {
        if (*p != ' ')
            return false;
        const char* digits = ++p;
        if ((count == 2 || count == 3) && p != end && *p == '-') {
            ++p;
            continue;
        }
        told[count] = true;
        unsigned long long& v = values[count];
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            if (v > (ULLONG_MAX - digit) / 10)
                return false;
            v = v * 10 + digit;
        }
        if (p == digits)
            return false;
    }
    // A birth time of 0 is none; a generation has 32 bits.
    if (p != end || count == 1 || count == 3 || values[1] == 0 || (told[2] && values[2] == 0) ||
        values[3] > 0xffffffffULL || values[4] > static_cast<unsigned long long>(INT_MAX))
        return false;
    file = PassJournal::FileId(values[0], values[1], told[2] ? values[2] : 0,
                               told[3] ? values[3] + 1 : 0);
    committed = told[4] ? static_cast<int>(values[4]) : -1;
    return true;
}

// The "W" line of a data file: with its device and inode when known, its
// birth time and generation when the file system tells one of them (or a
// count follows), and its committed count when the mark gives one.
std::string markLine(int fileTime, const PassJournal::FileId& file, int committed = -1)
{
    std::string line = "W " + std::to_string(fileTime);
    if (file.inode == 0)
        return line + "\n";
    line += " " + std::to_string(file.device) + " " + std::to_string(file.inode);
    if (file.birth != 0 || file.generation != 0 || committed >= 0)
        line += " " + (file.birth != 0 ? std::to_string(file.birth) : std::string("-")) + " " +
                (file.generation != 0 ? std::to_string(file.generation - 1) : std::string("-"));
    if (committed >= 0)
        line += " " + std::to_string(committed);
    return line + "\n";
}

// The check that ends each line of a journal this release writes (" #"
// and eight hex digits): a hash of the line's text and of the check of the
// line before it (none before the first), so that a line changed, lost,
// added or moved reads as damage, not as another note.
const size_t CHECK_LENGTH = 10;

uint32_t lineCheck(uint32_t previous, const char* text, size_t length)
{
    // The previous check's bytes, lowest first, whatever the machine's order.
    const unsigned char chained[4] = {
        static_cast<unsigned char>(previous), static_cast<unsigned char>(previous >> 8),
        static_cast<unsigned char>(previous >> 16), static_cast<unsigned char>(previous >> 24)};
    const uint64_t hash = fnv1a(fnv1a(FNV1A_START, chained, 4), text, length);
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Whether a line ends in a check: " #" and eight lowercase hex digits.
bool endsInCheck(const char* line, size_t length, uint32_t& check)
{
    if (length < CHECK_LENGTH || line[length - CHECK_LENGTH] != ' ' ||
        line[length - CHECK_LENGTH + 1] != '#')
        return false;
    check = 0;
    for (const char* p = line + length - 8; p != line + length; ++p) {
        const int digit = *p >= '0' && *p <= '9'   ? *p - '0'
                          : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                                                   : -1;
        if (digit < 0)
            return false;
        check = check << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

// The lines of text (each ending in a newline), each with its check after
// the check chain (the check of the line before them), which becomes the
// check of their last line.
std::string withChecks(const std::string& text, uint32_t& chain)
{
    std::string checked;
    checked.reserve(text.size() + text.size() / 2);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        chain = lineCheck(chain, text.data() + at, end - at);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%08x\n", chain);
        checked.append(text, at, end - at).append(suffix);
        at = end + 1;
    }
    return checked;
}

} // namespace

bool PassJournal::sameFile(const FileId& a, const FileId& b)
{
    const auto same = [](unsigned long long x, unsigned long long y) {
        return x == 0 || y == 0 || x == y;
    };
    return a.inode == b.inode && same(a.birth, b.birth) && same(a.generation, b.generation);
}

const PassJournal::Mark* PassJournal::marks(const Marks& marks, int fileTime,
                                             const FileId& file)
{
    // A mark that names no file names every file of its time.
    auto found = marks.find(fileTime);
    if (found != marks.end())
        for (auto m = found->second.rbegin(); m != found->second.rend(); ++m)
            if (m->file.inode == 0 || (file.inode != 0 && sameFile(m->file, file)))
                return &*m;
    return nullptr;
}

void PassJournal::addMark(Marks& marks, int fileTime, const Mark& mark)
{
    std::vector<Mark>& of = marks[fileTime];
    of.erase(std::remove_if(of.begin(), of.end(),
                            [&mark](const Mark& m) {
                                return m.file.inode == mark.file.inode &&
                                       m.file.birth == mark.file.birth &&
                                       m.file.generation == mark.file.generation;
                            }),
             of.end());
    of.push_back(mark);
}

std::string PassJournal::takeBackLines(int fileTime) const
{
    std::string lines;
    auto found = _takeBack.find(fileTime);
    if (found != _takeBack.end())
        for (const Mark& m : found->second)
            lines += markLine(fileTime, m.file, m.committed);
    return lines;
}

PassJournal::FileId PassJournal::fileId(const std::string& path)
{
    // Only a regular file is opened, for its generation, and never through
    // a link laid at its name.
    struct statx st;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
              &st) != 0)
        return FileId();
    const FileId id = fileId(st);
    const int fd = S_ISREG(st.stx_mode) ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK |
                                                                 O_NOCTTY | O_CLOEXEC)
                                        : -1;
    if (fd < 0)
        return id;
    const FileId opened = fileId(fd);
    close(fd);
    return opened.inode == id.inode && opened.device == id.device ? opened : id;
}

PassJournal::FileId PassJournal::fileId(const struct statx& st)
{
    FileId id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
    if ((st.stx_mask & STATX_BTIME) && st.stx_btime.tv_sec > 0)
        id.birth = static_cast<unsigned long long>(st.stx_btime.tv_sec) * 1000000000ULL +
                   st.stx_btime.tv_nsec;
    return id;
}

PassJournal::FileId PassJournal::fileId(int fd)
{
    struct statx st;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return FileId();
    FileId id = fileId(st);
    // The generation a file system gives a file when it is made (ext4, xfs,
    // btrfs); others do not tell it.
    unsigned int generation = 0;
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
        id.generation = static_cast<unsigned long long>(generation) + 1;
    return id;
}

PassJournal::PassJournal(const std::string& directory, bool notesPasses)
    : _directory(directory), _path(directory + "/" + JOURNAL_NAME), _notesPasses(notesPasses)
{
}

PassJournal::~PassJournal()
{
    DiskCommit::forget(this);
    if (_fd >= 0)
        close(_fd);
}

void PassJournal::clear()
{
    _passes.clear();
    _byIdentity.clear();
    _byRecord.clear();
    _runs = 0;
    _current = nullptr;
    _unknown.clear();
    _committed.clear();
    _counts.clear();
    _unsettled.clear();
    _unnamedMadeSince = false;
    _marksPlacing = false;
    _dirty.clear();
    _mayPlace.clear();
    _takeBack.clear();
    _keptApart.clear();
    _recounts.clear();
    _notesLost.clear();
    _notesShort.clear();
    _rewriteNeeded = false;
    _held.clear();
}

PassJournal::Pass& PassJournal::pass(const std::string& identity)
{
    // A pass begun again becomes the most recent one, not ended.
    auto found = _byIdentity.find(identity);
    if (found == _byIdentity.end()) {
        _passes.push_back(Pass{identity, false, {}});
        _byIdentity.emplace(identity, std::prev(_passes.end()));
    } else {
        _passes.splice(_passes.end(), _passes, found->second);
    }
    _passes.back().complete = false;
    return _passes.back();
}

void PassJournal::addRun(Pass& pass, const Run& run)
{
    pass.runs[run.call] = run;
    _byRecord[run.fileTime][run.record] = Owner{&pass, run.call};
    ++_runs;
}

std::map<int, PassJournal::Run>::iterator PassJournal::removeRun(Pass& pass,
                                                                 std::map<int, Run>::iterator at)
{
    auto file = _byRecord.find(at->second.fileTime);
    if (file != _byRecord.end()) {
        file->second.erase(at->second.record);
        if (file->second.empty())
            _byRecord.erase(file);
    }
    --_runs;
    return pass.runs.erase(at);
}

void PassJournal::eraseCalls(Pass& pass, long long call, long long count)
{
    const long long end = call + count;
    auto at = pass.runs.upper_bound(static_cast<int>(std::min<long long>(call, INT_MAX)));
    if (at != pass.runs.begin())
        --at;
    while (at != pass.runs.end() && at->first < end) {
        const Run r = at->second;
        const long long runEnd = static_cast<long long>(r.call) + r.count;
        if (runEnd <= call) {
            ++at;
            continue;
        }
        at = removeRun(pass, at);
        // What the run keeps outside the calls.
        if (r.call < call)
            addRun(pass, Run{r.call, r.fileTime, r.record, static_cast<int>(call - r.call)});
        if (runEnd > end)
            addRun(pass, Run{static_cast<int>(end), r.fileTime,
                             static_cast<int>(r.record + (end - r.call)),
                             static_cast<int>(runEnd - end)});
    }
}

void PassJournal::release(int fileTime, long long record, long long count)
{
    auto file = _byRecord.find(fileTime);
    if (file == _byRecord.end())
        return;
    const long long end = record + count;
    // The calls to drop, found first: dropping changes the index.
    std::vector<std::pair<Pass*, std::pair<long long, long long>>> calls;
    auto at = file->second.upper_bound(static_cast<int>(std::min<long long>(record, INT_MAX)));
    if (at != file->second.begin())
        --at;
    for (; at != file->second.end() && at->first < end; ++at) {
        const Run& r = at->second.pass->runs.at(at->second.call);
        const long long from = std::max<long long>(record, r.record);
        const long long to = std::min<long long>(end, static_cast<long long>(r.record) + r.count);
        if (from < to)
            calls.push_back({at->second.pass, {r.call + (from - r.record), to - from}});
    }
    for (const auto& c : calls)
        eraseCalls(*c.first, c.second.first, c.second.second);
}

const PassJournal::Pass* PassJournal::holder(int fileTime, int record) const
{
    auto file = _byRecord.find(fileTime);
    if (file == _byRecord.end())
        return nullptr;
    auto at = file->second.upper_bound(record);
    if (at == file->second.begin())
        return nullptr;
    --at;
    const Run& r = at->second.pass->runs.at(at->second.call);
    return record - r.record < r.count ? at->second.pass : nullptr;
}

bool PassJournal::noted(int fileTime, int record) const
{
    return holder(fileTime, record) != nullptr;
}

int PassJournal::unknownRecords(int fileTime) const
{
    auto found = _unknown.find(fileTime);
    return found == _unknown.end() ? 0 : found->second;
}

void PassJournal::place(Pass& pass, int call, int fileTime, int record, int count)
{
    release(fileTime, record, count);
    eraseCalls(pass, call, count);
    Run run{call, fileTime, record, count};
    auto after = pass.runs.lower_bound(call);
    if (after != pass.runs.begin()) {
        auto before = std::prev(after);
        if (continues(before->second, call, fileTime, record)) {
            run = Run{before->second.call, fileTime, before->second.record,
                      before->second.count + count};
            after = removeRun(pass, before);
        }
    }
    if (after != pass.runs.end() &&
        continues(run, after->second.call, after->second.fileTime, after->second.record)) {
        run.count += after->second.count;
        removeRun(pass, after);
    }
    addRun(pass, run);
}

void PassJournal::erasePass(PassPlace at)
{
    while (!at->runs.empty())
        removeRun(*at, at->runs.begin());
    _byIdentity.erase(at->identity);
    _passes.erase(at);
}

void PassJournal::bound()
{
    for (auto p = _passes.begin(); p != _passes.end();) {
        auto next = std::next(p);
        if (p->runs.empty() && &*p != _current)
            erasePass(p);
        p = next;
    }
    // The newest pass (the one being written, if any) stays.  The records
    // of a pass dropped count as placed by a pass whose notes are lost, as
    // much as those of a damaged journal: its bulletin delivered again is
    // not stored twice.
    while (_passes.size() > 1 &&
           (_passes.size() > static_cast<size_t>(MAX_PASSES) || _runs > MAX_RUNS)) {
        for (const auto& entry : _passes.front().runs) {
            const Run& r = entry.second;
            int& unknown = _unknown[r.fileTime];
            unknown = std::max(unknown, r.record + r.count);
        }
        erasePass(_passes.begin());
    }
}

bool PassJournal::accounts(int fileTime) const
{
    // The notes' runs by first record, from the first record no unknown
    // one covers: each must begin where those before it reach.
    const int committed = committedRecords(fileTime);
    long long reach = unknownRecords(fileTime);
    auto file = _byRecord.find(fileTime);
    if (file != _byRecord.end())
        for (auto at = file->second.begin(); at != file->second.end() && reach < committed; ++at) {
            if (at->first > reach)
                break;
            const Run& r = at->second.pass->runs.at(at->second.call);
            reach = std::max(reach, static_cast<long long>(r.record) + r.count);
        }
    return reach >= committed;
}

void PassJournal::accountFor(int fileTime)
{
    if (!_notesPasses || accounts(fileTime))
        return;
    _unknown[fileTime] = committedRecords(fileTime);
    _notesShort.push_back(fileTime);
}

bool PassJournal::readLine(const char* line, size_t length, Pass*& current)
{
    // A line holding a NUL byte never comes here: read takes it as a torn
    // tail or damage first.
    const char* end = line + length;
    if (length == 0)
        return false;
    long long n[4] = {0, 0, 0, 1};
    switch (line[0]) {
    case 'P':
        if (length < 2 || line[1] != ' ')
            return false;
        current = &pass(std::string(line + 2, length - 2));
        _current = current;
        return true;
    case 'E':
        if (length != 1 || !current)
            return false;
        current->complete = true;
        current = _current = nullptr;
        return true;
    case 'R':
        if (!current || !(readNumbers(line + 1, end, n, 3, 1) || readNumbers(line + 1, end, n, 4, 1)))
            return false;
        if (n[0] < 0 || n[2] < 0 || n[3] < 1 || n[0] + n[3] > INT_MAX || n[2] + n[3] > INT_MAX ||
            n[1] < INT_MIN || n[1] > INT_MAX)
            return false;
        place(*current, static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]),
              static_cast<int>(n[3]));
        return true;
    case 'X':
        if (!current || !readNumbers(line + 1, end, n, 2, 0) || n[0] < INT_MIN ||
            n[0] > INT_MAX || n[1] < 0 || n[1] >= INT_MAX)
            return false;
        release(static_cast<int>(n[0]), n[1], 1);
        return true;
    case 'U':
        if (!readNumbers(line + 1, end, n, 2, 0) || n[0] < INT_MIN ||
            n[0] > INT_MAX || n[1] < 1 || n[1] > INT_MAX)
            return false;
        _unknown[static_cast<int>(n[0])] =
            std::max(unknownRecords(static_cast<int>(n[0])), static_cast<int>(n[1]));
        return true;
    case 'C':
        // Appended by a commit: between passes, or inside one that never
        // ended.
        if (!readNumbers(line + 1, end, n, 2, 0) || n[0] < INT_MIN || n[0] > INT_MAX ||
            n[1] < 0 || n[1] > INT_MAX)
            return false;
        _committed[static_cast<int>(n[0])] = static_cast<int>(n[1]);
        return true;
    case 'A':
    case 'M':
        if (length != 1)
            return false;
        _unnamedMadeSince = line[0] == 'A';
        return true;
    case 'W':
        // A journal that marks the files its store may place uncommitted
        // records in, beginning with "W".  "W <fileTime>", or "W <fileTime>
        // <device> <inode>" naming the file, then its birth and generation,
        // then the committed count of records the store has not taken back;
        // a file's last mark holds.
        _marksPlacing = true;
        if (length == 1)
            return true;
        {
            const char* time = line + 1;
            const char* idAt = length > 2 ? static_cast<const char*>(
                                                std::memchr(time + 1, ' ', end - time - 1))
                                          : nullptr;
            Mark mark{FileId(), -1};
            if (!readNumbers(time, idAt ? idAt : end, n, 1, 0) || n[0] < INT_MIN ||
                n[0] > INT_MAX || (idAt && !readMarkedFile(idAt, end, mark.file, mark.committed)))
                return false;
            addMark(_dirty, static_cast<int>(n[0]), mark);
        }
        return true;
    case 'N':
    case 'D':
        // A file made anew, or gone: no earlier line names its time.
        if (!readNumbers(line + 1, end, n, 1, 0) || n[0] < INT_MIN || n[0] > INT_MAX)
            return false;
        release(static_cast<int>(n[0]), 0, INT_MAX);
        _unknown.erase(static_cast<int>(n[0]));
        _dirty.erase(static_cast<int>(n[0]));
        if (line[0] == 'N')
            _committed[static_cast<int>(n[0])] = 0;
        else
            _committed.erase(static_cast<int>(n[0]));
        return true;
    default:
        return false;
    }
}

PassJournal::OpenResult PassJournal::read(std::string& message)
{
    const SafeDirectory dir(_directory);
    if (!dir.ok()) {
        message = "Could not read " + _path + ": " + dir.failureText();
        return FAILED;
    }
    // Never through a link, nor a FIFO that would hold the process: what is
    // not a regular file of the store's own is damaged.
    SafeDirectory::Failure refused;
    const int fd = SafeDirectory::openFileAt(dir.fd(), JOURNAL_NAME, O_RDONLY | O_NONBLOCK, 0,
                                             SafeDirectory::REGULAR_FILE, &refused);
    if (fd < 0) {
        if (refused.refusal == SafeDirectory::SYSTEM && refused.error == ENOENT)
            return OPENED;
        if (refused.refusal != SafeDirectory::SYSTEM || refused.error == ELOOP) {
            message = SafeDirectory::reasonText(refused);
            return SET_ASIDE;
        }
        message = failure("Could not read", _path, refused);
        return FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        message = failure("Could not read", _path);
        close(fd);
        return FAILED;
    }
    if (st.st_size > MAX_FILE_BYTES) {
        close(fd);
        message = "it holds " + std::to_string(static_cast<long long>(st.st_size)) +
                  " bytes, more than the " + std::to_string(MAX_FILE_BYTES) + " a journal may hold";
        return SET_ASIDE;
    }
    // Whole lines are read as they come; a torn last line (a writer killed
    // in its write) is left out.  The bounds are kept as the lines are read
    // (at most twice what they allow, the newest pass whole), as the writer
    // kept them, so that the notes held stay in proportion to the bounds.
    std::vector<char> buffer(65536);
    std::string partial;
    Pass* current = nullptr;
    long long total = 0, lineNumber = 0;
    // The bytes of the whole lines read; a line holding a NUL byte where
    // zeros run to the end of a sector (or of the file) is where a power
    // loss tore the tail off (its size written, its data not).
    long long whole = 0;
    bool torn = false;
    long long runLimit = 2LL * MAX_RUNS;
    bool checked = false;
    uint32_t chain = 0;
    OpenResult result = OPENED;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message = failure("Could not read", _path);
            result = FAILED;
            break;
        }
        if (n == 0)
            break;
        total += n;
        if (total > MAX_FILE_BYTES) {
            message = "it holds more than the " + std::to_string(MAX_FILE_BYTES) +
                      " bytes a journal may hold";
            result = SET_ASIDE;
            break;
        }
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end && result == OPENED && !torn) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!newline) {
                partial.append(p, end);
                break;
            }
            if (!partial.empty())
                partial.append(p, newline);
            const char* line = partial.empty() ? p : partial.data();
            const size_t length = partial.empty() ? static_cast<size_t>(newline - p) : partial.size();
            p = newline + 1;
            if (const void* nul = std::memchr(line, '\0', length)) {
                torn = zerosToSector(fd, whole + (static_cast<const char*>(nul) - line),
                                     static_cast<long long>(st.st_size));
                if (!torn) {
                    message = "line " + std::to_string(lineNumber + 1) + " is not a note of the journal";
                    result = SET_ASIDE;
                }
                break;
            }
            ++lineNumber;
            // A journal whose first line ends in a check is this release's:
            // every line carries its check, and one that does not hold is
            // damage.
            uint32_t check = 0;
            if (lineNumber == 1)
                checked = endsInCheck(line, length, check);
            bool good = !checked || (endsInCheck(line, length, check) &&
                                     check == lineCheck(chain, line, length - CHECK_LENGTH));
            if (checked && good)
                chain = check;
            good = good && readLine(line, checked ? length - CHECK_LENGTH : length, current);
            whole += static_cast<long long>(length) + 1;
            partial.clear();
            if (!good) {
                message = "line " + std::to_string(lineNumber) + " is not a note of the journal";
                result = SET_ASIDE;
            } else if (_passes.size() > 2u * MAX_PASSES || _runs > runLimit) {
                bound();
                runLimit = std::max(2LL * MAX_RUNS, 2 * _runs);
            }
        }
        if (result != OPENED || torn)
            break;
    }
    close(fd);
    _current = nullptr;
    if (result == OPENED && (torn || !partial.empty()))
        message = "The pass journal " + _path + " ends in " +
                  std::to_string(static_cast<long long>(st.st_size) - whole) +
                  " bytes after its " + std::to_string(lineNumber) +
                  " whole lines that are no whole line (a write cut short by a stop or a power "
                  "loss); it is cut back to its whole lines";
    return result;
}

PassJournal::OpenResult PassJournal::open(const std::map<int, int>& records, std::string& message,
                                          const std::set<int>& unreadable,
                                          const std::map<int, FileId>& files)
{
    clear();
    const OpenResult result = read(message);
    if (result == FAILED) {
        clear();
        return FAILED;
    }
    if (result == SET_ASIDE) {
        clear();
        std::string used;
        const int error = keepDamaged(_path, used);
        if (error != 0) {
            message = "The pass journal " + _path + " is damaged (" + message +
                      ") and could not be kept aside: " + std::strerror(error);
            return FAILED;
        }
        message = "The pass journal " + _path + " is damaged (" + message + "); kept as " + used +
                  ", its notes unused: a bulletin delivered again adds none of the records "
                  "its data files hold already";
        // Every record held now may be of a bulletin whose notes were lost.
        for (const auto& file : records)
            if (file.second > 0)
                _unknown[file.first] = file.second;
        for (int fileTime : unreadable)
            if (!records.count(fileTime))
                _unknown[fileTime] = INT_MAX;
    } else if (_notesPasses) {
        // A file that holds records and that no line names (the journal
        // missing, emptied or cut short, or the file restored or copied in
        // while the store was stopped): the notes of its records are lost,
        // as with a damaged journal.  So are those of every such file when
        // no note names a record of any (the journal cut after its counts,
        // before its notes): the newest pass's notes are always kept.
        bool noted = false;
        for (const auto& file : records)
            noted = noted || (file.second > 0 && _byRecord.count(file.first));
        const auto named = [this, noted](int fileTime) {
            return _unknown.count(fileTime) ||
                   (noted && (_committed.count(fileTime) || _byRecord.count(fileTime) ||
                              _dirty.count(fileTime)));
        };
        for (const auto& file : records) {
            if (file.second > 0 && !named(file.first)) {
                _unknown[file.first] = file.second;
                _notesLost.push_back(file.first);
            }
        }
        for (int fileTime : unreadable)
            if (!records.count(fileTime) && !named(fileTime))
                _unknown[fileTime] = INT_MAX;
    }
    // A journal that marks no file (an older release's, or one at rest):
    // a file is dirty when a pass that did not end noted a record of it.
    if (!_marksPlacing)
        for (const Pass& p : _passes)
            if (!p.complete)
                for (const auto& entry : p.runs)
                    addMark(_dirty, entry.second.fileTime, Mark{FileId(), -1});
    // A noted record its file does not hold was never committed, or its
    // file was removed since.  A file that could not be read keeps them.
    const auto held = [&records, &unreadable](int fileTime) {
        auto found = records.find(fileTime);
        return found != records.end()       ? found->second
               : unreadable.count(fileTime) ? INT_MAX
                                            : -1;
    };
    std::vector<std::pair<Pass*, Run>> kept;
    for (Pass& p : _passes) {
        for (const auto& entry : p.runs) {
            Run r = entry.second;
            const int count = held(r.fileTime);
            if (count <= r.record)
                continue;
            r.count = std::min(r.count, count - r.record);
            kept.push_back({&p, r});
        }
    }
    _byRecord.clear();
    _runs = 0;
    for (Pass& p : _passes)
        p.runs.clear();
    for (const auto& k : kept)
        addRun(*k.first, k.second);
    for (auto u = _unknown.begin(); u != _unknown.end();) {
        const int count = held(u->first);
        if (count <= 0) {
            u = _unknown.erase(u);
        } else {
            u->second = std::min(u->second, count);
            ++u;
        }
    }
    bound();
    // What the commits counted of each file held: a file no line names is
    // not the store's own (restored, copied in) or was made before the
    // journal counted records (all of them committed), or, in an older
    // writer's journal that names every file ("A"), made since its last
    // lines (none committed).  That count holds only for a file an
    // unfinished placement touched (dirty); every other file holds only
    // committed records, as many as its header counts.  A file that could
    // not be read keeps its count as the journal holds it ("all of them" as
    // the largest count) until the store reads it.
    std::map<int, int> committed;
    for (const auto& file : records) {
        auto c = _committed.find(file.first);
        const bool named = c != _committed.end();
        auto id = files.find(file.first);
        committed[file.first] = committedOnOpen(
            file.first, file.second,
            named ? c->second : _unnamedMadeSince ? 0 : file.second,
            named || _unnamedMadeSince, id != files.end() ? id->second : FileId());
    }
    for (int fileTime : unreadable) {
        if (records.count(fileTime))
            continue;
        auto c = _committed.find(fileTime);
        committed[fileTime] = c != _committed.end() ? c->second : _unnamedMadeSince ? 0 : INT_MAX;
        _counts[fileTime] = committed[fileTime];
        _unsettled.insert(fileTime);
    }
    _committed.swap(committed);
    // Notes that fall short of a file's committed records (a journal cut
    // between notes, a number in a note changed, notes of two passes
    // swapped) may have lost those of a bulletin the file holds: however
    // well formed the journal reads, its records count as unknown.
    for (const auto& file : records) {
        settleFile(file.first, file.second, _committed[file.first]);
        accountFor(file.first);
    }
    // Every file read holds its committed records only now.  The journal
    // written anew marks those it could not read that were dirty: they wait
    // for settle to tell whether they are.
    Marks waiting;
    for (int fileTime : _unsettled) {
        auto marked = _dirty.find(fileTime);
        if (marked != _dirty.end()) {
            for (const Mark& m : marked->second)
                addMark(m.committed >= 0 ? _takeBack : _mayPlace, fileTime, m);
            waiting[fileTime] = marked->second;
        }
    }
    _dirty.swap(waiting);
    // From here on the journal names every data file the store holds.  The
    // journal read counts them as the new one does until a file is made,
    // taken in or committed, whose line syncs the new one's name with it.
    std::string error;
    if (!rewrite(error)) {
        message = result == SET_ASIDE ? message + "; " + error : error;
        return FAILED;
    }
    _unnamedMadeSince = false;
    return result;
}

void PassJournal::settleFile(int fileTime, int records, int committed)
{
    // A file keeps its committed records only: the records after them are
    // taken back by the store, and their notes dropped, so that a pass over
    // their bulletin places them again past the file's count, where no
    // reader finds them until they are whole, never over a record a reader
    // may be reading.
    const int n = std::min(committed, records);
    _committed[fileTime] = n;
    _counts[fileTime] = n;
    release(fileTime, n, static_cast<long long>(INT_MAX) - n);
}

bool PassJournal::settle(int fileTime, int records, const FileId& file)
{
    if (!_unsettled.erase(fileTime))
        return false;
    // Notes of records the file does not hold name records never placed.
    release(fileTime, records, static_cast<long long>(INT_MAX) - records);
    auto u = _unknown.find(fileTime);
    if (u != _unknown.end()) {
        if (records <= 0)
            _unknown.erase(u);
        else
            u->second = std::min(u->second, records);
    }
    const int counted = committedRecords(fileTime);
    settleFile(fileTime, records,
               committedOnOpen(fileTime, records, counted, counted != INT_MAX, file));
    accountFor(fileTime);
    _dirty.erase(fileTime);
    return true;
}

int PassJournal::committedOnOpen(int fileTime, int records, int counted, bool named,
                                 const FileId& file)
{
    // A file that cannot be told is taken for the one marked last.  What
    // it holds past the count the mark gives is the store's to take back,
    // and it stays marked until it is.
    auto dirty = _dirty.find(fileTime);
    const Mark* mark = dirty == _dirty.end() ? nullptr
                       : file.inode == 0     ? &dirty->second.back()
                                             : marks(_dirty, fileTime, file);
    if (mark) {
        const int n = mark->committed >= 0 ? mark->committed : counted;
        if (n < records)
            addMark(_takeBack, fileTime, Mark{file.inode != 0 ? file : mark->file, n});
        if (n < records && mark->committed >= 0)
            _keptApart.insert(fileTime);
        return n;
    }
    if (dirty != _dirty.end() && counted < records) {
        // Another file than the one an unfinished placement marked
        // (restored or copied in after a kill): the notes of records past
        // the count named the marked file's, which this one may not hold,
        // so that none is taken again in place; with notes kept its
        // records count as placed by passes whose notes are lost.
        release(fileTime, counted, static_cast<long long>(INT_MAX) - counted);
        if (_notesPasses)
            _unknown[fileTime] = std::max(unknownRecords(fileTime), records);
    }
    if (named && counted != records)
        _recounts.push_back(Recount{fileTime, counted, records});
    return records;
}

std::vector<PassJournal::Recount> PassJournal::takeRecounts()
{
    std::vector<Recount> told;
    told.swap(_recounts);
    return told;
}

std::vector<int> PassJournal::takeNotesShort()
{
    std::vector<int> told;
    told.swap(_notesShort);
    return told;
}

void PassJournal::syncFailed(int fileTime)
{
    // Until the store takes them back, the records past the count are on
    // the disk of a file whose marks may go with its time's lines.
    keepMarked(fileTime);
    reopened(fileTime, committedRecords(fileTime));
}

void PassJournal::keepMarked(int fileTime)
{
    auto marked = _mayPlace.find(fileTime);
    if (marked != _mayPlace.end())
        for (const Mark& m : marked->second)
            if (!marks(_takeBack, fileTime, m.file))
                addMark(_takeBack, fileTime, Mark{m.file, committedRecords(fileTime)});
}

bool PassJournal::takenBack(int fileTime, const FileId& file, std::string& error)
{
    auto pending = _takeBack.find(fileTime);
    const Mark* mark = marks(_takeBack, fileTime, file);
    if (!mark)
        return true;
    // A later mark of the file without a count voids the count, on the
    // disk before a commit counts another record of the file.
    const Mark placing{mark->file, -1};
    if (!append(markLine(fileTime, placing.file), error))
        return false;
    addMark(_mayPlace, fileTime, placing);
    pending->second.erase(pending->second.begin() + (mark - pending->second.data()));
    if (pending->second.empty())
        _takeBack.erase(pending);
    _keptApart.erase(fileTime);
    return true;
}

void PassJournal::reopened(int fileTime, int records)
{
    auto held = _counts.find(fileTime);
    if (held == _counts.end())
        return;
    const int n = std::max(records, committedRecords(fileTime));
    held->second = n;
}

void PassJournal::dropPast(int fileTime, int records)
{
    release(fileTime, records, static_cast<long long>(INT_MAX) - records);
    auto u = _unknown.find(fileTime);
    if (u != _unknown.end() && records <= 0)
        _unknown.erase(u);
    else if (u != _unknown.end())
        u->second = std::min(u->second, records);
    reopened(fileTime, records);
}

bool PassJournal::repair(std::string& error)
{
    if (!rewrite(error, true))
        return false;
    _rewriteNeeded = false;
    return true;
}

bool PassJournal::rewrite(std::string& error, bool syncDirectory, bool atRest)
{
    if (_fd >= 0) {
        close(_fd);
        _fd = -1;
    }
    _size = _rewritten = 0;
    // At rest only the lines an older release reads.
    std::string text = atRest ? "" : "W\n";
    for (const auto& c : _committed)
        text += "C " + std::to_string(c.first) + " " + std::to_string(c.second) + "\n";
    for (const auto& u : _unknown)
        text += "U " + std::to_string(u.first) + " " + std::to_string(u.second) + "\n";
    if (!atRest) {
        for (const auto& marked : _mayPlace)
            for (const Mark& m : marked.second)
                text += markLine(marked.first, m.file);
        for (const auto& marked : _takeBack)
            text += takeBackLines(marked.first);
    }
    for (const Pass& pass : _passes) {
        text += "P " + pass.identity + "\n";
        for (const auto& entry : pass.runs) {
            const Run& r = entry.second;
            text += "R " + std::to_string(r.call) + " " + std::to_string(r.fileTime) + " " +
                    std::to_string(r.record);
            text += r.count > 1 ? " " + std::to_string(r.count) + "\n" : "\n";
        }
        if (pass.complete || atRest)
            text += "E\n";
    }
    uint32_t chain = 0;
    text = withChecks(text, chain);
    // Written aside and renamed over the old file, so that a writer
    // stopped on the way leaves one of the two whole: a new file of the
    // process's own, never whatever lies at the scratch name.
    const std::string base = std::string(JOURNAL_NAME) + "." + std::to_string(getpid());
    std::string asideName = base;
    const SafeDirectory dir(_directory);
    std::string why;
    const int fd = dir.ok() ? makeScratchFile(dir.fd(), _directory, base, asideName, why) : -1;
    const std::string aside = _directory + "/" + asideName;
    if (fd < 0) {
        error = dir.ok() ? "Could not write " + why
                         : failure("Could not write", aside, dir.failure());
        return false;
    }
    // On the disk before its name replaces the old file's, so that a power
    // loss leaves one of the two whole.
    const bool written = writeAll(fd, text.data(), text.size()) && fdatasync(fd) == 0;
    const int saved = errno;
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        if (!written)
            errno = saved;
        error = failure("Could not write", aside);
        unlinkat(dir.fd(), asideName.c_str(), 0);
        return false;
    }
    if (renameat(dir.fd(), asideName.c_str(), dir.fd(), JOURNAL_NAME) != 0) {
        error = failure("Could not write", _path);
        unlinkat(dir.fd(), asideName.c_str(), 0);
        return false;
    }
    _size = _rewritten = static_cast<long long>(text.size());
    _chain = chain;
    // The lines held in memory are in it.
    _held.clear();
    _nameSynced = syncDirectory;
    if (syncDirectory && fsync(dir.fd()) != 0) {
        error = failure("Could not sync", _directory);
        _nameSynced = false;
        return false;
    }
    if (!syncDirectory)
        DiskCommit::note(DiskCommit::DIRECTORY, dir.fd(), _directory);
    return true;
}

bool PassJournal::openToAppend(std::string& error)
{
    if (_fd >= 0)
        return true;
    const SafeDirectory dir(_directory);
    SafeDirectory::Failure refused;
    _fd = dir.ok() ? SafeDirectory::openFileAt(dir.fd(), JOURNAL_NAME,
                                               O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0666,
                                               SafeDirectory::REGULAR_FILE, &refused)
                   : -1;
    struct stat st;
    if (_fd < 0 || fstat(_fd, &st) != 0) {
        error = _fd < 0 ? failure("Could not open", _path, dir.ok() ? refused : dir.failure())
                        : failure("Could not open", _path);
        if (_fd >= 0)
            close(_fd);
        _fd = -1;
        return false;
    }
    _size = st.st_size;
    // Its name (it may be new) reaches the disk with the next commit.
    DiskCommit::note(DiskCommit::DIRECTORY, dir.fd(), _directory);
    return true;
}

bool PassJournal::append(const std::string& line, std::string& error)
{
    if (_rewriteNeeded && !repair(error))
        return false;
    if (!openToAppend(error))
        return false;
    // Never written through another name (a hard-link snapshot or backup
    // of the store's directory): the journal is written anew at its name
    // instead, and the file every other name holds stays as it is.
    struct stat st;
    if (fstat(_fd, &st) == 0 && st.st_nlink > 1 && (!rewrite(error) || !openToAppend(error)))
        return false;
    // The lines held in memory go first, in their order.
    uint32_t chain = _chain;
    const std::string text = withChecks(_held + line, chain);
    if (!writeAll(_fd, text.data(), text.size())) {
        error = failure("Could not write", _path);
        // No torn line stays for the next one to be joined to: the file is
        // written anew when it cannot be cut back.
        if (ftruncate(_fd, _size) != 0) {
            close(_fd);
            _fd = -1;
            _rewriteNeeded = true;
        }
        return false;
    }
    _size += static_cast<long long>(text.size());
    _chain = chain;
    _held.clear();
    return true;
}

void PassJournal::hold(const std::string& line)
{
    _held += line;
    stepOnCommit();
}

void PassJournal::stepOnCommit()
{
    if (_stepGeneration != DiskCommit::generation()) {
        DiskCommit::noteStep(this, [this] { commitCounts(); });
        _stepGeneration = DiskCommit::generation();
    }
}

bool PassJournal::begin(const std::string& identity, std::string& /*error*/)
{
    std::string name = identity;
    for (char& c : name)
        if (c == '\n' || c == '\r' || c == '\0')
            c = '?';
    _current = &pass(name);
    // The passes dropped leave the file at its next rewrite.
    bound();
    hold("P " + name + "\n");
    return true;
}

bool PassJournal::earlier(int call, int& fileTime, int& record) const
{
    if (!_current)
        return false;
    const std::map<int, Run>& runs = _current->runs;
    auto at = runs.upper_bound(call);
    if (at == runs.begin())
        return false;
    --at;
    if (call - at->second.call >= at->second.count)
        return false;
    fileTime = at->second.fileTime;
    record = at->second.record + (call - at->second.call);
    return true;
}

bool PassJournal::note(int call, int fileTime, int record, std::string& /*error*/)
{
    if (!_current)
        return true;
    const Pass* held = holder(fileTime, record);
    if (held && held != _current) {
        hold("X " + std::to_string(fileTime) + " " + std::to_string(record) + "\n");
        release(fileTime, record, 1);
    }
    hold("R " + std::to_string(call) + " " + std::to_string(fileTime) + " " +
         std::to_string(record) + "\n");
    place(*_current, call, fileTime, record, 1);
    return true;
}

bool PassJournal::end(bool complete, std::string& error)
{
    if (!_current)
        return true;
    Pass& pass = *_current;
    _current = nullptr;
    if (complete) {
        pass.complete = true;
        hold("E\n");
    }
    bound();
    if (_size + static_cast<long long>(_held.size()) > 2 * _rewritten + REWRITE_SLACK)
        return rewrite(error);
    return true;
}

void PassJournal::placed(int fileTime, int records)
{
    int& held = _counts[fileTime];
    held = std::max(held, records);
    if (held > committedRecords(fileTime))
        stepOnCommit();
}

void PassJournal::commitCounts()
{
    std::map<int, int> counts;
    for (const auto& held : _counts)
        if (held.second > committedRecords(held.first))
            counts[held.first] = held.second;
    std::string lines;
    for (const auto& count : counts)
        lines += "C " + std::to_string(count.first) + " " + std::to_string(count.second) + "\n";
    // The notes held since the last commit go before the counts, in the
    // same write.
    if (lines.empty() && _held.empty())
        return;
    // A journal opened anew here has a name the commit did not sync.
    std::string error;
    if (!appendSynced(lines, error)) {
        DiskCommit::noteFailure(_path, errno != 0 ? errno : EIO);
        return;
    }
    for (const auto& count : counts)
        _committed[count.first] = count.second;
    // A journal that only counts (no pass ends to rewrite it) is written
    // anew as it grows.
    if (!_current && _size > 2 * _rewritten + REWRITE_SLACK)
        rewrite(error);
}

int PassJournal::heldRecords(int fileTime) const
{
    auto found = _counts.find(fileTime);
    return found == _counts.end() ? -1 : found->second;
}

void PassJournal::dropFile(int fileTime)
{
    release(fileTime, 0, INT_MAX);
    _unknown.erase(fileTime);
    _unsettled.erase(fileTime);
    _committed.erase(fileTime);
    _counts.erase(fileTime);
    _dirty.erase(fileTime);
    _mayPlace.erase(fileTime);
}

bool PassJournal::madeFile(int fileTime, const FileId& file, std::string& error)
{
    // A file no line names keeps every record it holds after a restart:
    // the "N" line that makes the new file the store's own (and voids the
    // lines of a removed file of the time) is on the disk, with the
    // journal's name, before any record of the file can be.
    // Its "W" line goes with it: no sync of its own.
    // The marks of files whose records the store has not taken back go
    // with it again.
    dropFile(fileTime);
    const std::string time = std::to_string(fileTime);
    if (!appendSynced("N " + time + "\n" + markLine(fileTime, file) + takeBackLines(fileTime),
                      error))
        return false;
    _committed[fileTime] = 0;
    _counts[fileTime] = 0;
    addMark(_mayPlace, fileTime, Mark{file, -1});
    return true;
}

bool PassJournal::markPlacing(int fileTime, const FileId& file, std::string& error)
{
    // On the disk before the record: a file no "W" line names keeps, at
    // the next start, every record its header counts.
    if (!appendSynced(markLine(fileTime, file), error))
        return false;
    addMark(_mayPlace, fileTime, Mark{file, -1});
    return true;
}

bool PassJournal::rest(const std::map<int, int>& records, std::string& error)
{
    if (_current)
        return false;
    for (const auto& held : _counts)
        if (held.second > committedRecords(held.first))
            return false;
    // A file the store placed records in holds its committed ones, no more
    // (none left that a take-back failed to cut).
    for (const auto& marked : _mayPlace) {
        auto file = records.find(marked.first);
        if (file == records.end() || file->second != committedRecords(marked.first))
            return false;
    }
    // Records the store has not taken back keep their marks (a journal not
    // at rest, then): a restart never counts them as committed.
    Marks placing;
    placing.swap(_mayPlace);
    if (!rewrite(error, true, _takeBack.empty())) {
        placing.swap(_mayPlace);
        return false;
    }
    for (Pass& pass : _passes)
        pass.complete = true;
    return _takeBack.empty();
}

bool PassJournal::takeIn(int fileTime, int records, const FileId& file, std::string& error)
{
    // Without the line a crash would leave the file named by none, and
    // every record the store placed in it since counted as committed.  Its
    // records may be those of bulletins noted here (a copy of the file
    // restored), placed again if their notes were dropped: no pass may
    // take them for records it never placed.  The store's own file put
    // back holds its committed records, and records it has to take back.
    const Mark* own = marks(_takeBack, fileTime, file);
    const int committed = own ? std::min(own->committed, records) : records;
    const std::string counts = std::to_string(fileTime) + " " + std::to_string(committed) + "\n";
    const bool unknown = _notesPasses && committed > 0;
    if (!appendSynced("C " + counts + (unknown ? "U " + counts : std::string()), error))
        return false;
    dropFile(fileTime);
    _committed[fileTime] = committed;
    _counts[fileTime] = committed;
    if (unknown)
        _unknown[fileTime] = committed;
    return true;
}

bool PassJournal::cutShort(int fileTime, int records, std::string& error)
{
    // A crash before the next commit takes back the records past the count
    // the line gives, their bulletins being still in the ingest directory.
    const int committed = std::min(committedRecords(fileTime), records);
    if (!appendSynced("C " + std::to_string(fileTime) + " " + std::to_string(committed) + "\n",
                      error))
        return false;
    dropPast(fileTime, records);
    _committed[fileTime] = committed;
    _counts[fileTime] = committed;
    placed(fileTime, records);
    return true;
}

bool PassJournal::forget(int fileTime, std::string& /*error*/)
{
    if (!names(fileTime))
        return true;
    // Records placed in it that no commit counted stay the store's to take
    // back, should the file come back (put back, restored).
    if (heldRecords(fileTime) > committedRecords(fileTime))
        keepMarked(fileTime);
    dropFile(fileTime);
    hold("D " + std::to_string(fileTime) + "\n" + takeBackLines(fileTime));
    return true;
}

bool PassJournal::appendSynced(const std::string& line, std::string& error)
{
    const bool opened = _fd < 0;
    return append(line, error) && syncFile(opened || !_nameSynced, error);
}

bool PassJournal::syncFile(bool directory, std::string& error)
{
    if (fdatasync(_fd) != 0) {
        error = failure("Could not sync", _path);
        _rewriteNeeded = true;
        return false;
    }
    if (!directory)
        return true;
    const SafeDirectory dir(_directory);
    if (!dir.ok()) {
        error = failure("Could not sync", _directory, dir.failure());
        return false;
    }
    if (fsync(dir.fd()) != 0) {
        error = failure("Could not sync", _directory);
        return false;
    }
    _nameSynced = true;
    return true;
}

int PassJournal::committedRecords(int fileTime) const
{
    auto found = _committed.find(fileTime);
    return found == _committed.end() ? 0 : found->second;
}

bool PassJournal::closeAppending()
{
    if (_fd < 0)
        return false;
    close(_fd);
    _fd = -1;
    return true;
}
