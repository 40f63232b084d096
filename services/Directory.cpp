/*
 * Lists one directory's entries into names, keeping those that pass the switched-on tests, and can
 * sort them and delete the older files among them. scan compiles the expression into a
 * CompiledPattern, which frees it on every return, and reads either the path or a copy of the open
 * descriptor. Sorting copies names into a vector, runs a file-local quicksort and rebuilds the
 * sequence. purgeBefore joins the directory path with each name and takes deleted names out of the
 * listing.
 */
#include "Directory.h"

#include "LogStream.h"
#include "LogText.h"
#include "isShortage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const timeFormat = "%h %d %y %T GMT";

// The n >= k test keeps name + n - k from pointing before the name; "a.log" with ".log" gives n 5
// and k 4, and the comparison starts at offset 1.
bool endsWith(const char* name, const TextString& suffix)
{
    size_t n = strlen(name);
    size_t k = static_cast<size_t>(suffix.length());
    return n >= k && strcmp(name + n - k, suffix.c_str()) == 0;
}

// Quicksort by strcmp: the pivot is the first name of the range.  The
// smaller part is sorted by recursion and the larger one in the loop, so the
// depth stays logarithmic whatever the order of the names.
void quickSort(std::vector<TextString>& v, int from, int to)
{
    while (from < to) {
        // The pivot is copied because swaps can move the name at from. i and j stop on names not
        // on their side and swap them; the loop ends with j < i. Example: c, a, b with pivot c: i
        // stops at 0 and j at 2, and the swap gives b, a, c with both at 1. Then i moves to 2 and
        // j stays, so the parts are 0..1 and 2..2.
        TextString pivot = v[from];
        int i = from;
        int j = to;
        while (i <= j) {
            while (strcmp(v[i].c_str(), pivot.c_str()) < 0)
                ++i;
            while (strcmp(v[j].c_str(), pivot.c_str()) > 0)
                --j;
            if (i <= j) {
                std::swap(v[i], v[j]);
                ++i;
                --j;
            }
        }
        if (j - from < to - i) {
            quickSort(v, from, j);
            from = i;
        } else {
            quickSort(v, i, to);
            to = j;
        }
    }
}

// The compiled expression of a scan, freed when the scan ends; never copied.
class CompiledPattern {
public:
    CompiledPattern() : _compiled(false) {}
    ~CompiledPattern()
    {
        if (_compiled)
            regfree(&_regex);
    }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // False (logged) when the flags are unknown or the pattern does not
    // compile.
    bool compile(const TextString& pattern, int patternFlags)
    {
        static const int flagsByKind[] = {0, REG_ICASE, REG_EXTENDED, REG_EXTENDED | REG_ICASE};
        if (patternFlags < 0 || patternFlags > 3) {
            QEV_LOG(LogStream::BUG, "Directory") << "Unknown flag in regexpMatch." << std::endl;
            return false;
        }
        // REG_NOSUB because matches only needs to know whether a name matches, not where.
        int status = regcomp(&_regex, pattern.c_str(), flagsByKind[patternFlags] | REG_NOSUB);
        if (status != 0) {
            char message[256];
            regerror(status, &_regex, message, sizeof message);
            QEV_LOG(LogStream::BUG, "Directory") << message << std::endl;
            return false;
        }
        // Set only after regcomp succeeds, so the destructor frees only a compiled expression.
        _compiled = true;
        return true;
    }

    // regexec is unanchored, so the expression may match anywhere in the name.
    bool matches(const char* name) const { return regexec(&_regex, name, 0, nullptr, 0) == 0; }

private:
    regex_t _regex;
    bool _compiled;
};

}  // namespace

Directory::Directory()
    : sort(false), includeDotFiles(false), usePattern(false), patternFlags(0), descriptor(-1),
      quietShortage(false)
{
}

int Directory::scan()
{
    CompiledPattern regex;
    // A bad pattern ends the scan before the directory is opened, so names keeps its old listing.
    if (usePattern && !regex.compile(pattern, patternFlags))
        return EINVAL;

    DIR* dir = nullptr;
    if (descriptor < 0) {
        dir = opendir(directory.c_str());
    } else {
        // A copy of the descriptor, which the listing closes; it shares the
        // reading position, so the listing starts from the beginning.
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        // On success fdopendir owns the copy and closedir closes it. On failure the copy is closed
        // here with errno saved, so the log and the result report the opening's error, not
        // close's.
        dir = copy >= 0 ? fdopendir(copy) : nullptr;
        if (dir) {
            rewinddir(dir);
        } else if (copy >= 0) {
            const int error = errno;
            close(copy);
            errno = error;
        }
    }
    if (!dir) {
        int error = errno;
        if (quietShortage && isShortage(error))
            return error;
        QEV_LOG(LogStream::PROBLEM, "Directory")
            << "error from opendir() for dir name: " << LogText(directory) << " - "
            << strerror(error)
            << std::endl;
        return error;
    }
    // names is cleared only once the directory is open, so every failing path above keeps the old
    // listing.
    names = SeqOf<TextString>();
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!includeDotFiles && name[0] == '.')
            continue;
        if (usePattern && !regex.matches(name))
            continue;
        if (prefix.length() > 0 && strncmp(name, prefix.c_str(), prefix.length()) != 0)
            continue;
        if (suffix.length() > 0 && !endsWith(name, suffix))
            continue;
        names.append(TextString(name));
    }
    closedir(dir);
    // An empty listing gives to as -1, which sortNames refuses.
    if (sort)
        sortNames(0, names.length() - 1);
    return 0;
}

