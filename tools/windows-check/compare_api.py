#!/usr/bin/python3
"""Compares platform/include (our Windows API on Linux) with the MinGW-w64 Windows headers.

Every constant, type, structure and function that platform/include/windows.h and winsock.h
declare must be the Windows one: same value, same size and signedness, same members at the
same offsets, same parameter and result types. Where they differ, ours is wrong.

How: clang lists what our headers declare (its JSON syntax tree, and -dD for macros); a
probe compiled and run on Linux against our headers prints each value, size, offset and a
type descriptor; this becomes a file of static_asserts that the MinGW-w64 compiler checks
against the real headers (nothing is run for Windows). Each failed assert names the item.
Both sides are x86-64 with 32-bit LONG and DWORD, so sizes and offsets are comparable.

Usage: compare_api.py <repository root> <work folder>; exit status 1 when anything differs.
Called by tools/windows-check.sh.
"""
import json
import os
import re
import subprocess
import sys

HEADERS = ["windows.h", "winsock.h"]
# The Windows the server is written for: NT 5.0, the platform's default identity (some values,
# such as PROCESS_ALL_ACCESS and WM_KEYLAST, depend on it).
WINDOWS_VERSION = ["-D_WIN32_WINNT=0x0500", "-DWINVER=0x0500"]
# Our names for Windows types that the C library of Linux takes (winsock.h renames them).
WINDOWS_NAME = {"WinsockFdSet": "fd_set", "WinsockTimeval": "timeval", "WinsockULong": "u_long"}

# Descriptors of types, the same code for both compilers (C++20 constexpr std::string).
DESCRIBE = r"""
#include <cstddef>
#include <cstdint>
#include <type_traits>
namespace txcheck {
// A short text usable in constant expressions (GCC 12's std::string is not, in practice).
struct Text {
    char data[512] = {};
    std::size_t length = 0;
    constexpr Text() = default;
    constexpr Text(const char *s) {
        while (s[length] != 0) {
            data[length] = s[length];
            ++length;
        }
    }
    constexpr Text operator+(const Text &o) const {
        Text t = *this;
        for (std::size_t i = 0; i < o.length && t.length < sizeof data - 1; ++i) {
            t.data[t.length++] = o.data[i];
        }
        return t;
    }
    constexpr bool operator==(const char *s) const {
        std::size_t i = 0;
        for (; i < length; ++i) {
            if (s[i] != data[i]) {
                return false;
            }
        }
        return s[i] == 0;
    }
    const char *c_str() const { return data; }
};
constexpr Text Number(std::size_t n) {
    char digit[2] = {static_cast<char>('0' + n % 10), 0};
    return n < 10 ? Text(digit) : Number(n / 10) + Text(digit);
}
template <typename T> constexpr Text Describe();
template <typename... A> constexpr Text Arguments() {
    Text s;
    ((s = s + Describe<A>() + ","), ...);
    return s;
}
template <typename T> struct Fn;
template <typename R, typename... A> struct Fn<R(A...)> {
    static constexpr Text Of() { return Text("F(") + Arguments<A...>() + ")" + Describe<R>(); }
};
template <typename T> constexpr Text Describe() {
    using U = std::remove_cv_t<T>;
    Text c = std::is_const_v<T> ? "k" : "";
    if constexpr (std::is_void_v<U>) {
        return c + "v";
    } else if constexpr (std::is_same_v<U, char>) {
        return c + "c";
    } else if constexpr (std::is_same_v<U, wchar_t>) {
        return c + "w";
    } else if constexpr (std::is_same_v<U, bool>) {
        return c + "b";
    } else if constexpr (std::is_enum_v<U>) {
        return c + "e" + Number(sizeof(U));
    } else if constexpr (std::is_integral_v<U>) {
        return c + (std::is_signed_v<U> ? "i" : "u") + Number(sizeof(U));
    } else if constexpr (std::is_floating_point_v<U>) {
        return c + "f" + Number(sizeof(U));
    } else if constexpr (std::is_pointer_v<U>) {
        return c + "p" + Describe<std::remove_pointer_t<U>>();
    } else if constexpr (std::is_function_v<U>) {
        return Fn<U>::Of();
    } else if constexpr (std::is_array_v<U>) {
        return c + "a" + Number(std::extent_v<U>) + Describe<std::remove_extent_t<U>>();
    } else if constexpr (std::is_union_v<U>) {
        return c + "U" + Number(sizeof(U));
    } else if constexpr (requires { U::unused; requires sizeof(U) == sizeof(int); }) {
        return c + "h"; // a handle's structure, which Windows declares with one member
    } else if constexpr (requires { sizeof(U); }) {
        return c + "s" + Number(sizeof(U));
    } else {
        return c + "h"; // an opaque structure (a handle's)
    }
}
template <typename T> constexpr long long Value(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<long long>(reinterpret_cast<std::intptr_t>(v));
    } else {
        return static_cast<long long>(v);
    }
}
} // namespace txcheck
"""


