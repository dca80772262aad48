#pragma once

/** Where a playback head reads at each sample of a run through a history, and how loud: worked
    out before any audio moves, so that each channel then plays the run in a plain loop. */
struct HeadReads
{
    static constexpr int maxLength = 64;
    int index[maxLength], next[maxLength];
    float fraction[maxLength], level[maxLength];
};