const TextString& Directory::fileName(int i) const
{
    if (i < 0 || i >= names.length())
        return TextString::emptyString();
    const SeqOf<TextString>& listing = names;
    return listing[i];
}

void Directory::sortNames(int from, int to)
{
    // Bounds outside the listing, or fewer than two names in the range, leave names unchanged.
    if (from < 0 || to >= names.length() || from >= to)
        return;
    const SeqOf<TextString>& listing = names;
    std::vector<TextString> v(listing.elements(), listing.elements() + listing.length());
    quickSort(v, from, to);
    names = SeqOf<TextString>(v.data(), static_cast<int>(v.size()));
}

TextString Directory::pathOf(const TextString& name) const
{
    const TextString& dir = directory;
    // Joins with one slash: "/data" or "/data/" with "x" both give "/data/x"; an empty directory
    // leaves the name relative to the working directory.
    if (dir.length() > 0 && dir[dir.length() - 1] != '/')
        return dir + "/" + name;
    return dir + name;
}

bool Directory::purge(int days)
{
    QEV_LOG(LogStream::DEBUG, "Directory") << "purge(int): " << days << " days" << std::endl;
    // The product is formed in long long and clamped to plus or minus INT32_MAX seconds: 30 days
    // give 2592000, while 30000 days give 2592000000, clamped to 2147483647. Negative days put the
    // cutoff in the future.
    long long seconds = std::max(-1LL * INT32_MAX, std::min(1LL * INT32_MAX, days * 86400LL));
    return purgeBefore(AbsTime::now() - static_cast<int32_t>(seconds));
}

bool Directory::purgeBefore(const AbsTime& time)
{
    QEV_LOG(LogStream::EVENT, "Directory") << "Valid time = " << time.toString(timeFormat)
                                           << std::endl;
    // The directory must be one the process could enter, as the files are
    // addressed through it.
    struct stat dirInfo;
    int error = 0;
    // The first failing check decides the errno: stat's own, ENOTDIR for a non-directory, or
    // access's when the directory cannot be searched.
    if (stat(directory.c_str(), &dirInfo) != 0)
        error = errno;
    else if (!S_ISDIR(dirInfo.st_mode))
        error = ENOTDIR;
    else if (access(directory.c_str(), X_OK) != 0)
        error = errno;
    if (error != 0) {
        QEV_LOG(LogStream::PROBLEM, "Directory")
            << "Error in chdir to " << LogText(directory) << ": " << strerror(error) << std::endl;
        return false;
    }

    bool ok = true;
    // Walking from the end lets names.remove drop position i without shifting the positions still
    // to visit.
    for (int i = names.length() - 1; i >= 0; --i) {
        const TextString name = static_cast<const SeqOf<TextString>&>(names)[i];
        TextString path = pathOf(name);
        struct stat info;
        // A stat failure ends the purge at once; names removed so far stay removed, and lower
        // positions are left unexamined.
        if (stat(path.c_str(), &info) != 0) {
            int error = errno;
            QEV_LOG(LogStream::PROBLEM, "Directory")
                << "stat error on file " << LogText(name) << ": " << strerror(error) << std::endl;
            return false;
        }
        AbsTime modified = AbsTime::fromTimeT(info.st_mtime);
        if (modified >= time)
            continue;
        if (unlink(path.c_str()) != 0) {
            int error = errno;
            QEV_LOG(LogStream::PROBLEM, "Directory")
                << "unlink " << LogText(name) << " error: " << strerror(error) << std::endl;
            // A file that cannot be removed keeps its name in the listing and makes the result
            // false, but the purge goes on.
            ok = false;
            continue;
        }
        QEV_LOG(LogStream::EVENT, "Directory") << "Removing " << LogText(name) << std::endl;
        QEV_LOG(LogStream::DEBUG, "Directory") << "Time: " << modified.toString(timeFormat)
                                               << std::endl;
        names.remove(i, i);
    }
    return ok;
}