def run(command, **kw):
    result = subprocess.run(command, capture_output=True, text=True, **kw)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit("compare_api: failed: " + " ".join(command))
    return result.stdout


class Walker:
    """Follows clang's JSON dump in order; a location names its file only when it changes."""

    def __init__(self, ours):
        self.ours = ours
        self.file = None

    def locate(self, loc):
        if not loc:
            return
        for key in ("spellingLoc", "expansionLoc"):
            if key in loc:
                self.locate(loc[key])
        if "file" in loc:
            self.file = loc["file"]

    def node_is_ours(self, node):
        self.locate(node.get("loc"))
        mine = self.file is not None and os.path.realpath(self.file).startswith(self.ours)
        rng = node.get("range", {})
        self.locate(rng.get("begin"))
        self.locate(rng.get("end"))
        return mine


def declarations(root, work):
    include = os.path.join(root, "platform", "include")
    probe = os.path.join(work, "declared.cpp")
    with open(probe, "w") as f:
        for h in HEADERS:
            f.write("#include <%s>\n" % h)
    dump = run(["clang++", "-std=c++20", "-w", "-I", include, "-Xclang", "-ast-dump=json",
                "-fsyntax-only", probe])
    tree = json.loads(dump)
    walker = Walker(os.path.realpath(include) + os.sep)
    found = {"function": [], "constant": [], "type": [], "record": {}}

    def fields(record, prefix_ok=True):
        out = []
        for child in record.get("inner", []):
            if child.get("kind") == "FieldDecl":
                if child.get("name"):
                    out.append(child["name"])
            elif child.get("kind") == "CXXRecordDecl" and not child.get("name"):
                out.extend(fields(child))  # members of an anonymous struct or union
        return out

    def visit(node, top):
        mine = walker.node_is_ours(node)
        kind = node.get("kind")
        name = node.get("name")
        if top and mine and name and not name.startswith("TX_"):
            if kind == "FunctionDecl":
                # By its declared type: the C library may overload the name (select).
                found["function"].append((name, node["type"]["qualType"]))
            elif kind == "VarDecl":
                found["constant"].append(name)
            elif kind in ("TypedefDecl", "TypeAliasDecl"):
                found["type"].append(name)
            elif kind == "CXXRecordDecl" and node.get("completeDefinition"):
                found["record"][name] = fields(node)
            elif kind == "EnumDecl":
                for child in node.get("inner", []):
                    if child.get("kind") == "EnumConstantDecl":
                        found["constant"].append(child["name"])
        for child in node.get("inner", []):
            visit(child, top and kind in ("TranslationUnitDecl", "LinkageSpecDecl"))

    visit(tree, True)

    # Object-like macros with a value, defined in our headers.
    text = run(["g++", "-std=c++20", "-I", include, "-E", "-dD", probe])
    current = None
    for line in text.splitlines():
        marker = re.match(r'# \d+ "([^"]+)"', line)
        if marker:
            current = os.path.realpath(marker.group(1))
            continue
        m = re.match(r"#define (\w+) (.+)", line)
        if m and current and current.startswith(walker.ours):
            if m.group(1).startswith("TX_") or m.group(1) in ("fd_set", "h_addr"):
                continue
            if m.group(1) in ("timeval", "u_long"):
                found["type"].append(m.group(1))  # a renamed type (see WINDOWS_NAME)
                continue
            found["constant"].append(m.group(1))
    # A name's own macro for a function of ours (none today) would be listed twice: keep one.
    for key in ("function", "constant", "type"):
        found[key] = sorted(set(found[key]))
    return found


