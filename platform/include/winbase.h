// KERNEL: processes, handles, errors, the tick counter, modules, strings, files, memory.
// Declarations only; each area's functions are defined in platform/kernel/.
#pragma once

#include "windef.h"

// Errors (GetLastError values).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// Wait results.
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;

// The program's entry, defined by the application and called by the layer's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// number x numerator / denominator through 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit 32 bits.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// Modules. Optional libraries are absent unless a test registered an in-process double
// (platform/testing/libraries.h); a loaded module's handle is at least 32.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
BOOL WINAPI FreeLibrary(HMODULE module);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
UINT WINAPI SetErrorMode(UINT mode);

// The system's default language: a primary language in the low 10 bits, a sublanguage above.
using LANGID = WORD;
constexpr WORD PRIMARYLANGID(LANGID language) {
    return static_cast<WORD>(language & 0x3FF);
}
LANGID WINAPI GetSystemDefaultLangID();

// Files through the 16-bit compatible calls. An HFILE is a host file descriptor.
constexpr UINT OFS_MAXPATHNAME = 128;
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
using LPOFSTRUCT = OFSTRUCT *;

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_SHARE_COMPAT = 0x0000;
constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
constexpr UINT OF_SHARE_DENY_READ = 0x0030;
constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
constexpr UINT OF_PARSE = 0x0100;
constexpr UINT OF_DELETE = 0x0200;
constexpr UINT OF_CREATE = 0x1000;
constexpr UINT OF_EXIST = 0x4000;

constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;

HFILE WINAPI OpenFile(LPCSTR fileName, LPOFSTRUCT reOpenBuff, UINT style);
HFILE WINAPI _lopen(LPCSTR pathName, int readWrite);
HFILE WINAPI _lcreat(LPCSTR pathName, int attribute);
UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT bytes);
UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT bytes);
LONG WINAPI _llseek(HFILE file, LONG offset, int origin);
HFILE WINAPI _lclose(HFILE file);

// File attributes and full path names. Times are FILETIMEs: 100-nanosecond intervals since
// 1 January 1601 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME *;

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA *;

constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA *;

// The entries of a folder whose names match the last component of fileName ("*" any run of
// characters, "?" any one), "." and ".." included, in no particular order. A symbolic link is
// reported with FILE_ATTRIBUTE_REPARSE_POINT and the attributes of the link itself.
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND
// when the folder cannot be read. FindNextFileA: FALSE with ERROR_NO_MORE_FILES at the end.
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData);
BOOL WINAPI FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findFileData);
BOOL WINAPI FindClose(HANDLE findFile);

// INVALID_FILE_ATTRIBUTES with the error when the file cannot be reached.
DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
// infoLevel must be GetFileExInfoStandard; information is a WIN32_FILE_ATTRIBUTE_DATA.
BOOL WINAPI GetFileAttributesExA(LPCSTR fileName, GET_FILEEX_INFO_LEVELS infoLevel,
                                 LPVOID fileInformation);
// The name made absolute against the current folder, "." and ".." components resolved by
// their text alone (the file need not exist). Returns the length without the terminator, or
// when the buffer is too small the size it needs with the terminator, or 0 with the error.
// filePart, when given, points at the last component in the buffer.
DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer,
                              LPSTR *filePart);

// Files by handle. New files are private to the user (mode 0600); CREATE_ALWAYS makes an
// existing file private too. FILE_FLAG_OPEN_REPARSE_POINT refuses a symbolic link as the last
// path component.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CANT_ACCESS_FILE = 1920;

struct SECURITY_ATTRIBUTES;
// Asynchronous file positions; only null is accepted (every call completes at once).
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        void *Pointer;
    };
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED *;
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          SECURITY_ATTRIBUTES *attributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
// The low 32 bits of the size; the high ones in *sizeHigh when given. INVALID_FILE_SIZE on
// failure.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);

// The Windows folder (the setting TESSELLAN_WINDOWS_DIR, else the installation folder),
// without a trailing separator unless it is the root; the length, or the size needed when
// the buffer is too small, or 0.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);

