/*
 * Replaces every form of operator new and delete for the test executable. Each allocation takes
 * the next number; the one numbered by failAt fails and the rest come from posix_memalign, so
 * every delete form frees with std::free.
 */
#include "AllocFaults.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> counted{0};
std::atomic<long> failing{0};
std::atomic<bool> met{false};

void* allocate(std::size_t n, std::size_t alignment, bool nothrow)
{
    // The number is taken before the check, so a failed allocation counts too: after failAt(3),
    // the third call fails and count() reads 3.
    const long at = ++counted;
    void* p = nullptr;
    // posix_memalign needs an alignment of at least sizeof(void*), so the plain forms pass 0 and
    // get pointer alignment; a zero-size request asks for 1 byte.
    if (at != failing.load() &&
        posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, n ? n : 1) == 0)
        return p;
    // Once the named allocation has failed, met stays true until the next failAt.
    met = met || at == failing.load();
    if (nothrow)
        return nullptr;
    throw std::bad_alloc();
}

} // namespace

namespace AllocFaults {

void failAt(long n)
{
    // failing is cleared before the count restarts, so no allocation can match n until counted is
    // back at 0.
    failing = 0;
    met = false;
    counted = 0;
    failing = n;
}

long count() { return counted; }

bool failed() { return met; }

} // namespace AllocFaults

void* operator new(std::size_t n) { return allocate(n, 0, false); }
void* operator new[](std::size_t n) { return allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, std::size_t(a), false); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
