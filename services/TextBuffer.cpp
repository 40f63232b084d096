#include "TextBuffer.h"

#include "WholeFile.h"

#include <cstring>
#include <string>

namespace {

// fgets piece size: at most 198 characters at a time.
const int pieceSize = 199;

// One physical line without its newline; false at the end of the file.  A
// last line without a newline still counts as a line.
bool readPhysicalLine(FILE* file, std::string& line)
{
    line.clear();
    char piece[pieceSize];
    bool any = false;
    while (fgets(piece, sizeof piece, file)) {
        any = true;
        size_t n = strlen(piece);
        if (n > 0 && piece[n - 1] == '\n') {
            line.append(piece, n - 1);
            return true;
        }
        line.append(piece, n);
    }
    return any;
}

}  // namespace

TextBuffer::TextBuffer(const TextString& fileName, WholeFile::Kind kind) : _kind(kind)
{
    WholeFile file(findToRead(fileName), kind);
    std::vector<FileId> open;
    _error = file.error();
    if (file.unreadable())
        _unreadable = file.error();
    else if (file.isRead())
        read(file, open);
    // Never a part of the lines.
    if (_unreadable != 0)
        lines = SeqOf<TextString>();
}

void TextBuffer::read(WholeFile& whole, std::vector<FileId>& open)
{
    FILE* file = whole.stream();
    if (!file) {
        _unreadable = whole.error();
        return;
    }
    open.push_back(FileId{whole.device(), whole.inode()});
    std::string logical;
    std::string physical;
    for (;;) {
        if (!readPhysicalLine(file, physical)) {
            // A continuation still open at the end: the end of the file
            // closes it like an empty line.
            if (logical.empty())
                break;
            physical.clear();
        }
        // The comment is looked for in the whole physical line, so a "//"
        // that straddles two read pieces is still one.
        size_t comment = physical.find("//");
        bool hadComment = comment != std::string::npos;
        if (hadComment)
            physical.erase(comment);
        logical += physical;

        if (logical.empty() && hadComment)
            continue;
        if (!logical.empty() && logical.back() == '\\') {
            logical.pop_back();
            continue;
        }
        TextString line(logical.c_str());
        TextString name;
        bool hasName = false;
        if (isIncludeLine(line, name, hasName) && hasName)
            include(name, open);
        else
            lines.append(line);
        logical.clear();
        if (_unreadable != 0)
            break;
    }
    open.pop_back();
}

void TextBuffer::include(const TextString& name, std::vector<FileId>& open)
{
    const TextString path = findToRead(name);
    WholeFile file(path, _kind);
    if (file.unreadable())
        _unreadable = file.error();
    else if (file.isRead() &&
             includeAllowed(FileId{file.device(), file.inode()}, path, open, "TextBuffer"))
        read(file, open);
}

bool TextBuffer::write(const TextString& fileName) const
{
    TextString path = fileName;
    expandEnvVars(path);
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (int i = 0; i < lines.length(); ++i)
        fprintf(file, "%s\n", lines[i].c_str());
    fclose(file);
    return true;
}