// Starts a program. The command line is split into words as Windows programs split theirs
// (blanks separate, double quotes group, \" is a quote) and run by argument vector, never
// through a shell; the first word (its backslashes taken as '/') is looked up on the search
// path. Greater than 31 when
// started; ERROR_FILE_NOT_FOUND (2) when the program is missing, 0 for other failures. The
// server never waits for it.
UINT WINAPI WinExec(LPCSTR commandLine, UINT showCommand);

// Global memory blocks. Every block is movable: GlobalLock gives its bytes until GlobalFree.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
// Null when freed; the handle itself when it is not a live block.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
// The block's size in bytes; 0 for a handle that is not a live block.
SIZE_T WINAPI GlobalSize(HGLOBAL memory);

// The process heap (the C run-time's). HeapCompact gives the heap's free pages back to the
// system, as Windows decommits large free blocks, and returns the size of the largest free
// block left (0 when it cannot tell); any other heap gets 0 and ERROR_INVALID_HANDLE.
HANDLE WINAPI GetProcessHeap();
SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags);

// The default printer and other profile entries of the virtual machine: only
// ("windows", "device") is known; the setting TESSELLAN_PRINTER_DIR gives a printer
// "Tessellan Printer,tessellan,FILE:" that writes its pages there.
DWORD WINAPI GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size);

// Kernel objects: one handle table for files, file mappings, mutexes and processes
// (platform/kernel/handle_table.h). Named mappings and mutexes are shared with the other
// processes of the same user.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

// Folders. A folder made by CreateDirectoryA is its user's own (others can neither list nor
// enter it), as a folder under a Windows user's profile is. GetTempPathA gives the user's
// temporary folder ($TMPDIR, else /tmp) with a trailing separator; it returns the length
// without the terminator, or the size needed with it when the buffer is too small.
BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
BOOL WINAPI RemoveDirectoryA(LPCSTR pathName);
DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer);

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;

BOOL WINAPI CloseHandle(HANDLE object);

// file: INVALID_HANDLE_VALUE for memory backed by the page file (zero-filled when created),
// or a file handle. Named objects that exist already are opened, and GetLastError() then
// answers ERROR_ALREADY_EXISTS (else ERROR_SUCCESS).
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                 DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh,
                            DWORD fileOffsetLow, SIZE_T numberOfBytesToMap);
BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress);

// Mutexes belong to the thread that acquired them; an owner that ends while holding one
// leaves it abandoned, and the next wait gets it with WAIT_ABANDONED.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE WINAPI OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL WINAPI ReleaseMutex(HANDLE mutex);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

LONG WINAPI InterlockedExchange(LONG volatile *target, LONG value);

// Processes. A process handle answers STILL_ACTIVE while the process runs.
DWORD WINAPI GetCurrentProcessId();
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);

constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA *;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION *;

// Starts applicationName (or, when null, the first word of commandLine) directly, never
// through a command interpreter; the child's arguments are the words of commandLine split as
// Windows splits them. With STARTF_USESTDHANDLES the child's standard input, output and error
// are the given file handles (a null handle: the null device). FALSE with
// ERROR_FILE_NOT_FOUND when the program is missing or not executable. The process handle
// answers WaitForSingleObject, GetExitCodeProcess and TerminateProcess; hThread is null.
BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                           DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                           LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation);
void WINAPI Sleep(DWORD milliseconds);

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD WINAPI GetTickCount();

// The platform's identity: Windows NT 5.0 unless the setting TESSELLAN_WINDOWS_VERSION
// names another.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
using LPOSVERSIONINFOA = OSVERSIONINFOA *;

// dwOSVersionInfoSize must be 148; else FALSE with ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA versionInformation);
// Low byte major version, next byte minor version; high word the build, with bit 31 set
// on the platforms other than NT.
DWORD WINAPI GetVersion();

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_MIPS = 1;
constexpr WORD PROCESSOR_ARCHITECTURE_ALPHA = 2;
constexpr WORD PROCESSOR_ARCHITECTURE_PPC = 3;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
constexpr DWORD PROCESSOR_INTEL_386 = 386;
constexpr DWORD PROCESSOR_INTEL_486 = 486;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO *;

void WINAPI GetSystemInfo(LPSYSTEM_INFO systemInfo);
