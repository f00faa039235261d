/* What the font library alone holds for open fonts, outside the server: the floor of the
 * server's memory per open font (tools/bench/font_memory.py compares the server with it).
 *
 *     font_library_memory DIRECTORY... -- NAME...
 *     font_library_memory DIRECTORY... -- -         (the names one a line on standard input)
 *
 * Initialises the library with minimal client functions, makes one font path element of each
 * directory, then opens each name (the first element that has it, a scaled instance on a
 * second walk as the server does), asks for the metrics of every character of the font as a
 * QueryFont reply reports them, and keeps the font open. Prints a line per name,
 * "font <heap bytes> <name>", the heap the open and the query took, then
 * "total <heap bytes> <fonts opened>" with every font still open, and "rss <kB>".
 */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <X11/X.h>
#include <X11/Xdefs.h>
#include <X11/Xmd.h>
#include <X11/Xproto.h>
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>

/* Atoms: names kept in one growing table, the atom being the index plus one. */
static char **atomNames;
static unsigned long atomCount;
static unsigned long atomRoom;

static Atom MakeAtom(const char *name, unsigned length, int create) {
    for (unsigned long i = 0; i < atomCount; ++i) {
        if (strlen(atomNames[i]) == length && memcmp(atomNames[i], name, length) == 0) {
            return (Atom)(i + 1);
        }
    }
    if (!create) {
        return None;
    }
    if (atomCount == atomRoom) {
        atomRoom = atomRoom == 0 ? 1024 : 2 * atomRoom;
        atomNames = realloc(atomNames, atomRoom * sizeof *atomNames);
        if (atomNames == NULL) {
            abort();
        }
    }
    char *copy = malloc(length + 1);
    if (copy == NULL) {
        abort();
    }
    memcpy(copy, name, length);
    copy[length] = '\0';
    atomNames[atomCount++] = copy;
    return (Atom)atomCount;
}

static int ValidAtom(Atom atom) {
    return atom >= 1 && atom <= atomCount;
}

static const char *NameForAtom(Atom atom) {
    return ValidAtom(atom) ? atomNames[atom - 1] : NULL;
}

#define MOST_TYPES 16
static const xfont2_fpe_funcs_rec *types[MOST_TYPES];
static int typeCount;

static int RegisterType(const xfont2_fpe_funcs_rec *funcs) {
    if (typeCount == MOST_TYPES) {
        return -1;
    }
    types[typeCount] = funcs;
    return typeCount++;
}

static int AuthGeneration(ClientPtr client) {
    (void)client;
    return 0;
}
static Bool SignalClient(ClientPtr client) {
    (void)client;
    return 1;
}
static void DeleteClientId(Font id) {
    (void)id;
}
static void VErrorF(const char *format, va_list args) {
    vfprintf(stderr, format, args);
}
static FontPtr FindOldFont(FSID id) {
    (void)id;
    return NULL;
}
/* The server's resolution at its usual screen: 75 dots per inch, 12 points. */
static FontResolutionRec resolution = {75, 75, 120};
static FontResolutionPtr ClientResolutions(int *count) {
    *count = 1;
    return &resolution;
}
static int DefaultPointSize(void) {
    return 120;
}
static Font nextClientId = 0x10000000;
static Font NewClientId(void) {
    return nextClientId++;
}
static uint32_t TimeInMillis(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
static int InitFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr handler) {
    (void)fpe;
    (void)handler;
    return Successful;
}
static void RemoveFsHandlers(FontPathElementPtr fpe, FontBlockHandlerProcPtr handler, Bool all) {
    (void)fpe;
    (void)handler;
    (void)all;
}
static int serverClient;
static void *ServerClient(void) {
    return &serverClient;
}
static int SetAuthorizations(char **authorizations, int *length, void *client) {
    (void)authorizations;
    (void)length;
    (void)client;
    return 0;
}
static int StoreClientFont(FontPtr font, Font id) {
    (void)font;
    (void)id;
    return 1;
}
static unsigned long ServerGeneration(void) {
    return 1;
}
static int AddFsFd(int fd, FontFdHandlerProcPtr handler, void *data) {
    (void)fd;
    (void)handler;
    (void)data;
    return 1;
}
static void RemoveFsFd(int fd) {
    (void)fd;
}
static void AdjustFsWait(void *wait, unsigned long delay) {
    (void)wait;
    (void)delay;
}

