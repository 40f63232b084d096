/*
 * Finds information files by trying each entry of a search path as a prefix of the name. The list
 * is built once from FILE_SERVER_DEFAULT_PATHS and three defaults, with environment references
 * expanded. It is kept, with its built flag and the last path tried, in function-local statics
 * shared by every call. The find, open and include functions all search through that list, and
 * include checks limit the nesting depth and refuse a file already open.
 */
#include "InfoFileServer.h"

#include "LogStream.h"
#include "LogText.h"
#include "openTextFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries and words are separated by runs of control bytes, blanks and bytes
// of 128 and above.
bool isSeparator(char c)
{
    // The cast keeps bytes of 128 and above from comparing as negative values.
    unsigned char u = static_cast<unsigned char>(c);
    return u <= 32 || u >= 128;
}

// The words of text: (start, length) of each run of non-separator bytes.
template <class Visit>
void forEachWord(const std::string& text, Visit visit)
{
    // Each pass skips separators, then takes one run; the visitor gets the run's offset. Example:
    // " ab c" visits (1, "ab") and (4, "c").
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        if (i > start)
            visit(start, text.substr(start, i - start));
    }
}

// Function-local statics, so that a look-up made during another file's
// static initialisation finds them ready.
SeqOf<TextString>& theSearchList()
{
    static SeqOf<TextString> list;
    return list;
}

bool& searchListBuilt()
{
    static bool built = false;
    return built;
}

TextString& theLastPath()
{
    static TextString path;
    return path;
}

// Room for a value that keeps referring to variables: at most this many
// references more than the text held, and no expansion beyond this length.
const int extraExpansionPasses = 64;
const int maxExpandedLength = 65536;

}  // namespace

// Each '$' starts a name, after an optional '{', that ends before the next '$', '/' or '}'; a
// closing '}' is dropped. The reference becomes the variable's value, or nothing when the variable
// is unset. The text is searched again from its start after each replacement. Example: "${HOME}/x"
// with HOME set to /h gives "/h/x".
void expandEnvVars(TextString& text)
{
    std::string s = text.c_str();
    size_t dollar = s.find('$');
    if (dollar == std::string::npos)
        return;
    // The budget is 64 replacements more than the original's '$' count, so a self-referring value
    // such as A="$A" stops, logged, with its reference left as text.
    int passesLeft = extraExpansionPasses;
    for (char c : s)
        passesLeft += c == '$';

    while (dollar != std::string::npos) {
        if (passesLeft-- == 0 || s.size() > static_cast<size_t>(maxExpandedLength)) {
            QEV_LOG(LogStream::PROBLEM, "InfoFileServer")
                << "environment references of " << LogText(text)
                << " do not end; expansion stopped"
                << std::endl;
            break;
        }
        size_t nameStart = dollar + 1;
        if (nameStart < s.size() && s[nameStart] == '{')
            ++nameStart;
        size_t nameEnd = s.find_first_of("$/}", nameStart);
        if (nameEnd == std::string::npos)
            nameEnd = s.size();
        size_t rest = nameEnd;
        if (rest < s.size() && s[rest] == '}')
            ++rest;
        const char* value = getenv(s.substr(nameStart, nameEnd - nameStart).c_str());
        s = s.substr(0, dollar) + (value ? value : "") + s.substr(rest);
        dollar = s.find('$');
    }
    text = TextString(s.c_str());
}

