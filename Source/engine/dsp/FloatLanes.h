#pragma once

#include <cstdint>

#if defined (__SSE__)
 #include <xmmintrin.h>
#endif

/** Four floats in one register: GCC's and Clang's vector extension, which maps onto SSE here. */
using FloatLanes = float __attribute__ ((vector_size (16)));
using WholeLanes = std::int32_t __attribute__ ((vector_size (16)));

/** a < b ? a : b in each lane, NaNs included: a single instruction on SSE, where the compiler
    leaves the select as a compare and three masks. */
inline FloatLanes minLanes (FloatLanes a, FloatLanes b) noexcept
{
   #if defined (__SSE__)
    return (FloatLanes) _mm_min_ps ((__m128) a, (__m128) b);
   #else
    return a < b ? a : b;
   #endif
}

/** a > b ? a : b in each lane, NaNs included. */
inline FloatLanes maxLanes (FloatLanes a, FloatLanes b) noexcept
{
   #if defined (__SSE__)
    return (FloatLanes) _mm_max_ps ((__m128) a, (__m128) b);
   #else
    return a > b ? a : b;
   #endif
}
