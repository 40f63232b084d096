// PassJournal: the notes a writable store keeps of the records each pass
// over a bulletin placed, in the text file "passJournal" of its directory.
//
// A store whose records carry no station, chain or bin bookkeeping (the
// position-keyed stores) places every record as a new one, so a bulletin
// stored again would be held twice: after a pass that did not end (the
// process was killed, the disk was full), and just as well after one that
// ended, when the process was stopped before the bulletin's file was
// removed, or the bulletin was delivered again.  The journal tells a pass
// over a bulletin which records the last pass over the same bulletin
// (same identity: the same values) placed, call by call, so that they are
// taken again in the same order and nothing is added twice.
//
// Lines, appended so that a killed writer leaves at most a torn last line
// (ignored when read), each ending in its check (" #" and eight hex digits:
// a hash of its text and of the check of the line before it), so that a
// line changed, lost from the middle, added or moved reads as damage
// rather than as another bulletin's note (a journal of an older release,
// whose first line has no check, is read without them):
//   P <identity>                  a pass over the bulletin begins
//   R <call> <fileTime> <record>  call n of the pass is about to commit the
//                                 record of the data file of that time
//   R <call> <fileTime> <record> <count>
//                                 calls n .. n + count - 1 placed records
//                                 record .. record + count - 1 (a rewritten
//                                 journal holds its notes so)
//   X <fileTime> <record>         a later pass takes that record number: no
//                                 earlier note may give it again
//   E                             the pass ended: it placed every record
//                                 (in a journal written at rest, every
//                                 record it placed is committed)
//   U <fileTime> <records>        the records 0 .. records - 1 of that data
//                                 file that no note names were placed by
//                                 passes whose notes are lost (a rewritten
//                                 journal holds these first; a file taken
//                                 in appends one, in a pass too; the passes
//                                 the bounds let go are such passes)
//   C <fileTime> <records>        records 0 .. records - 1 of that data file
//                                 are committed: on the disk with their
//                                 notes, their bulletins free to go from the
//                                 ingest directory (a rewritten journal holds
//                                 these first of all)
//   N <fileTime>                  the store made the data file of that time:
//                                 no record of it is committed, and no
//                                 earlier note names one
//   D <fileTime>                  the data file of that time went from the
//                                 directory: no earlier line names a file of
//                                 that time
//   W                             the journal names by a "W <fileTime>"
//                                 line every data file in which its store
//                                 may have placed records it did not commit
//                                 (a journal written anew while its store
//                                 runs begins with it); every line "M" says
//                                 holds too
//   W <fileTime> <device> <inode> <birth> <generation>
//                                 the store may place records past the
//                                 committed count of the data file of that
//                                 time, device and inode, born at that
//                                 time (nanoseconds since the epoch) with
//                                 that inode generation ("-" for one the
//                                 file system does not tell): on the disk
//                                 before the first record it places in the
//                                 file after the journal was written anew
//                                 at open (with the "N" line of a file it
//                                 makes), and kept by every rewrite while
//                                 it runs
//   W <fileTime> <device> <inode> the same where the file system tells
//                                 neither birth nor generation (and as the
//                                 release before wrote it)
//   W <fileTime>                  the same of whatever file is at that time
//                                 (an older release wrote no device and
//                                 inode; written when the store could not
//                                 tell them)
//   W <fileTime> <device> <inode> <birth> <generation> <committed>
//                                 the file holds records past that count
//                                 that the store has not taken back yet,
//                                 whatever the "C" lines of its time say
//                                 (a file's last "W" line holds: one
//                                 without the count, written once they are
//                                 taken back, voids it)
//   M                             (journals of the release before "W", read
//                                 only) the journal names every data file
//                                 its store made or took in: a file no line
//                                 names is not the store's own (restored
//                                 from a backup, copied in, or gone and back
//                                 since the journal forgot it), and every
//                                 record its header counts is committed
//   A                             (older journals, read only) the journal
//                                 names every data file of its store: a file
//                                 no line names was made since, and holds no
//                                 committed record (taken back only when
//                                 dirty, as below)
// A note is on the disk before its record is committed to the data file.
// The kernel writes pages back in any order, of one file or of several,
// until a sync: a record may reach the disk before its note.  What orders
// them is the commit (DiskCommit), before which no bulletin whose records
// it brings to the disk leaves its ingest directory: it syncs the data
// files, and then each journal appends the notes its store held since the
// last commit and the record count of each data file its store placed
// records in (one "C" line each), in one write, and syncs it.  So a record
// below its file's committed count has its note on the disk (when a pass
// noted it: the count follows its note in the file, and a tail torn before
// the count is cut off with it), and one past it was placed by a bulletin
// no commit let go: still in the ingest directory, to be stored again, or
// set aside with the failure of its commit.  When a store is opened, the
// records of a dirty file (below) past its committed count are taken back,
// noted or not, and their notes dropped: a pass over their bulletin places
// them again past the file's count, where no reader finds a record until
// its values and keys are all in, never over a record a reader may be
// reading.  A noted record its file holds below the count was committed by
// that pass, and is written again in place, with the values it holds, by a
// later pass over the same bulletin; a note of a record the file does not
// hold names a record never placed (the file, or its time's file, was
// removed since: the record is new again).  Opening writes the journal
// anew, with a "W" line and a "C" line for each data file held.
//
// The notes ("P", "R", "X", "E", "D") are therefore held in memory until
// the commit (or until a line that must be on the disk at once goes before
// them, or the file is written anew): a note of a record no commit counted
// is never used after a crash, its record being taken back, noted or not;
// the notes of a pass that only took committed records again name them as
// the notes before did; a "D" line lost leaves the older lines naming the
// time, as they did.  The lines that must be on the disk at once ("W",
// "N", and the "C" and "U" lines of a file taken in or cut short) are
// written and synced at once, with the notes held before them.
//
// The journal is never written through another name: before each write, a
// file that has more than one name (a hard-link snapshot or backup of the
// store's directory) is written anew at its name (as below: a new file
// renamed over it), and every other name keeps the file as it was.
//
// Only the records of a placement that did not finish are taken back: a
// data file is cut back to its committed count only
// when the journal marks it dirty.  In a journal that begins with "W" a
// file is dirty when a "W" line names its time and its inode, or its time
// alone (no later "N" or "D" line of its time voiding it); in one written
// by an older release, or at rest (no "W" line), when a pass that did not
// end ("P" without "E") noted a record of it: a journal whose passes all
// ended names no uncommitted record.  Every other data file is taken as its
// header counts it, more or fewer records than the journal's count (a file
// restored from a backup while the decoder was stopped, after a clean stop
// or after a kill as another file, copied in, made again): its records are
// all committed, and the store says so in one line (recounted).  The inode
// tells the file, not the device, whose number may change at the reboot
// after a power loss; and since a file system gives a removed file's inode
// number to a file made later (a copy restored by "rm" and "cp"), so do
// its birth time and generation where the file system tells them (a mark
// without them names every file of its inode).  A file written over in
// place keeps all three, and is taken for the one the mark names.  Opening
// writes the journal anew with a "W <fileTime>" line only for the files
// it could not read yet that were dirty.  The writes stay as fast as they were: the one
// extra sync is the "W" line of a file's first placement in a run, and a
// file the store makes has its "W" line synced with its "N" line.
//
// At rest (rest: the store is let go of at a clean stop, and every record
// it placed in a file marked "W" is committed, the file holding exactly
// its committed count) the journal is written anew without any "W" line,
// every pass ended: a file restored while the decoder is stopped then
// keeps every record at the next start.  Only records the store has not
// taken back keep their marks, with their counts (the journal then begins
// with "W"): a restart never counts them as committed.  Such a journal
// holds only the line kinds an older release writes ("P", "R", "X", "E",
// "U", "C"; no "A": a file no line names counts every record it holds as
// committed there too), but no release before the checks reads a line of
// it: each sets it aside as damaged.  What tells this release's journal at
// rest from an older one needs no line of its own: read as an older
// journal (no "W" line), it marks no file dirty, all its passes having
// ended.
//
// Only records the store wrote are taken back, so the journal knows which
// files are its own.  The store notes each file it makes with an "N" line,
// on the disk (with the journal's name) before a record of the file can
// be.  A data file that appears while the store runs and that no line
// names (restored, copied in) is taken in before the store places a record
// in it: a "C" line counting the records its header counts, on the disk
// with the journal's name, so that the records placed after them are the
// store's own.  A data file that goes from the directory while the store
// runs is forgotten: a "D" line, on the disk with the next commit (lost,
// the older lines name the time, as they did).  A file restored later is
// then named by no line: it keeps its records, at the next start as well.
// A file that goes and comes back between two listings of the running
// store is taken for the one the journal names: marked dirty, it keeps
// the records its count names.  A file no line names when the journal is
// opened is not the store's own and keeps its records; in a journal with
// "A" instead (an older writer's, who noted no file it made at a time no
// line named) such a file was made since and holds no committed record
// (taken back only when dirty); in a journal without either (one older
// than the counts, or at rest) it was made before its journal counted
// records, and every record it holds counts as committed.  A rewrite is on the disk before it replaces the old file; its
// name is with the first line synced after it.
//
// A pass is kept whether it ended or not, with the most recent passes: at
// most MAX_PASSES, and the oldest go first while the notes of all take
// more than MAX_RUNS runs (a run: consecutive calls placing consecutive
// records of one file, one line when written anew).  The newest pass is
// always kept.  The file is written anew, its notes as runs, when it is
// opened and when what was appended since outgrows what a rewrite holds.
//
// A tail that a power loss or a stop tore (part of a line, or zeros where
// the file's size got ahead of its data: a line holding a NUL byte) is no
// damage: nothing after the last sync can be relied on, and a sync leaves
// no torn byte before it.  The journal keeps its whole lines before the
// tear and is cut back to them (open says so); the records the notes cut
// off named are then named by none, and taken back as below.
//
// The stores keyed by station (a record found again by its station and
// time) keep a journal of counts only: "W", "C", "N" and "D" lines, no
// passes.  Every writable store's dirty data file thus opens with the
// records its last commit brought to the disk; the records after them are
// taken back (heldRecords).
//
// A data file the store cannot read when the journal is opened (a disk
// error) keeps its count and notes as the journal holds them, until the
// store reads the file (settle).  After a failed sync of a data file the
// records it holds past its committed count are held no more (syncFailed):
// the store takes them back before it places a record in the file again,
// so that no commit counts a record whose pages never reached the disk.
// Until it has (takenBack), the files marked at its time keep their marks
// with that count: through every rewrite, a clean stop, and the "D" or "N"
// line of their time, after which they are written again, so that the
// file, put back or found at the next start, is taken back to it.  So are
// a dirty file read at open, and the file the store placed records in
// that no commit counted when it goes from the directory (forget); the
// store's own file so marked that comes back while it runs is taken in
// with that count (takeIn), and taken back before it takes a record.
// The records a storing step that failed placed are held no more as soon
// as it fails (reopened, which allocates nothing), and their notes are
// dropped once the store has taken them back (dropPast), so that no note
// outlives its record.
// After a failed sync or write of the journal itself, the lines it holds
// since its last good sync may never reach the disk, and a torn tail read
// there would cut off every line after it: the journal is written anew
// from its notes before it takes another line (repair).
//
// Notes that account for only some of a data file's committed records (a
// journal cut between its notes, a file restored with records it never
// noted) may have lost the notes of a bulletin the file holds: in a store
// that notes passes, the file's records then count as placed by passes
// whose notes are lost too (takeNotesShort tells which).  The store checks,
// besides, that a record a pass takes again holds the call's station and
// time, in the file of its time (a file replaced since its notes).
//
// A store that notes passes whose data files hold records that no line of
// its journal names (the journal lost, emptied or cut to no line, or the
// files restored or copied in while the store was stopped), or that no note
// names when no note names a record of any of them (the journal cut after
// its counts: the newest pass's notes are always kept), counts their
// records as placed by passes whose notes are lost, as below for a damaged
// journal (unnamedFiles tells which).
//
// Opening reads at most MAX_FILE_BYTES, line by line, each note found by
// its pass (a hash of identities) and its record (an ordered index per data
// file), so that it takes time and memory in proportion to the file.  A
// file that is larger, or that holds a line no writer of the journal
// writes or whose check does not hold, is damaged (a power loss, a disk
// error, an operator's edit): it is kept aside under the name
// "passJournal.damaged" (with a suffix ".1", ".2", ... when that is
// taken), none of its notes is used, and every record its data files hold
// then counts as placed by a pass whose notes are lost: the store finds a
// record placed anew among them by its values (NetcdfPointData).
#ifndef PASSJOURNAL_H
#define PASSJOURNAL_H

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct statx;

