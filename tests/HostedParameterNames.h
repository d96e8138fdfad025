#pragma once

// What a VST3 host lists: the processor's 23 parameters in order, then the
// client's own bypass switch, and no program parameter.
inline const char* const expectedParameterNames[] = {"Harmonic Bloom (X)",
                                                     "Spatial Spread (Y)",
                                                     "Harmony",
                                                     "Master Gain",
                                                     "Filter Cutoff",
                                                     "Resonance",
                                                     "Attack",
                                                     "Decay",
                                                     "Sustain",
                                                     "Release",
                                                     "Filter Attack",
                                                     "Filter Decay",
                                                     "Filter Sustain",
                                                     "Filter Release",
                                                     "EGR Amount",
                                                     "Env Warp",
                                                     "Glide Time",
                                                     "Harmonic Tilt",
                                                     "Inversion",
                                                     "HP Cutoff",
                                                     "KB Tracking",
                                                     "Overload",
                                                     "Harmony Stepped",
                                                     "Bypass"};
