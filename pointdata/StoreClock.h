// The clock and the pause of the point-data store: the current time in whole
// seconds and a wait of whole seconds.  The store waits on two occasions (one
// second before it reads an unreadable layout stamp again, and one second
// between copying a new data file and giving it its name) and times its
// directory checks by the clock; tests replace both so that they never wait.
// A signal the signal catcher writes into its pipe ends the pause (and is
// handled by the event wait, as always).
//
// The store also keeps a second for the readers of a data file whose
// records it takes back: a reader that counted them may read their bytes
// for a second after the count was cut.  That second is timed by a steady
// clock from the moment of the cut, and a wait for its rest is not ended by
// a signal (it lasts a second at most).
#ifndef STORECLOCK_H
#define STORECLOCK_H

#include <cstdint>

class StoreClock {
public:
    typedef int32_t (*NowFunction)();
    typedef void (*PauseFunction)(int seconds);

    // Seconds since 1970 (AbsTime::now unless replaced).
    static int32_t now();
    // Waits the seconds given, or until a signal comes (unless replaced); 0 or
    // less returns at once.
    static void pause(int seconds);
    // Replaces the clock and the pause; null restores the system's.
    static void set(NowFunction now, PauseFunction pause);

    // The present in milliseconds of a steady clock (of the replaced clock,
    // in whole seconds, when it is replaced: a replaced pause then passes
    // the time it is asked for).
    static int64_t moment();
    // Whether a second has passed since a moment.
    static bool secondPassed(int64_t since);
    // Waits for what is left of the second since a moment, none when it has
    // passed; a replaced pause is asked for one second instead.
    static void finishSecond(int64_t since);
};

#endif