class PassJournal {
public:
    static const int MAX_PASSES = 1024;
    static const int MAX_RUNS = 4096;
    // Bytes appended beyond twice the size of the last rewrite before the
    // file is written anew.
    static const long long REWRITE_SLACK = 65536;
    // The largest journal read; one that is larger is taken as damaged.
    static const long long MAX_FILE_BYTES = 16LL << 20;

    enum OpenResult {
        OPENED,      // read (or there was none)
        SET_ASIDE,   // damaged and kept aside; the message says why and where
        FAILED       // could not be read, kept aside or written; no note is known
    };

    // A data file as the system knows it: its device and inode (an inode
    // of 0: not known, as FileId() gives), and what tells it from a later
    // file given the same inode number, where the file system tells it (0:
    // not told): its birth time in nanoseconds since the epoch, and its
    // inode generation plus one.
    struct FileId {
        FileId(unsigned long long device = 0, unsigned long long inode = 0,
               unsigned long long birth = 0, unsigned long long generation = 0)
            : device(device), inode(inode), birth(birth), generation(generation)
        {
        }
        unsigned long long device;
        unsigned long long inode;
        unsigned long long birth;
        unsigned long long generation;
    };

    // The file at a path, not followed through a link ({0, 0} when it
    // cannot be told), the file an open descriptor holds, and the file
    // statx told (its generation not told).
    static FileId fileId(const std::string& path);
    static FileId fileId(int fd);
    static FileId fileId(const struct statx& st);
    // Whether two ids may name the same file: the same inode, and the same
    // birth and generation where both tell them.  The device is not
    // compared: a file system's device number may change at a reboot, the
    // very restart a power loss brings.
    static bool sameFile(const FileId& a, const FileId& b);