// A null value yields the defaults alone; a value starting with '+' puts its words before the
// defaults; any other value yields its words alone. The empty entry always ends the list, so a
// name is also tried as given. Entries are joined to names without a slash, and duplicates after
// expansion keep their first place.
SeqOf<TextString> InfoFileServer::buildSearchList(const char* defaultPaths)
{
    SeqOf<TextString> entries;
    bool withDefaults = true;
    if (defaultPaths) {
        withDefaults = defaultPaths[0] == '+';
        forEachWord(defaultPaths + (withDefaults ? 1 : 0),
                    [&](size_t, const std::string& word) { entries.append(word.c_str()); });
    }
    if (withDefaults) {
        entries.append("${QEV_LOCALIZATION_ROOT}/${QEV_LOCAL_SITE}/");
        entries.append("${QEV_NATL_CONFIG_DATA}/nationalData/");
        entries.append("${QEV_HOME}/data/");
    }
    entries.append("");

    SeqOf<TextString> list;
    const SeqOf<TextString>& all = entries;
    for (int i = 0; i < all.length(); ++i) {
        TextString entry = all[i];
        if (entry == "+")
            entry = "";
        else
            expandEnvVars(entry);
        if (list.find(entry) < 0)
            list.append(entry);
    }
    return list;
}

void InfoFileServer::ensureSearchList()
{
    // Built at most once; later changes to the variables do not reach the list.
    if (searchListBuilt())
        return;
    searchListBuilt() = true;
    theSearchList() = buildSearchList(getenv("FILE_SERVER_DEFAULT_PATHS"));
    const SeqOf<TextString>& list = theSearchList();
    for (int i = 0; i < list.length(); ++i)
        QEV_LOG(LogStream::VERBOSE, "InfoFileServer") << "default path: " << LogText(list[i])
                                                      << std::endl;
}

const SeqOf<TextString>& InfoFileServer::searchList()
{
    ensureSearchList();
    return theSearchList();
}

TextString InfoFileServer::findFile(const TextString& name)
{
    return findFile(name, searchList());
}

TextString InfoFileServer::findFile(const TextString& name, const SeqOf<TextString>& searchDirs)
{
    return search(name, searchDirs, R_OK);
}

TextString InfoFileServer::findToRead(const TextString& name)
{
    return findToRead(name, searchList());
}

TextString InfoFileServer::findToRead(const TextString& name, const SeqOf<TextString>& searchDirs)
{
    const TextString readable = findFile(name, searchDirs);
    // When no entry gives a readable file, the first path that merely exists is returned.
    return readable.length() > 0 ? readable : search(name, searchDirs, F_OK);
}

TextString InfoFileServer::search(const TextString& name, const SeqOf<TextString>& searchDirs,
                                  int mode)
{
    // A name may hold several words, tried in order. Words before the last '|' become extra
    // directories: they are added to the caller's list after a leading '+', and otherwise to a
    // fresh list started from an empty text. Example: "/opt/|cfg" adds "/opt/", then tries "cfg"
    // under each entry.
    std::string text = name.c_str();
    size_t lastBar = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|') {
            text[i] = ' ';
            lastBar = i;
        }
    }

    SeqOf<TextString> dirs = searchDirs;
    if (lastBar != std::string::npos) {
        if (text[0] == '+')
            text[0] = ' ';
        else
            dirs = SeqOf<TextString>(TextString());
    }

    TextString found;
    forEachWord(text, [&](size_t start, const std::string& word) {
        // forEachWord cannot stop early, so later words are ignored here once a path is found.
        if (found.length() > 0)
            return;
        TextString expanded(word.c_str());
        expandEnvVars(expanded);
        if (lastBar != std::string::npos && start < lastBar) {
            dirs.append(expanded);
            return;
        }
        const SeqOf<TextString>& tryDirs = dirs;
        for (int i = 0; i < tryDirs.length(); ++i) {
            TextString path = tryDirs[i] + expanded;
            // Set on every try, so after a failed search lastPath holds the last path tried.
            theLastPath() = path;
            if (access(path.c_str(), mode) == 0) {
                found = path;
                return;
            }
        }
    });
    return found;
}

TextString InfoFileServer::pathOrName(const TextString& name)
{
    const TextString path = findToRead(name);
    return path.length() > 0 ? path : name;
}

FILE* InfoFileServer::openFile(const TextString& name)
{
    TextString path = findFile(name);
    if (path.length() == 0)
        return nullptr;
    return openTextFile(path.c_str());
}

