/*
 * EARSHOT_EXPORT marks what earshot's shared libraries export. Both libraries are built with
 * hidden visibility, so everything else in them stays internal. Usable from C and C++; a
 * consumer that defines EARSHOT_EXPORT itself first keeps its own definition.
 */
#ifndef EARSHOT_INCLUDE_EARSHOT_EXPORT_H
#define EARSHOT_INCLUDE_EARSHOT_EXPORT_H

#ifndef EARSHOT_EXPORT
#if defined(__GNUC__) || defined(__clang__)
#define EARSHOT_EXPORT __attribute__((visibility("default")))
#else
#define EARSHOT_EXPORT
#endif
#endif

#endif /* EARSHOT_INCLUDE_EARSHOT_EXPORT_H */
