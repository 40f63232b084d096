// The lines of a pass journal without the check each line ends in (" #"
// and eight hex digits), as a release before the checks wrote them: what
// a test compares, or writes back as an older release's journal.
// Header-only.
#ifndef JOURNALNOTES_H
#define JOURNALNOTES_H

#include <string>

inline std::string journalNotes(const std::string& text)
{
    std::string notes;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const bool checked = end - at >= 10 && text.compare(end - 10, 2, " #") == 0;
        notes.append(text, at, end - at - (checked ? 10 : 0));
        if (end < text.size())
            notes += '\n';
        at = end + 1;
    }
    return notes;
}

#endif