bool InfoFileServer::exists(const TextString& name)
{
    FILE* file = openFile(name);
    if (!file)
        return false;
    fclose(file);
    return true;
}

FILE* InfoFileServer::openForWriting(TextString& name)
{
    // The name is expanded, trimmed of separators at both ends and written back to the caller.
    // fopen with "w" creates or truncates the file at the first entry that allows it.
    expandEnvVars(name);
    std::string text = name.c_str();
    size_t first = 0;
    while (first < text.size() && isSeparator(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && isSeparator(text[last - 1]))
        --last;
    name = TextString(text.substr(first, last - first).c_str());
    if (name.length() == 0)
        return nullptr;

    const SeqOf<TextString>& dirs = searchList();
    for (int i = 0; i < dirs.length(); ++i) {
        theLastPath() = dirs[i] + name;
        FILE* file = fopen(theLastPath().c_str(), "w");
        if (file)
            return file;
    }
    return nullptr;
}

TextString InfoFileServer::lastPath()
{
    return theLastPath();
}

bool InfoFileServer::isIncludeLine(const TextString& line, TextString& name, bool& hasName)
{
    hasName = false;
    // The line must begin with "#include", and the name lies between the first two double quotes.
    // A line without a quoted name still answers true, with hasName false.
    if (strncmp(line.c_str(), "#include", 8) != 0)
        return false;
    const char* open = strchr(line.c_str(), '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (close) {
        name = TextString(open + 1, static_cast<int>(close - open - 1));
        hasName = true;
    }
    return true;
}

namespace {

InfoFileServer::FileId idOf(FILE* file)
{
    struct stat info;
    // A failed fstat gives the id {0, 0}, which includeAllowed treats as unknown, so only the
    // depth limit applies to it.
    if (fstat(fileno(file), &info) != 0)
        return InfoFileServer::FileId{0, 0};
    return InfoFileServer::FileId{info.st_dev, info.st_ino};
}

}  // namespace

bool InfoFileServer::includeAllowed(FILE* file, const TextString& path,
                                    const SeqOfPtr<FILE*>& open, const char* sourceFile)
{
    std::vector<FileId> ids;
    for (int i = 0; i < open.length(); ++i)
        ids.push_back(idOf(open[i]));
    return includeAllowed(idOf(file), path, ids, sourceFile);
}

bool InfoFileServer::includeAllowed(const FileId& file, const TextString& path,
                                    const std::vector<FileId>& open, const char* sourceFile)
{
    // Depth is checked first, so a file of unknown identity is still refused when the nesting is
    // too deep.
    if (open.size() >= maxIncludeDepth) {
        QEV_LOG(LogStream::PROBLEM, sourceFile)
            << "Include of " << LogText(path) << " skipped: more than " << int(maxIncludeDepth)
            << " files nested" << std::endl;
        return false;
    }
    if (file.device == 0 && file.inode == 0)
        return true;
    for (const FileId& other : open) {
        // Matching device and inode mean the same file, even when it is reached by another path or
        // link, so an include cycle is refused.
        if (other.device == file.device && other.inode == file.inode) {
            QEV_LOG(LogStream::PROBLEM, sourceFile)
                << "Include of " << LogText(path) << " skipped: it is already being read"
                << std::endl;
            return false;
        }
    }
    return true;
}

FILE* InfoFileServer::openIncluded(const TextString& name, const SeqOfPtr<FILE*>& open,
                                   const char* sourceFile, TextString& path)
{
    FILE* file = openFile(name);
    if (!file)
        return nullptr;
    // findFile leaves lastPath at the path it found, and path is set even when the include is
    // refused. A refused file is closed here; an accepted one belongs to the caller.
    path = lastPath();
    if (!includeAllowed(file, path, open, sourceFile)) {
        fclose(file);
        return nullptr;
    }
    return file;
}