    // notesPasses: the store notes passes (its records carry no
    // bookkeeping), so that the records of a file no line names count as
    // placed by passes whose notes are lost.
    explicit PassJournal(const std::string& directory, bool notesPasses = false);
    ~PassJournal();
    PassJournal(const PassJournal&) = delete;
    PassJournal& operator=(const PassJournal&) = delete;

    // Reads the file.  records gives the record count of each data file of
    // the store by its file time: notes of records their data file does not
    // hold are dropped, the bounds applied, the records each file keeps
    // counted (heldRecords), and the file is written anew.  unreadable: the file times of data files the store holds but
    // could not read; their counts and notes are kept as they are until
    // settle.  message tells what went wrong (SET_ASIDE, FAILED), or,
    // opened, that a torn tail was cut off (empty when nothing was).
    // files: the device and inode of each data file, which tell a file
    // "W" lines mark from another one at its time (a file not given, or
    // not known, is taken for the one marked).
    OpenResult open(const std::map<int, int>& records, std::string& message,
                    const std::set<int>& unreadable = std::set<int>(),
                    const std::map<int, FileId>& files = std::map<int, FileId>());
    // A data file open could not read, read now with that many records: its
    // counts, notes and free records as open makes them.  False (nothing
    // done) for a file open read.
    bool settle(int fileTime, int records, const FileId& file = FileId());
    // The data files holding records that no line of the journal opened
    // named, in a store that notes passes: their records are unknown.
    const std::vector<int>& unnamedFiles() const { return _notesLost; }
    // The data files whose committed records the notes of a journal open
    // or settle read account for in part only (its notes cut, changed, or
    // swapped with another file's, or a file restored with records they
    // never named), in a store that notes passes: their records are
    // unknown too.  Taken: the list is emptied.
    std::vector<int> takeNotesShort();

