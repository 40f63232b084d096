// DiskCommit: what the stores have handed to the kernel since the last
// commit, brought to the disk when the decoders ask for it.
//
// A store's sync (ncsync) only hands netCDF's buffers to the kernel, which
// writes them back when it likes: a power loss before then loses them.  A
// bulletin may leave its ingest directory only once the records it placed
// are on the disk, so the stores note here every file they wrote (data
// files; a pass journal writes and syncs its lines in a step of the
// commit) and every directory in which they made a name (a new data file,
// a journal), and the decoders' flow commits once for a group of bulletins
// before it unlinks any of them: one sync per file however many bulletins
// wrote it.
//
// What a commit brings to the disk is announced after it, and only then:
// the records a notification of new data announces (dmNotify) are written,
// synced, counted by their journals' committed counts, and then announced.
// The decoders hand their notifications to announce as they store their
// bulletins; each commit that succeeds sends those handed to it since the
// last commit, in the order they came, once every step below succeeded.
// A commit that fails sends none of them (its records are not counted as
// committed; their bulletins are set aside, to be stored and announced
// again), and says so in one line.  So a notification never tells of a
// record that a power loss, a kill or a failed sync could still take back.
//
// A commit syncs, in this order:
//   1. the journals noted (fdatasync);
//   2. the directories (fsync): the names of new data files and journals;
//   3. the data files (fdatasync);
//   4. what was to follow the data files onto the disk (the pass journals'
//      notes that let a bulletin stored again take its records again, and
//      their committed record counts, each journal's written in one write
//      and synced by it): only when every sync before it succeeded.
// Writeback orders no two files and no two pages of a file: until its
// sync a data file may reach the disk before its journal, or the other way
// round.  Only these steps order them.
// A failure of any is a failed write: commit is false (each failure logged
// once, "Could not sync <path>: <reason>"), and the caller sets the
// bulletins of the group aside as it does on a full disk; where each
// failure was a want of descriptors or memory (a data file that could not
// be opened again) it leaves them in the ingest directory instead, to be
// stored again by a later pass, as for any want of descriptors.
//
// After a failed fdatasync the kernel may mark the file's pages clean
// without writing them: a later sync that succeeds does not write them
// either.  So the owner that noted a file is told of its failed sync (its
// failure handler), and takes back what the file held since its last good
// commit before it trusts the file again.  A directory whose sync failed
// is synced again by the next commit (the names made in it may not be on
// the disk).
//
// A data file is noted by its device, inode and path, no descriptor of it
// held: a store closes the hour files beyond its max_open as soon as it no
// longer writes them, and however many files a commit counts, the
// descriptors it holds do not grow with them.  The commit opens each data
// file again by its path, in the place of the process's DescriptorReserve
// (so that it does not fail where the rest of the process holds what its
// limit allows), which must still lead to the same device and inode, and
// syncs it; a file removed or replaced meanwhile fails the sync
// (the records placed in it are not in the file at its name), unless its
// owner went (nothing counts them).  A one-page mapping keeps the file's
// inode meanwhile: the kernel forgets a write-back error with the inode,
// and the commit's sync must still meet it; where no mapping can be made
// the file is synced when it is noted.  Journals and directories are noted
// by duplicates of their descriptors, closed by the commit.  A pass
// journal written anew (synced and renamed over the old one, its name
// noted) supersedes what its owner noted of the old one, which needs no
// sync and whose descriptor is closed at once.  A file noted again before
// the commit (the same device and inode) is not noted twice; one whose
// owner went is the new owner's.  Main thread only.
#ifndef DISKCOMMIT_H
#define DISKCOMMIT_H

#include "DataAccessKey.h"
#include "DataTime.h"

#include <functional>
#include <string>

class DiskCommit {
public:
    enum Kind { JOURNAL = 0, DIRECTORY = 1, DATA_FILE = 2 };
    // A step of the next commit after the data files (4 above); it reports
    // a failure by noteFailure.
    typedef std::function<void()> Step;
    // Told of a failed sync of a file its owner noted: its device and inode.
    typedef std::function<void(unsigned long long device, unsigned long long inode)>
        FailureHandler;

    // Notes the file or directory open at fd (not taken over: the caller
    // keeps it); path names it in the lines, and leads to a data file.
    // owner: whose failure handler is told when its sync fails (null for
    // none).
    static void note(Kind kind, int fd, const std::string& path, const void* owner = nullptr);
    // What the owner noted of that kind was replaced by a file on the disk
    // already: it needs no sync, and is dropped.
    static void superseded(const void* owner, Kind kind);
    // The data file noted by that device and inode was copied and the copy,
    // open at to, put at its path (its other names keep what they held):
    // the commit syncs the copy in its place.  The copy holds what the file
    // held, read from its pages: the file is synced now through from (a
    // descriptor of it), so that a failure of their write-back is met, as a
    // failed sync of the file.  False (nothing done) for a file not noted.
    static bool moved(unsigned long long device, unsigned long long inode, int from, int to);
    // The failure handler of an owner (set again: replaced); forget drops it.
    static void onFailure(const void* owner, FailureHandler handler);
    // Notes a file that could not be noted or synced: the next commit
    // fails with this reason.
    static void noteFailure(const std::string& path, int error);
    // Notes the step of an owner for the next commit (once: a step noted
    // again replaces the owner's earlier one).  forget drops it and the
    // owner's failure handler (the owner goes); a commit that succeeds
    // drops every step, and one that fails keeps them all, run or not, for
    // the next commit.
    static void noteStep(const void* owner, Step step);
    // Notes what an owner reports once the next commit has run, whatever
    // its outcome (once: noted again, it replaces the owner's earlier one).
    static void noteReport(const void* owner, Step report);
    static void forget(const void* owner);
    // A notification of new data, for the next commit to send once the
    // records it announces are on the disk.  Its sending is logged under
    // the caller's source name: "Sent notification for key " and the key
    // (VERBOSE), or "dmNotify FAILED for key = " and the key (PROBLEM, the
    // first of a time of failures), each followed by detail.
    static void announce(DataAccessKey key, const DataTime& time, const char* source,
                         const std::string& detail = std::string());
    // The notifications handed to announce so far: a count that withdraw
    // takes back to, dropping those handed since that are not sent yet (a
    // storing step that failed, whose records are taken back).  Nothing is
    // allocated.
    static unsigned long announced();
    static void withdraw(unsigned long count);
    // Syncs what was noted, in the order above, then sends the
    // notifications; false when anything failed (why: the first failure;
    // shortage, when given: whether each failure was a want of descriptors
    // or memory, the files' pages untouched, so that the caller can leave
    // the bulletins to be stored again rather than set them aside).
    // Nothing is noted afterwards either way.  A want of memory met on the
    // way is such a failure: nothing noted is lost, and what was to follow
    // the data files is kept for the next commit.
    static bool commit(std::string& why, bool* shortage = nullptr);
    // Whether anything waits for a commit (a notification too).
    static bool pending();
    // A number that changes at every commit: a store that noted a file in
    // this generation need not note it again.
    static unsigned generation();
};

#endif
