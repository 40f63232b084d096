// Making a scratch file of the process (a copy on its way to its name, a
// file written anew before it replaces the old one) by name in a directory
// where other accounts or group members may write.
#ifndef MAKESCRATCHFILE_H
#define MAKESCRATCHFILE_H

#include <string>

// Makes a new, empty file at the name base in the directory dirFd (opened
// by SafeDirectory; directory is its path, for the messages), for reading
// and writing: always a file this call created (O_CREAT | O_EXCL), never
// whatever lies at the name, which is neither followed nor opened, so that
// no FIFO, link, directory or another account's file laid there can hold
// the process or take its writes.
// What lies at a taken name is removed when it is no directory and is this
// account's own, or lies in a directory only this account and root may
// write; anything else (a directory, another account's file in a directory
// others may write) is left where it is and passed over for the name
// base + ".1", ".2", ... up to MAX_SCRATCH_NAMES names in all.  A FIFO,
// link, device or socket, and a directory or another account's file, is
// said in one PROBLEM line naming the path and what lies there (once while
// the same thing lies there); a regular file of this account's own (one a
// killed or failed writer left) is removed without a word.
// The descriptor, name the name it holds; or -1 with errno set (EEXIST when
// every name is taken) and why telling the path and the reason.
int makeScratchFile(int dirFd, const std::string& directory, const std::string& base,
                    std::string& name, std::string& why);

// The names makeScratchFile tries for one base.
const int MAX_SCRATCH_NAMES = 16;

// Whether name in the directory dirFd may be removed as a scratch file of
// the store's: not a directory, and this account's own or in a directory
// only this account and root may write.  what tells what lies there in
// words ("a FIFO", "a file of another user", ...); false too when nothing
// lies there (what empty).
bool mayRemoveScratch(int dirFd, const char* name, std::string& what);

#endif