    // The lines of a pass (begin, note, end) are held for the next commit:
    // they write nothing, and fail only where end writes the file anew.
    bool begin(const std::string& identity, std::string& error);
    // The record an earlier pass over the same bulletin noted for this call;
    // false when there is none.
    bool earlier(int call, int& fileTime, int& record) const;
    // Notes the record of a call before it is committed; a note of another
    // pass on the same record is dropped first.
    bool note(int call, int fileTime, int record, std::string& error);
    // complete: every record of the pass was placed and is on the disk.
    bool end(bool complete, std::string& error);

    // Whether a note of some pass names the record.
    bool noted(int fileTime, int record) const;

    // The store holds records 0 .. records - 1 of the data file of fileTime
    // (after a new record, in a pass or not): the next commit counts them.
    void placed(int fileTime, int records);
    // A sync of the data file of fileTime failed: no record past its
    // committed count is held (heldRecords), none counted by a commit, and
    // the files marked at its time stay marked with that count until the
    // store takes back what they hold past it (takenBack).
    void syncFailed(int fileTime);
    // The data file of fileTime holds no record past its committed count
    // (heldRecords) now, the store having taken the others back: a mark
    // that counted it apart goes, by a line the next commit syncs before it
    // counts another record of it.  False when the line could not be
    // written: the store must not place a record in the file.
    bool takenBack(int fileTime, const FileId& file, std::string& error);
    // Whether a file of fileTime holds records the store has not taken back,
    // and whether open or settle found such a file marked so (the store had
    // not taken them back when it stopped).
    bool takesBack(int fileTime) const { return _takeBack.count(fileTime) != 0; }
    bool foundKeptApart(int fileTime) const { return _keptApart.count(fileTime) != 0; }
    // The data file of fileTime was opened again after a failed write, as
    // the disk holds it: records 0 .. records - 1 (not fewer than its
    // committed ones); the records placed past them are held no more.
    // Nothing is allocated.
    void reopened(int fileTime, int records);
    // The store took back the records of the data file of fileTime past
    // records (not fewer than its committed ones), which a failed storing
    // step placed: held no more, and their notes dropped, so that a pass
    // over their bulletin places them anew.
    void dropPast(int fileTime, int records);
    // The store made the data file of fileTime anew (its name is in the
    // directory, it holds no record): none of its records is committed.
    // The "N" line that says so (and voids older lines of the time) is on
    // the disk with the directory before this returns; false (the time
    // named by no line) when it is not.
    bool madeFile(int fileTime, const FileId& file, std::string& error);
    // Whether a line names the data file of fileTime: the store made it,
    // took it in, or held it when the journal was opened.
    bool names(int fileTime) const { return _committed.count(fileTime) != 0; }
    // A data file no line names appeared in the directory (restored,
    // copied in), holding that many records: they count as committed, by a
    // "C" line on the disk with the directory before this returns, and, in
    // a journal that notes passes, as placed by passes whose notes are lost
    // (a "U" line with it), as when a journal is opened.  False when that
    // fails: the store must not place a record in the file.
    // A file that a mark of records not taken back names (the store's own
    // file, put back) counts that mark's committed records only: the store
    // takes back the others (heldRecords) before it places a record.
    bool takeIn(int fileTime, int records, const FileId& file, std::string& error);
    // The data file of fileTime went from the directory: its counts and
    // notes are dropped, and a "D" line says so (written with the next
    // commit).
    bool forget(int fileTime, std::string& error);
    // Another process cut the data file of fileTime short in place: it
    // holds records 0 .. records - 1 as the store placed them.  Their notes
    // stay, so that a pass over their bulletin takes them again; those of
    // the records past them go.  Its committed count is lowered to them by
    // a "C" line on the disk before this returns (the next commit counts
    // the records kept that no commit counted yet).  False when the line
    // could not be written: the store must not place a record in the file.
    bool cutShort(int fileTime, int records, std::string& error);
    // The committed records of the data file of fileTime: 0 .. n - 1.
    int committedRecords(int fileTime) const;
    // The records of the data file of fileTime the store holds by the
    // journal's count: after open, its committed records; the store takes
    // back the records past it.  Then raised by placed.  -1 for a file the
    // journal does not know.
    int heldRecords(int fileTime) const;
    // Whether the file must be written anew before it takes a line (a sync
    // or write of it failed), and the writing anew, its name synced; false
    // with error when it cannot be written.
    bool rewriteNeeded() const { return _rewriteNeeded; }
    bool repair(std::string& error);
    // The file opened to take lines (it stays open); false with error when
    // it cannot be, errno set (a want of descriptors or memory passes).
    bool openToAppend(std::string& error);
    // Closes the file opened to take lines (the next line opens it again),
    // for a process short of descriptors; false when it was not open.
    bool closeAppending();
    // The records 0 .. n - 1 of the data file of fileTime that passes whose
    // notes are lost placed: n, 0 for none.
    int unknownRecords(int fileTime) const;

