/*
 * Counts heap use per thread by having the allocator's entry points report to the innermost guard
 * on the calling thread. Guards form a stack through a thread-local pointer: constructing one puts
 * it on top, destroying one puts the previous one back and hands it the counts. The reports come
 * either from hooks registered with a sanitizer or from replacements for malloc and its relatives
 * that count and then forward to glibc, a choice made at compile time. With no guard on the
 * thread, a report changes nothing.
 */
#include "support/AllocationGuard.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <gtest/gtest.h>
#include <algorithm>
#include <new>

namespace
{
    // Static TLS in the executable: reading it never allocates, even inside the hooks.
    thread_local AllocationGuard* activeGuard = nullptr;
}

AllocationGuard::AllocationGuard (OnExit exitRule) noexcept
    : onExit (exitRule), previous (activeGuard)
{
    activeGuard = this;
}

AllocationGuard::~AllocationGuard()
{
    // Taken off before the checks, since a failing expectation builds its message on the heap and
    // that must not land in the counts being checked. Guards have to end in reverse order, on the
    // thread that made them.
    activeGuard = previous;

    if (onExit == OnExit::failIfAny)
    {
        EXPECT_EQ (allocationCount, 0) << "heap allocations inside an AllocationGuard";
        EXPECT_EQ (deallocationCount, 0) << "heap releases inside an AllocationGuard";
    }

    if (previous != nullptr)
    {
        // The outer guard counted nothing while this one was active: 2 allocations of its own and
        // 3 from here make 5. The largest size is a maximum, not a sum.
        previous->allocationCount += allocationCount;
        previous->deallocationCount += deallocationCount;
        previous->largestAllocationBytes = std::max (previous->largestAllocationBytes, largestAllocationBytes);
    }
}

void AllocationGuard::noteAllocation (size_t bytes) noexcept
{
    if (auto* guard = activeGuard)
    {
        ++guard->allocationCount;
        guard->largestAllocationBytes = std::max (guard->largestAllocationBytes, bytes);
    }
}

void AllocationGuard::noteDeallocation() noexcept
{
    if (auto* guard = activeGuard)
        ++guard->deallocationCount;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer owns malloc (a malloc of our own would crash ThreadSanitizer as it starts); its
// hooks see every allocation and release of every allocator.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    void onMalloc (const volatile void*, size_t bytes) { AllocationGuard::noteAllocation (bytes); }
    void onFree (const volatile void*)          { AllocationGuard::noteDeallocation(); }

    // The initialiser does the registering, during static initialisation; the value itself is not
    // read.
    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
}

#else

// Without a sanitizer, the C allocator is replaced by thin wrappers around glibc's own.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        AllocationGuard::noteAllocation (size);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        AllocationGuard::noteAllocation (count * size);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        // Noted as one allocation of the full new size, even if the block grows in place.
        AllocationGuard::noteAllocation (size);
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        AllocationGuard::noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        AllocationGuard::noteAllocation (size);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        AllocationGuard::noteAllocation (size);
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer)
    {
        // Freeing null is legal and releases nothing, so it is not counted.
        if (pointer != nullptr)
            AllocationGuard::noteDeallocation();
        __libc_free (pointer);
    }
}

#endif
