/*
 * Names the 23 parameters by the text IDs under which the layout creates them, the processor looks
 * up their value handles, and stored trees key their entries. The array all gives the host order.
 * The processor's constructor walks it index by index alongside its own table of handles, so both
 * lists must keep the same order.
 */
#pragma once

// Parameter IDs, in the order the host lists them. They are the parameters'
// identity in the tree, in stored state and in preset files.
namespace ParameterIDs
{
inline constexpr const char* depth = "depth";
inline constexpr const char* girth = "girth";
inline constexpr const char* harmony = "harmony";
inline constexpr const char* gain = "gain";
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* res = "res";
inline constexpr const char* attack = "attack";
inline constexpr const char* decay = "decay";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* release = "release";
inline constexpr const char* filterAttack = "filterAttack";
inline constexpr const char* filterDecay = "filterDecay";
inline constexpr const char* filterSustain = "filterSustain";
inline constexpr const char* filterRelease = "filterRelease";
inline constexpr const char* egrAmount = "egrAmount";
inline constexpr const char* envWarp = "envWarp";
inline constexpr const char* glideTime = "glideTime";
inline constexpr const char* tilt = "tilt";
inline constexpr const char* inversion = "inversion";
inline constexpr const char* hpCutoff = "hpCutoff";
inline constexpr const char* kbTrack = "kbTrack";
inline constexpr const char* filterOverload = "filterOverload";
inline constexpr const char* harmonyQuantize = "harmonyQuantize";

// Sets the length of all: an initializer with more IDs fails to compile, and one with fewer leaves
// trailing null entries. Adding a parameter therefore means changing this count, the array and the
// processor's handle table together.
inline constexpr int count = 23;

inline constexpr const char* all[count] = {
    depth,         girth,         harmony,   gain,           cutoff,         res,
    attack,        decay,         sustain,   release,        filterAttack,   filterDecay,
    filterSustain, filterRelease, egrAmount, envWarp,        glideTime,      tilt,
    inversion,     hpCutoff,      kbTrack,   filterOverload, harmonyQuantize};
} // namespace ParameterIDs
