// Whether an errno value says that the process is short of descriptors or
// memory for the moment (its limit, or the system's, reached): nothing is
// wrong with the file or directory it was about, which can be tried again
// once descriptors or memory are given back.
#ifndef ISSHORTAGE_H
#define ISSHORTAGE_H

#include <cerrno>

inline bool isShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

#endif