def main():
    root, work = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    found = declarations(root, work)

    # The probe prints the facts of our headers as the lines of the Windows-side check.
    lines = ['#include <cstdio>']
    lines += ["#include <%s>" % h for h in HEADERS]
    lines.append(DESCRIBE)
    lines.append("void Say(const char *line) { std::puts(line); }")
    lines.append("int main() {")
    lines.append("    char b[1024];")
    for name in found["constant"]:
        lines.append('    if constexpr (std::is_integral_v<decltype(%s)> ||'
                     ' std::is_enum_v<decltype(%s)>) {' % (name, name))
        lines.append('        std::snprintf(b, sizeof b, "TX_CONSTANT(%s, %%lldLL)", '
                     'txcheck::Value(%s)); Say(b);' % (name, name))
        lines.append('    } else if constexpr (std::is_pointer_v<decltype(%s)>) {' % name)
        lines.append('        std::snprintf(b, sizeof b, "TX_POINTER(%s, %%lldLL)", '
                     'txcheck::Value(%s)); Say(b);' % (name, name))
        lines.append("    }")
    for name in found["type"]:
        lines.append('    std::snprintf(b, sizeof b, "TX_TYPE(%s, \\"%%s\\")", '
                     'txcheck::Describe<%s>().c_str()); Say(b);' % (name, name))
    for name, members in sorted(found["record"].items()):
        lines.append('    std::snprintf(b, sizeof b, "TX_SIZE(%s, %%zu)", sizeof(%s)); Say(b);'
                     % (name, name))
        for m in members:
            lines.append('    std::snprintf(b, sizeof b, "TX_FIELD(%s, %s, %%zu, \\"%%s\\")", '
                         'offsetof(%s, %s), txcheck::Describe<decltype(%s::%s)>().c_str()); Say(b);'
                         % (name, m, name, m, name, m))
    for name, signature in found["function"]:
        lines.append('    std::snprintf(b, sizeof b, "TX_FUNCTION(%s, \\"%%s\\")", '
                     'txcheck::Describe<%s>().c_str()); Say(b);' % (name, signature))
    lines.append("}")
    probe = os.path.join(work, "probe.cpp")
    with open(probe, "w") as f:
        f.write("\n".join(lines) + "\n")
    binary = os.path.join(work, "probe")
    run(["g++", "-std=c++20", "-w", "-I", os.path.join(root, "platform", "include"), probe,
         "-o", binary])
    facts = run([binary])

    prologue = ["// Generated by tools/windows-check/compare_api.py: platform/include's facts,",
                "// checked against the MinGW-w64 headers.",
                "#include <cstddef>", "#include <windows.h>", "#include <winsock.h>"]
    prologue += ["using %s = %s;" % (ours, theirs) for ours, theirs in WINDOWS_NAME.items()]
    prologue.append(DESCRIBE)
    asserts, pointers = list(prologue), list(prologue)
    asserts += [
        '#define TX_CONSTANT(n, v) static_assert(txcheck::Value(n) == (v), "constant " #n);',
        '#define TX_TYPE(n, d) static_assert(txcheck::Describe<n>() == d, "type " #n " is " d);',
        '#define TX_SIZE(n, s) static_assert(sizeof(n) == (s), "size of " #n);',
        '#define TX_FIELD(n, m, o, d) static_assert(offsetof(n, m) == (o), "offset of " #n "." #m);'
        ' static_assert(txcheck::Describe<decltype(n::m)>() == d, "type of " #n "." #m " is " d);',
        '#define TX_FUNCTION(n, d) static_assert(txcheck::Describe<decltype(n)>() == d,'
        ' "signature of " #n " is " d);']
    # A pointer constant is a cast, which no constant expression may hold: the optimiser folds
    # the comparison (in a file of its own, compiled through to code), and a call left behind
    # names the constant in an error.
    pointers.append('#define TX_POINTER(n, v) extern "C" void differs_##n()'
                    ' __attribute__((error("constant " #n " differs")));'
                    ' void check_##n() { if (txcheck::Value(n) != (v)) differs_##n(); }')
    for line in facts.splitlines():
        name = re.match(r"TX_\w+\((\w+)", line).group(1)
        if line.startswith("TX_POINTER"):
            pointers.append(line)
        elif line.startswith(("TX_FUNCTION", "TX_TYPE")):
            # A Windows macro of a function's name (CreateWindowA) has no type to compare:
            # the compile of our code against the real headers covers its use.
            asserts += ["#ifndef " + name, line, "#endif"]
        else:
            asserts.append(line)
    problems = []
    failed = False
    for file_name, lines, mode in (("windows_api_check.cpp", asserts, ["-fsyntax-only"]),
                                   ("windows_api_pointers.cpp", pointers,
                                    ["-O2", "-c", "-o", os.devnull])):
        check = os.path.join(work, file_name)
        with open(check, "w") as f:
            f.write("\n".join(lines) + "\n")
        result = subprocess.run(["x86_64-w64-mingw32-g++-win32", "-std=c++20", "-fmax-errors=0",
                                 "-DWIN32"] + WINDOWS_VERSION + mode + [check],
                                capture_output=True, text=True)
        if result.returncode != 0:
            failed = True
            problems += [m.group(1) for m in
                         (re.search(r"error: (.*)", l) for l in result.stderr.splitlines()) if m]
            problems.append("(details: x86_64-w64-mingw32-g++ -std=c++20 %s)" % check)
    counts = {k: len(v) for k, v in found.items()}
    if failed:
        print("compare_api: platform/include differs from the Windows headers (ours is wrong):")
        for p in problems:
            print("  " + p)
        return 1
    print("compare_api: platform/include agrees with the Windows headers "
          "(%d constants, %d types, %d structures, %d functions)"
          % (counts["constant"], counts["type"], counts["record"], counts["function"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
