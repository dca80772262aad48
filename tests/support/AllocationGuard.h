#pragma once

#include <cstddef>

/** While one lives, every heap allocation or release on the constructing thread is counted, and
    the test fails when the guard ends unless the counts are zero. Audio-thread code runs inside
    one to prove that it never touches the heap.

    Counting covers malloc, calloc, realloc, the aligned allocators, free and operator new/delete. */
class AllocationGuard
{
public:
    enum class OnExit { failIfAny, justCount };

    explicit AllocationGuard (OnExit onExit = OnExit::failIfAny) noexcept;
    ~AllocationGuard();

    int allocations() const noexcept   { return allocationCount; }
    int deallocations() const noexcept { return deallocationCount; }

    /** The largest single allocation counted, in bytes. */
    size_t largestAllocation() const noexcept { return largestAllocationBytes; }

    /** Called by the allocator hooks. */
    static void noteAllocation (size_t bytes) noexcept;
    static void noteDeallocation() noexcept;

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

private:
    OnExit onExit;
    AllocationGuard* previous;
    int allocationCount = 0;
    int deallocationCount = 0;
    size_t largestAllocationBytes = 0;
};
