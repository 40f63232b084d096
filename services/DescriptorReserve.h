// DescriptorReserve: descriptors the process keeps in hand for the steps
// that must not fail when every other descriptor its limit allows is taken:
// a commit opening a data file again to sync it, and the taking of a
// connection a peer (the parent above all) makes to the process.  Without
// it, a process whose passes hold what its limit allows would fail each
// commit of the bulletins it stored, and could never take the connection
// its parent sends data messages on.
//
// It holds SIZE descriptors (on /dev/null): a file opened through its
// directories needs a directory and the next part open at once.  A step
// gives them up for its moment (a Use in its scope) and takes them again
// after it, as far as descriptors allow; a reserve that could not be taken
// whole (one a connection now holds) is filled again at the next fill.
// Main thread only.
#ifndef DESCRIPTORRESERVE_H
#define DESCRIPTORRESERVE_H

class DescriptorReserve {
public:
    static const int SIZE = 2;

    // Takes what the reserve lacks, as far as descriptors allow.
    static void fill();
    // Gives the reserve up for the step about to open what it needs.
    static void release();

    // The reserve given up for the scope of a step, and taken again as it
    // ends (errno kept for the step's caller).
    class Use {
    public:
        Use() { release(); }
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };
};

#endif
