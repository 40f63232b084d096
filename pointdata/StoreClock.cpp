#include "StoreClock.h"

#include "AbsTime.h"
#include "monotonicClock.h"
#include "waitForSignal.h"

#include <ctime>

namespace {

StoreClock::NowFunction nowFunction = nullptr;
StoreClock::PauseFunction pauseFunction = nullptr;

} // namespace

int32_t StoreClock::now() { return nowFunction ? nowFunction() : AbsTime::now().seconds(); }

void StoreClock::pause(int seconds)
{
    if (seconds <= 0)
        return;
    if (pauseFunction) {
        pauseFunction(seconds);
        return;
    }
    // A signal ends the pause: a shutdown asked for meanwhile waits for the
    // work at hand only.
    waitForSignal(static_cast<int64_t>(seconds) * 1000000);
}

void StoreClock::set(NowFunction now, PauseFunction pause)
{
    nowFunction = now;
    pauseFunction = pause;
}

int64_t StoreClock::moment()
{
    return nowFunction ? static_cast<int64_t>(nowFunction()) * 1000 : monotonicMillis();
}

bool StoreClock::secondPassed(int64_t since) { return moment() - since >= 1000; }

void StoreClock::finishSecond(int64_t since)
{
    if (secondPassed(since))
        return;
    if (pauseFunction || nowFunction) {
        if (pauseFunction)
            pauseFunction(1);
        return;
    }
    // Not ended by a signal: a reader may still be reading what the second
    // keeps for it, and a stop asked for meanwhile waits a second at most.
    for (int64_t left; (left = since + 1000 - moment()) > 0;) {
        const struct timespec wait = {static_cast<time_t>(left / 1000),
                                      static_cast<long>(left % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
    }
}
