#include "core/resources/atom.h"

#include <climits>
#include <cstring>

#include "os/alloc.h"
#include "os/log.h"

namespace {

struct AtomNode {
    AtomNode *left;
    AtomNode *right;
    Atom a;
    std::uint32_t fingerPrint;
    const char *string; // owned by the node for atoms above ATOM_COMPOUND_TEXT
};

// The protocol's predefined atoms, atom n at index n - 1.
constexpr const char *PredefinedAtomNames[LAST_PREDEFINED_ATOM] = {
    "PRIMARY",
    "SECONDARY",
    "ARC",
    "ATOM",
    "BITMAP",
    "CARDINAL",
    "COLORMAP",
    "CURSOR",
    "CUT_BUFFER0",
    "CUT_BUFFER1",
    "CUT_BUFFER2",
    "CUT_BUFFER3",
    "CUT_BUFFER4",
    "CUT_BUFFER5",
    "CUT_BUFFER6",
    "CUT_BUFFER7",
    "DRAWABLE",
    "FONT",
    "INTEGER",
    "PIXMAP",
    "POINT",
    "RECTANGLE",
    "RESOURCE_MANAGER",
    "RGB_COLOR_MAP",
    "RGB_BEST_MAP",
    "RGB_BLUE_MAP",
    "RGB_DEFAULT_MAP",
    "RGB_GRAY_MAP",
    "RGB_GREEN_MAP",
    "RGB_RED_MAP",
    "STRING",
    "VISUALID",
    "WINDOW",
    "WM_COMMAND",
    "WM_HINTS",
    "WM_CLIENT_MACHINE",
    "WM_ICON_NAME",
    "WM_ICON_SIZE",
    "WM_NAME",
    "WM_NORMAL_HINTS",
    "WM_SIZE_HINTS",
    "WM_ZOOM_HINTS",
    "MIN_SPACE",
    "NORM_SPACE",
    "MAX_SPACE",
    "END_SPACE",
    "SUPERSCRIPT_X",
    "SUPERSCRIPT_Y",
    "SUBSCRIPT_X",
    "SUBSCRIPT_Y",
    "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS",
    "STRIKEOUT_ASCENT",
    "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE",
    "X_HEIGHT",
    "QUAD_WIDTH",
    "WEIGHT",
    "POINT_SIZE",
    "RESOLUTION",
    "COPYRIGHT",
    "NOTICE",
    "FONT_NAME",
    "FAMILY_NAME",
    "FULL_NAME",
    "CAP_HEIGHT",
    "WM_CLASS",
    "WM_TRANSIENT_FOR",
};

AtomNode *atomRoot = nullptr;
Atom lastAtom = 0;
AtomNode **nodeTable = nullptr; // indexed by atom; entry 0 always empty
std::size_t tableLength = 0;    // entries of nodeTable

// Bytes count as signed 8-bit values; the arithmetic wraps modulo 2^32. The middle byte of an
// odd-length name is used twice.
std::uint32_t FingerPrint(const char *s, std::size_t n) {
    std::uint32_t fp = 0;
    for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
        fp = fp * 27 + static_cast<std::uint32_t>(static_cast<signed char>(s[i]));
        fp = fp * 27 + static_cast<std::uint32_t>(static_cast<signed char>(s[n - 1 - i]));
    }
    return fp;
}

void FreeAtom(AtomNode *node) {
    if (node == nullptr) {
        return;
    }
    FreeAtom(node->left);
    FreeAtom(node->right);
    if (node->a > ATOM_COMPOUND_TEXT) {
        ServerFree(const_cast<char *>(node->string));
    }
    ServerFree(node);
}

} // namespace

Atom MakeAtom(const char *name, std::size_t length, bool create) {
    std::uint32_t fp = FingerPrint(name, length);
    AtomNode **np = &atomRoot;
    while (*np != nullptr) {
        AtomNode *node = *np;
        if (fp < node->fingerPrint) {
            np = &node->left;
        } else if (fp > node->fingerPrint) {
            np = &node->right;
        } else {
            // Byte-string comparison that stops at a NUL on either side; a name that is a
            // proper prefix of the node's name sorts before it.
            int comp = std::strncmp(name, node->string, length);
            if (comp < 0 || (comp == 0 && length < std::strlen(node->string))) {
                np = &node->left;
            } else if (comp > 0) {
                np = &node->right;
            } else {
                return node->a;
            }
        }
    }
    if (!create) {
        return 0;
    }
    auto *node = static_cast<AtomNode *>(ServerAlloc(sizeof(AtomNode)));
    if (node == nullptr) {
        return BAD_RESOURCE;
    }
    if (lastAtom < ATOM_COMPOUND_TEXT) {
        node->string = name;
    } else {
        if (length >= static_cast<std::size_t>(LONG_MAX)) {
            ServerFree(node);
            return BAD_RESOURCE;
        }
        auto *copy = static_cast<char *>(ServerAlloc(static_cast<long>(length) + 1));
        if (copy == nullptr) {
            ServerFree(node);
            return BAD_RESOURCE;
        }
        std::memcpy(copy, name, length);
        copy[length] = '\0';
        node->string = copy;
    }
    if (lastAtom + 1 >= tableLength) {
        std::size_t grown = tableLength * 2;
        auto **table = static_cast<AtomNode **>(
            ServerRealloc(nodeTable, static_cast<long>(grown * sizeof(AtomNode *))));
        if (table == nullptr) {
            if (lastAtom >= ATOM_COMPOUND_TEXT) {
                ServerFree(const_cast<char *>(node->string));
            }
            ServerFree(node);
            return BAD_RESOURCE;
        }
        nodeTable = table;
        tableLength = grown;
    }
    node->left = nullptr;
    node->right = nullptr;
    node->fingerPrint = fp;
    node->a = ++lastAtom;
    *np = node;
    nodeTable[node->a] = node;
    return node->a;
}

bool ValidAtom(Atom atom) {
    return atom != 0 && atom <= lastAtom;
}

const char *NameForAtom(Atom atom) {
    if (!ValidAtom(atom)) {
        return nullptr;
    }
    return nodeTable[atom]->string;
}

void InitAtoms() {
    FreeAtom(atomRoot);
    atomRoot = nullptr;
    ServerFree(nodeTable);
    nodeTable = nullptr;
    lastAtom = 0;
    tableLength = 100;
    nodeTable =
        static_cast<AtomNode **>(ServerAlloc(static_cast<long>(tableLength * sizeof(AtomNode *))));
    if (nodeTable == nullptr) {
        ReportFatalServerError("initializing atoms");
    }
    nodeTable[0] = nullptr;
    InternExtraPredefinedAtoms();
    if (lastAtom != ATOM_COMPOUND_TEXT) {
        ReportFatalServerError("initializing atoms");
    }
}

void InternPredefinedAtoms() {
    for (Atom a = 1; a <= LAST_PREDEFINED_ATOM; ++a) {
        const char *name = PredefinedAtomNames[a - 1];
        if (MakeAtom(name, std::strlen(name), true) != a) {
            ReportFatalServerError("initializing atoms");
        }
    }
}

void InternExtraPredefinedAtoms() {
    InternPredefinedAtoms();
    if (MakeAtom("CLIPBOARD", 9, true) != ATOM_CLIPBOARD ||
        MakeAtom("COMPOUND_TEXT", 13, true) != ATOM_COMPOUND_TEXT) {
        ReportFatalServerError("initializing atoms");
    }
}