    // The store is about to place a record in the data file of fileTime,
    // the file given: the first time in a run, a "W" line says so, on the
    // disk before this returns.  False when it is not: the store must not
    // place the record.
    bool mayPlace(int fileTime, const FileId& file, std::string& error)
    {
        return marks(_mayPlace, fileTime, file) || markPlacing(fileTime, file, error);
    }
    // A data file no unfinished placement touched, whose header counts
    // other than the journal did: taken as its header counts it.
    struct Recount {
        int fileTime;
        int counted;   // the journal's committed count
        int held;      // the header's, now committed
    };
    // The files open and settle took as their headers count them since the
    // last call, for the store to tell.
    std::vector<Recount> takeRecounts();
    // The store is let go of at a clean stop; records: the record count of
    // each data file it holds.  When every record it placed is committed
    // (each file marked "W" holding exactly its committed records) the
    // journal is written anew at rest, without "W" lines, and true is
    // returned; with the marks of the files whose records it has not taken
    // back when there are such (false then); false otherwise, with error
    // when the writing failed (the journal stays as it was).
    bool rest(const std::map<int, int>& records, std::string& error);

private:
    // Calls call .. call + count - 1 placed records record .. record +
    // count - 1 of the data file of fileTime.
    struct Run {
        int call;
        int fileTime;
        int record;
        int count;
    };
    struct Pass {
        std::string identity;
        bool complete;
        std::map<int, Run> runs;   // by first call, not overlapping
    };
    typedef std::list<Pass>::iterator PassPlace;
    // The run of a record: its pass and first call.
    struct Owner {
        Pass* pass;
        int call;
    };

