// exports_test.cc - the dynamic symbols of libqeldf.so, read from the file's ELF dynamic
// symbol table: the library exports every entry point of its public interface and nothing
// else, so no internal routine becomes part of what callers can bind to.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "qeltest_env.h"

namespace {

// The exported functions of the library: ordinals 1 to 18, 30 and 31, and the block listing.
const std::set<std::string> kEntryPoints = {
    "qelDfGetDocDescription", "qelDfGetFolderDescription",  "qelDfCreateFolder",
    "qelDfStoreDoc",          "qelDfDeleteDoc",             "qelDfGetFolderPassword",
    "qelDfRetrieveDoc",       "qelDfStoreDDD",              "qelDfStoreData",
    "qelDfRetrieveNext",      "qelDfAbortHandle",           "qelDfDeleteFolder",
    "qelDfCopyDoc",           "qelDfMoveDoc",               "qelDfChangeDocDesc",
    "qelDfChangeFolderDesc",  "qelDfChangeFolderSize",      "qelDfSetupDynamicStausCallBack",
    "qelDfInitFIO",           "qelDfTermFIO",               "qelDfGetBlockDescription",
};

// What the dynamic symbol table of a 64-bit ELF file defines with global or weak binding and
// default or protected visibility (the symbols other objects can bind to), with their types.
struct DynamicSymbols {
    std::string error;  // why the file could not be read
    std::set<std::string> functions;
    std::set<std::string> others;
};

DynamicSymbols ReadDynamicSymbols(const std::string& path) {
    DynamicSymbols out;
    const std::string image = qeltest::ReadFile(path);
    auto within = [&](uint64_t offset, uint64_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    if (!within(0, sizeof(Elf64_Ehdr))) return {"file too short", {}, {}};
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return {"not a 64-bit ELF file", {}, {}};
    }
    auto section = [&](uint32_t index, Elf64_Shdr* s) {
        const uint64_t at = header.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || !within(at, sizeof *s)) return false;
        std::memcpy(s, image.data() + at, sizeof *s);
        return true;
    };
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols{}, strings{};
        if (!section(i, &symbols)) return {"bad section table", {}, {}};
        if (symbols.sh_type != SHT_DYNSYM) continue;
        if (!section(symbols.sh_link, &strings) || !within(symbols.sh_offset, symbols.sh_size) ||
            !within(strings.sh_offset, strings.sh_size) || strings.sh_size == 0) {
            return {"bad dynamic symbol table", {}, {}};
        }
        for (uint64_t at = symbols.sh_offset + sizeof(Elf64_Sym);
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED) ||
                symbol.st_name >= strings.sh_size) {
                continue;
            }
            const char* name = image.data() + strings.sh_offset + symbol.st_name;
            const std::string text(name, strnlen(name, strings.sh_size - symbol.st_name));
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC) {
                out.functions.insert(text);
            } else {
                out.others.insert(text);
            }
        }
        return out;
    }
    return {"no dynamic symbol table", {}, {}};
}

TEST(QeldfDynamicSymbols, EveryEntryPointAndNothingElse) {
    const DynamicSymbols symbols = ReadDynamicSymbols(QELDF_LIBRARY);
    ASSERT_EQ(symbols.error, "") << QELDF_LIBRARY;
    for (const std::string& name : kEntryPoints) {
        EXPECT_TRUE(symbols.functions.count(name)) << "not exported: " << name;
    }
    for (const std::string& name : symbols.functions) {
        EXPECT_TRUE(kEntryPoints.count(name)) << "exported beyond the interface: " << name;
    }
    // No data object is shared either.
    for (const std::string& name : symbols.others) ADD_FAILURE() << "data exported: " << name;
}

// The reader itself: a file that is no ELF image is reported, not read as an empty table.
TEST(QeldfDynamicSymbols, ReaderRefusesWhatIsNoElfFile) {
    const std::string path = ::testing::TempDir() + "/qeldf_exports_not_elf";
    qeltest::WriteFile(path, std::string(200, 'x'));
    EXPECT_EQ(ReadDynamicSymbols(path).error, "not a 64-bit ELF file");
    qeltest::WriteFile(path, "\x7f" "EL");
    EXPECT_EQ(ReadDynamicSymbols(path).error, "file too short");
    std::remove(path.c_str());
}

}  // namespace
