/*
 * Reads lines from the stream of a file that WholeFile read whole, using getline into one growing
 * buffer that the destructor frees.
 */
#include "LineFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>

LineFile::LineFile(const TextString& path)
    : _whole(path, WholeFile::LINES), _file(_whole.stream()), _buffer(nullptr), _capacity(0)
{
}

LineFile::~LineFile()
{
    std::free(_buffer);
}

bool LineFile::readLine(TextString& line, bool keepNewline)
{
    if (!_file)
        return false;
    ssize_t n = getline(&_buffer, &_capacity, _file);
    if (n < 0)
        return false;
    if (n > 0 && _buffer[n - 1] == '\n')
        --n;
    if (n > 0 && _buffer[n - 1] == '\r')
        --n;
    // "a\r\n" (n 3) drops to n 1, and keepNewline then writes '\n' back, giving "a\n".
    if (keepNewline)
        _buffer[n++] = '\n';
    line = TextString(_buffer, static_cast<int>(n));
    return true;
}