    // The counts of a data file of that many records, open's way: its
    // committed records (at most committed), those up to the last one a
    // note names held, and the records between that no note names free.
    void settleFile(int fileTime, int records, int committed);
    // The reading of open: OPENED, or SET_ASIDE with why in message, or
    // FAILED.
    OpenResult read(std::string& message);
    // One whole line of the file; false when no writer writes it so.
    bool readLine(const char* line, size_t length, Pass*& current);
    // Appends the lines held and a line, in one write; a file of other
    // names is written anew first.
    bool append(const std::string& line, std::string& error);
    // Holds a line for the next write, which the next commit makes.
    void hold(const std::string& line);
    // The commit's step (commitCounts) noted, once a commit.
    void stepOnCommit();
    // Appends a line and syncs it, with the journal's name when that is not
    // on the disk yet.
    bool appendSynced(const std::string& line, std::string& error);
    // Drops all the journal holds of the data file of fileTime: its counts,
    // notes and unknown records.
    void dropFile(int fileTime);
    // fdatasync of the open file, and fsync of the directory when asked.
    bool syncFile(bool directory, std::string& error);
    // The commit's step: the lines held and the "C" lines of the counts
    // placed since the last commit, synced.
    void commitCounts();
    // Writes the notes into a new file that replaces the old (the lines
    // held with them; in a pass, its later notes follow its own, which come
    // last).  syncDirectory: the new name is on the disk before this
    // returns (otherwise with the next commit).  atRest: the form rest
    // writes.
    bool rewrite(std::string& error, bool syncDirectory = false, bool atRest = false);
    // A "W" line: the file it names, and, for a file whose records past
    // its committed count the store has not taken back, that count (-1:
    // the count the "C" lines of its time give).
    struct Mark {
        FileId file;
        int committed;
    };
    // The "W" lines of data files by file time: the marks of each file,
    // the last one of a file only.
    typedef std::map<int, std::vector<Mark>> Marks;
    // The last mark of fileTime that names the file (by sameFile, or a mark
    // that names no file); null when none does.  A file not known is named
    // only by a mark that names no file.
    static const Mark* marks(const Marks& marks, int fileTime, const FileId& file);
    // Adds a mark, in the place of an earlier one of the same file.
    static void addMark(Marks& marks, int fileTime, const Mark& mark);
    // The "W" lines of the files of fileTime whose records the store has not
    // taken back.
    std::string takeBackLines(int fileTime) const;
    // The files marked at fileTime may hold records past its committed
    // count that the store has not taken back: they stay marked with it.
    void keepMarked(int fileTime);
    // Appends and syncs the "W" line of the data file of fileTime.
    bool markPlacing(int fileTime, const FileId& file, std::string& error);
    // The committed count of a data file open or settle read with that many
    // records: its header's when no unfinished placement touched it (told
    // by takeRecounts when it differs from counted, a count the journal
    // held), counted otherwise.
    int committedOnOpen(int fileTime, int records, int counted, bool named, const FileId& file);
    void clear();
    Pass& pass(const std::string& identity);
    void addRun(Pass& pass, const Run& run);
    std::map<int, Run>::iterator removeRun(Pass& pass, std::map<int, Run>::iterator at);
    // Notes calls call .. call + count - 1 of a pass; notes of any pass on
    // those records are dropped first.
    void place(Pass& pass, int call, int fileTime, int record, int count);
    void eraseCalls(Pass& pass, long long call, long long count);
    // Drops the notes of records record .. record + count - 1 of the file of
    // fileTime.
    void release(int fileTime, long long record, long long count);
    const Pass* holder(int fileTime, int record) const;
    void erasePass(PassPlace at);
    // Drops the oldest passes beyond the bounds, and empty ones; the
    // records they noted count as unknown.
    void bound();
    // Whether every committed record of the data file of fileTime is noted
    // or unknown; the records of one where some are neither count as
    // unknown, and the file is told (takeNotesShort).
    bool accounts(int fileTime) const;
    void accountFor(int fileTime);

