// Atoms: small integers standing for interned byte strings.
//
// Atom 0 is None; 1 to 68 are the X11 protocol's predefined atoms in protocol order; 69 is
// "CLIPBOARD" and 70 "COMPOUND_TEXT"; later atoms are made at run time, consecutively. The
// table is rebuilt at every server generation and atoms are never freed individually.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/xproto_constants.h" // the predefined atoms (ATOM_PRIMARY = 1 ...)

using Atom = std::uint32_t;

// The last of the protocol's predefined atoms, and the ones the server adds after them.
constexpr Atom LAST_PREDEFINED_ATOM = 68;
constexpr Atom ATOM_CLIPBOARD = 69;
constexpr Atom ATOM_COMPOUND_TEXT = 70;
// MakeAtom's result when the allocator failed while creating.
constexpr Atom BAD_RESOURCE = 0xE0000000;

// The atom of the first length bytes of name (which need not be NUL-terminated), or, when the
// name is not interned yet, a new atom when create is set, else 0. BAD_RESOURCE when an
// allocation fails. The names of atoms 1 to 70 are the caller's constant strings; any later
// name is copied.
[[nodiscard]] Atom MakeAtom(const char *name, std::size_t length, bool create);
// True for 1 up to the last atom made.
[[nodiscard]] bool ValidAtom(Atom atom);
// The NUL-terminated name, or null for 0 and atoms not made yet.
[[nodiscard]] const char *NameForAtom(Atom atom);
// Empties the table and interns the 70 built-in atoms; fatal when that fails.
void InitAtoms();
// Interns the 68 protocol atoms in order, each checked against its number (fatal otherwise).
void InternPredefinedAtoms();
// InternPredefinedAtoms, then "CLIPBOARD" (69) and "COMPOUND_TEXT" (70).
void InternExtraPredefinedAtoms();
