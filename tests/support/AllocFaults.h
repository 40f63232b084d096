// A want of memory at one allocation of this process, as a process short
// of memory meets it: the test executable's own operator new (every form),
// through which the standard library and the project's code allocate,
// fails the allocation a test names (std::bad_alloc; null from the nothrow
// forms) and counts the others.  Linking this file into a test executable
// is what puts the operators in place; until a test names an allocation
// they only count.
#ifndef ALLOCFAULTS_H
#define ALLOCFAULTS_H

namespace AllocFaults {

// From now on the n-th allocation (from 1) fails; 0: none.  The count
// starts again.
void failAt(long n);
// Allocations since the last failAt, and whether the one named failed.
long count();
bool failed();

} // namespace AllocFaults

#endif