static const xfont2_client_funcs_rec clientFunctions = {
    .version = XFONT2_CLIENT_FUNCS_VERSION,
    .client_auth_generation = AuthGeneration,
    .client_signal = SignalClient,
    .delete_font_client_id = DeleteClientId,
    .verrorf = VErrorF,
    .find_old_font = FindOldFont,
    .get_client_resolutions = ClientResolutions,
    .get_default_point_size = DefaultPointSize,
    .get_new_font_client_id = NewClientId,
    .get_time_in_millis = TimeInMillis,
    .init_fs_handlers = InitFsHandlers,
    .register_fpe_funcs = RegisterType,
    .remove_fs_handlers = RemoveFsHandlers,
    .get_server_client = ServerClient,
    .set_font_authorizations = SetAuthorizations,
    .store_font_client_font = StoreClientFont,
    .make_atom = MakeAtom,
    .valid_atom = ValidAtom,
    .name_for_atom = NameForAtom,
    .get_server_generation = ServerGeneration,
    .add_fs_fd = AddFsFd,
    .remove_fs_fd = RemoveFsFd,
    .adjust_fs_wait_for_delay = AdjustFsWait,
};

static size_t HeapInUse(void) {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

static long ResidentKb(void) {
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmRSS:", 6) == 0) {
            kb = strtol(line + 6, NULL, 10);
        }
    }
    if (status != NULL) {
        fclose(status);
    }
    return kb;
}

/* The format the server opens every font with: bytes and bits most significant first, minimal
 * image rectangle, rows padded to bytes in byte units. */
static const fsBitmapFormat kFormat = BitmapFormatByteOrderMSB | BitmapFormatBitOrderMSB |
                                      BitmapFormatImageRectMin | BitmapFormatScanlinePad8 |
                                      BitmapFormatScanlineUnit8;
static const fsBitmapFormatMask kFormatMask =
    BitmapFormatMaskByte | BitmapFormatMaskBit | BitmapFormatMaskImageRectangle |
    BitmapFormatMaskScanLinePad | BitmapFormatMaskScanLineUnit;

static FontPathElementPtr elements[64];
static int elementCount;

/* The metrics of every character, a row at a time, as a QueryFont reply asks for them. */
static void QueryEveryCharacter(FontPtr font) {
    const FontInfoRec *info = &font->info;
    if (info->firstCol > info->lastCol || info->firstRow > info->lastRow) {
        return;
    }
    unsigned columns = info->lastCol - info->firstCol + 1u;
    unsigned char characters[512];
    xCharInfo *metrics[256];
    for (unsigned row = info->firstRow; row <= info->lastRow; ++row) {
        for (unsigned i = 0; i < columns; ++i) {
            characters[2 * i] = (unsigned char)row;
            characters[2 * i + 1] = (unsigned char)(info->firstCol + i);
        }
        unsigned long found = 0;
        (void)font->get_metrics(font, columns, characters, TwoD16Bit, &found, metrics);
    }
}

static FontPtr OpenName(const char *name) {
    /* The first walk takes the stored names; a second one may scale, as the server's does. */
    for (int walk = 0; walk < 2; ++walk) {
        for (int i = 0; i < elementCount; ++i) {
            FontPathElementPtr element = elements[i];
            FontPtr font = NULL;
            char *alias = NULL;
            int status = types[element->type]->open_font(
                &serverClient, element, 0, name, (int)strlen(name), kFormat,
                kFormatMask, NewClientId(), &font, &alias, NULL);
            if (status == Successful && font != NULL) {
                return font;
            }
            if (status == FontNameAlias && alias != NULL && strcmp(alias, name) != 0) {
                return OpenName(alias);
            }
        }
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (xfont2_init(&clientFunctions) != Successful) {
        fprintf(stderr, "the font library did not start\n");
        return 1;
    }
    int at = 1;
    for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
        if (elementCount == 64) {
            continue;
        }
        FontPathElementPtr element = calloc(1, sizeof *element);
        element->name = strdup(argv[at]);
        element->name_length = (int)strlen(argv[at]);
        element->type = -1;
        for (int t = 0; t < typeCount; ++t) {
            if (types[t]->name_check != NULL && types[t]->name_check(element->name)) {
                element->type = t;
                break;
            }
        }
        if (element->type < 0 || types[element->type]->init_fpe(element) != Successful) {
            fprintf(stderr, "cannot use %s\n", argv[at]);
            continue;
        }
        element->refcount = 1;
        elements[elementCount++] = element;
    }
    size_t start = HeapInUse();
    int opened = 0;
    char line[1024];
    int fromInput = at + 1 < argc && strcmp(argv[at + 1], "-") == 0;
    for (int i = at + 1;; ++i) {
        const char *name;
        if (fromInput) {
            if (fgets(line, sizeof line, stdin) == NULL) {
                break;
            }
            line[strcspn(line, "\n")] = '\0';
            name = line;
        } else {
            if (i >= argc) {
                break;
            }
            name = argv[i];
        }
        if (*name == '\0') {
            continue;
        }
        size_t before = HeapInUse();
        FontPtr font = OpenName(name);
        if (font == NULL) {
            printf("missing %s\n", name);
            continue;
        }
        QueryEveryCharacter(font);
        ++opened;
        printf("font %zu %s\n", HeapInUse() - before, name);
    }
    printf("total %zu %d\n", HeapInUse() - start, opened);
    printf("rss %ld\n", ResidentKb());
    return 0;
}
