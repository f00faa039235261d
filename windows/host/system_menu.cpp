#include "windows/host/system_menu.h"

SupportLibrary supportLibrary = {};

namespace {

// An entry of the library as the type the caller expects, or null.
template <typename Proc> Proc Entry(const char *name) {
    FARPROC proc = GetProcAddress(supportLibrary.module, name);
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

} // namespace

void LoadSupportLibrary() {
    supportLibrary = {};
    supportLibrary.module = LoadLibraryA("ODSUPHN.DLL");
    if (supportLibrary.module == nullptr) {
        return;
    }
    supportLibrary.attach = Entry<ODSuppAttachProc>("ODSuppAttach");
    supportLibrary.detach = Entry<ODSuppDetachProc>("ODSuppDetach");
    supportLibrary.onCommandRange = Entry<ODSuppOnCommandRangeProc>("ODSuppOnCommandRange");
}

void FreeSupportLibrary() {
    if (supportLibrary.detach != nullptr && supportLibrary.handle != nullptr) {
        supportLibrary.detach(supportLibrary.handle);
    }
    if (supportLibrary.module != nullptr) {
        FreeLibrary(supportLibrary.module);
    }
    supportLibrary = {};
}