    // The store's directory, and the journal's path in it.  Each call opens
    // the directory by SafeDirectory and takes the journal's names in it.
    std::string _directory;
    std::string _path;
    bool _notesPasses;
    int _fd = -1;
    long long _size = 0;
    long long _rewritten = 0;        // size of the last rewrite
    // The lines held for the next write (their notes are in memory).
    std::string _held;
    std::list<Pass> _passes;         // least recently begun first
    std::unordered_map<std::string, PassPlace> _byIdentity;
    // Every run of every pass by data file and first record; no two runs
    // share a record.
    std::unordered_map<int, std::map<int, Owner>> _byRecord;
    long long _runs = 0;             // runs of all passes
    Pass* _current = nullptr;        // always the last of _passes
    std::map<int, int> _unknown;     // by file time: records of lost notes
    std::map<int, int> _committed;   // by file time: committed records
    std::map<int, int> _counts;      // by file time: records held
    // Data files open could not read, whose counts wait for settle.
    std::set<int> _unsettled;
    // A sync or write of the file failed since it was last written anew.
    bool _rewriteNeeded = false;
    // The journal read is an older writer's that names every data file its
    // store holds ("A"): a file no line names was made since, and holds no
    // committed record.  Open only.
    bool _unnamedMadeSince = false;
    // The journal read begins with "W": its "W <fileTime>" lines name the
    // dirty files.  Open only.
    bool _marksPlacing = false;
    // The data files the journal read marks dirty (a "W" line, or an
    // unfinished pass's note, which names no file); after open, those of
    // them whose files wait for settle.
    Marks _dirty;
    // The data files whose "W" line the journal holds as it is written.
    Marks _mayPlace;
    // The data files that may hold records past the committed count their
    // marks give, which the store has not taken back (a failed sync, a
    // dirty file read at open, a file gone while it held records no commit
    // counted): they stay marked with that count, through rewrites, a
    // clean stop and the lines that void their time's ("D", "N"), until
    // the store has taken them back (takenBack).
    Marks _takeBack;
    // The data files open or settle found so marked, until taken back.
    std::set<int> _keptApart;
    std::vector<Recount> _recounts;
    std::vector<int> _notesLost;
    std::vector<int> _notesShort;
    // The journal's name as it is now is on the disk (a rewrite since was
    // renamed into place without a sync of the directory: false).
    bool _nameSynced = false;
    // The DiskCommit generation whose commit counts the records placed.
    unsigned _stepGeneration = 0;
    // The check of the last line written, which the next line's follows.
    uint32_t _chain = 0;
};

#endif
