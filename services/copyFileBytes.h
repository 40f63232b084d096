// Copies the bytes of one open file into another, from where each stands
// to the end of the source, by reads and writes.  Async-signal-safe (system
// calls and a byte buffer on the stack): the fatal-signal path moves a
// bulletin across file systems with it.
#ifndef COPYFILEBYTES_H
#define COPYFILEBYTES_H

// 0, or the errno of the failure (ENOSPC for a write that took nothing).
int copyFileBytes(int in, int out);

#endif
