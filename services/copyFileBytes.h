// Copies the bytes of one open file into another, from where each stands
// to the end of the source, by reads and writes.  Holes stay holes: only
// the ranges the source's file system says hold data (SEEK_DATA,
// SEEK_HOLE) are read and written, and the target is given its length at
// the end, so that a sparse file costs the target only the bytes it holds;
// where the file system cannot say, every byte is copied.  The target must
// hold nothing past where it stands.  Async-signal-safe (system calls and
// a byte buffer on the stack): the fatal-signal path moves a bulletin
// across file systems with it.
#ifndef COPYFILEBYTES_H
#define COPYFILEBYTES_H

// 0, or the errno of the failure (ENOSPC for a write that took nothing).
int copyFileBytes(int in, int out);

#endif
