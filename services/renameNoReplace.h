// Renaming a file without ever replacing another one.
//
// The renaming functions are async-signal-safe (system calls and byte
// copies, no allocation, no locks): the fatal-signal path moves the file
// being decoded aside with them.
//
// A rename between two file systems (EXDEV) is made as a move across
// devices: a regular file is copied under a scratch name of the process in
// the target's directory (".qev-move." and hex digits: the source's inode,
// size, change time, birth time and owner, the process id and a count; made
// anew, never over a file there), its holes kept (copyFileBytes), the
// process's alone until it is whole; it then takes the source's owner and
// group where the process may give them, and the source's mode and times,
// a set-uid or set-gid bit only with the owner or group the source has
// (never the process's in their place), is synced, and its directory
// synced; the copy is then linked at the target name (never over a file
// there) and the directory synced again; then the source name is removed
// and its directory synced; the scratch name goes last.  A kill or a power
// loss at any instant so leaves the source whole at its name, or the copy
// whole at the target, or both with the scratch name still beside the
// copy, which settleMovesAcrossDevices resolves.  Only the file the source
// name held when the copy began is removed, and only while it is unchanged
// since (its size, modification and change times, seen after the copy and
// again right before the removal): a file written meanwhile stays, its copy
// removed again (EAGAIN); a name that holds another file by then, or none,
// keeps it, and the copy stays.  A copy that fails (a full disk, an I/O
// error) is removed again, and the file stays.  On a file system without
// hard links the scratch copy is renamed to the target instead (without
// replacing), and a stop between that rename and the source's removal
// leaves the file in both places.  A symbolic link is made again at the
// target, with its owner where the process may give it.
#ifndef RENAMENOREPLACE_H
#define RENAMENOREPLACE_H

#include <cstddef>

// The highest suffix renameToFreeNameAt tries.
const int RENAME_MAX_SUFFIX = 9999;

// Renames from to to unless to is taken: 0 on success, otherwise the errno
// of the failure (EEXIST when to is taken; from is then left where it was).
// The test of the target and the rename are one step (renameat2 with
// RENAME_NOREPLACE; on a file system without it, link then unlink).
int renameNoReplace(const char* from, const char* to);
// The same with from relative to the directory fromDir and to relative to
// toDir (descriptors, or AT_FDCWD).
int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);

// Renames from to to or, while that name is taken, to the first free one
// of to + ".1", to + ".2", ... to + "." + RENAME_MAX_SUFFIX; a file name
// (the last component) too long to take its suffix within NAME_MAX bytes
// loses characters from its start, so that it keeps its end: 0 on success,
// otherwise the errno of the last attempt (EEXIST when every name is taken,
// ENAMETOOLONG when a name does not fit into used).  used (usedSize bytes)
// receives the name taken, or on failure the last name tried.  from is
// relative to the directory fromDir, to (and used) relative to toDir
// (descriptors, or AT_FDCWD).
int renameToFreeNameAt(int fromDir, const char* from, int toDir, const char* to, char* used,
                       size_t usedSize);

// What the moves from the directory fromDir into toDir (descriptors) left
// in toDir when a kill or a power loss stopped them: each scratch copy
// there of this process's account, or of the owner its name gives, goes.
// One already linked at its target name while the file it copied is still
// in fromDir (the file its name gives: the same inode, size and birth time,
// or change time where the file system tells no birth time; and the same
// bytes) goes with that target name, so that the file lies in fromDir
// alone, to be moved again; otherwise (the source gone, a file made at its
// inode since, the source written since) only its scratch name goes.  Call
// it while no move from fromDir runs (the process holds fromDir).  0, or
// the errno of toDir's listing; removed counts the copies removed.  Not
// async-signal-safe.
int settleMovesAcrossDevices(int fromDir, int toDir, int& removed);

#endif
