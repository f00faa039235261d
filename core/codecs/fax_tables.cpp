// The fax encode and decode tables, built at compile time from the T.4/T.6 code lists.
#include "core/codecs/fax_tables.h"

#include <array>
#include <cstdint>

#include "core/codecs/fax_code_list.h"

namespace {

using fax::CodeListEntry;

constexpr int BitCount(const char *bits) {
    int n = 0;
    while (bits[n] != '\0') {
        ++n;
    }
    return n;
}

constexpr unsigned BitValue(const char *bits) {
    unsigned value = 0;
    for (int i = 0; bits[i] != '\0'; ++i) {
        value = (value << 1) | static_cast<unsigned>(bits[i] == '1');
    }
    return value;
}

constexpr FaxCode MakeCode(const char *bits) {
    int length = BitCount(bits);
    return {static_cast<std::uint16_t>(BitValue(bits) << (16 - length)),
            static_cast<std::uint8_t>(length)};
}

constexpr int CodeIndex(int run) {
    return run < 64 ? run : 63 + run / 64;
}

template <std::size_t N>
constexpr std::array<FaxCode, kFaxCodeTableSize> EncodeTable(const CodeListEntry (&codes)[N]) {
    std::array<FaxCode, kFaxCodeTableSize> table{};
    for (const CodeListEntry &entry : codes) {
        table[CodeIndex(entry.run)] = MakeCode(entry.bits);
    }
    for (const CodeListEntry &entry : fax::kExtendedMakeUpCodes) {
        table[CodeIndex(entry.run)] = MakeCode(entry.bits);
    }
    return table;
}

// Every window value that begins with a code's bits maps to that code.
template <int Bits>
constexpr void Place(std::array<FaxDecodeEntry, (1 << Bits)> &table, const char *bits,
                     std::int16_t run, std::uint8_t makeUp) {
    int length = BitCount(bits);
    unsigned first = BitValue(bits) << (Bits - length);
    unsigned last = first + (1u << (Bits - length));
    for (unsigned i = first; i < last; ++i) {
        table[i] = {run, makeUp, static_cast<std::uint8_t>(length)};
    }
}

template <int Bits, std::size_t N>
constexpr std::array<FaxDecodeEntry, (1 << Bits)> DecodeTable(const CodeListEntry (&codes)[N]) {
    std::array<FaxDecodeEntry, (1 << Bits)> table{};
    for (FaxDecodeEntry &entry : table) {
        entry = {kFaxNoCode, 0, 0};
    }
    for (const CodeListEntry &entry : codes) {
        Place<Bits>(table, entry.bits, static_cast<std::int16_t>(entry.run),
                    static_cast<std::uint8_t>(entry.run >= 64));
    }
    for (const CodeListEntry &entry : fax::kExtendedMakeUpCodes) {
        Place<Bits>(table, entry.bits, static_cast<std::int16_t>(entry.run), 1);
    }
    Place<Bits>(table, fax::kEolCode, kFaxEolCode, 0);
    return table;
}

constexpr std::array<std::uint16_t, 256> ModeTable() {
    std::array<std::uint16_t, 256> table{};
    for (const fax::ModeListEntry &entry : fax::kModeCodes) {
        int length = BitCount(entry.bits);
        unsigned first = BitValue(entry.bits) << (8 - length);
        for (unsigned i = first; i < first + (1u << (8 - length)); ++i) {
            table[i] = static_cast<std::uint16_t>((length << 8) | entry.mode);
        }
    }
    return table;
}

// The vertical codes by offset (-3..3): the mode list's modes 3..9.
constexpr std::array<FaxCode, 7> VerticalTable() {
    std::array<FaxCode, 7> table{};
    for (const fax::ModeListEntry &entry : fax::kModeCodes) {
        if (entry.mode >= 3) {
            table[entry.mode - 3] = MakeCode(entry.bits);
        }
    }
    return table;
}

} // namespace

constexpr std::array<FaxCode, kFaxCodeTableSize> FaxWhiteCodeTable = EncodeTable(fax::kWhiteCodes);
constexpr std::array<FaxCode, kFaxCodeTableSize> FaxBlackCodeTable = EncodeTable(fax::kBlackCodes);
constexpr std::array<FaxCode, 7> FaxVerticalCodeTable = VerticalTable();
constexpr FaxCode FaxPassCode = MakeCode("0001");
constexpr FaxCode FaxHorizontalCode = MakeCode("001");
constexpr FaxCode FaxEolCode = MakeCode(fax::kEolCode);
constexpr std::array<FaxDecodeEntry, 1 << kFaxWhiteWindowBits> FaxWhiteDecodeTable =
    DecodeTable<kFaxWhiteWindowBits>(fax::kWhiteCodes);
constexpr std::array<FaxDecodeEntry, 1 << kFaxBlackWindowBits> FaxBlackDecodeTable =
    DecodeTable<kFaxBlackWindowBits>(fax::kBlackCodes);
constexpr std::array<std::uint16_t, 256> FaxModeDecodeTable = ModeTable();
