// exports_test.cc - the built libqelf4log.so as a program sees it: it loads with dlopen,
// its dynamic symbol table defines exactly the two documented functions, and in a fresh
// process it takes its settings from the environment and writes the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef QELF4LOG_SO
#error "QELF4LOG_SO must name the built shared library"
#endif

namespace {

using EnabledFn = int32_t (*)(uint32_t);
using TraceFn = int32_t (*)(uint32_t, const char *, int32_t, const char *, const char *, int32_t,
                            int32_t, const char *);

std::vector<unsigned char> ReadBytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the symbols the file's dynamic symbol table defines with global or weak binding
// (what another module can bind to). Empty on a malformed file.
std::set<std::string> DefinedDynamicSymbols(const std::vector<unsigned char> &elf) {
    std::set<std::string> names;
    if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0 ||
        elf[EI_CLASS] != ELFCLASS64)
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    auto section = [&](std::size_t i, Elf64_Shdr &sh) {
        const std::size_t off = eh.e_shoff + i * eh.e_shentsize;
        if (off + sizeof sh > elf.size()) return false;
        std::memcpy(&sh, elf.data() + off, sizeof sh);
        return true;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sym, str;
        if (!section(i, sym) || sym.sh_type != SHT_DYNSYM) continue;
        if (!section(sym.sh_link, str) || sym.sh_offset + sym.sh_size > elf.size()) return {};
        for (std::size_t s = 0; s * sizeof(Elf64_Sym) < sym.sh_size; ++s) {
            Elf64_Sym es;
            std::memcpy(&es, elf.data() + sym.sh_offset + s * sizeof es, sizeof es);
            const unsigned bind = ELF64_ST_BIND(es.st_info);
            if (es.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (str.sh_offset + es.st_name >= elf.size()) return {};
            names.insert(reinterpret_cast<const char *>(elf.data() + str.sh_offset + es.st_name));
        }
    }
    return names;
}

TEST(Exports, ExactlyTheTwoFunctionsAreDefined) {
    const auto elf = ReadBytes(QELF4LOG_SO);
    ASSERT_FALSE(elf.empty()) << QELF4LOG_SO;
    const std::set<std::string> expect = {"qelf_isTraceEnabledFor", "qelf_trace"};
    EXPECT_EQ(DefinedDynamicSymbols(elf), expect);
}

TEST(Exports, LoadsAndResolvesByName) {
    void *lib = ::dlopen(QELF4LOG_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    EXPECT_NE(::dlsym(lib, "qelf_isTraceEnabledFor"), nullptr);
    EXPECT_NE(::dlsym(lib, "qelf_trace"), nullptr);
    // Internals stay hidden even from a program that looks for them by name.
    EXPECT_EQ(::dlsym(lib, "_ZN8qelf4log13ResetForTestsEv"), nullptr);
    EXPECT_EQ(::dlsym(lib, "_ZN8qelf4log15CurrentSettingsEv"), nullptr);
    ::dlclose(lib);
}

// In a child process (so the settings are read fresh): environment set, library loaded by
// name, enable question and one record.
TEST(Exports, FreshProcessReadsEnvironmentAndWritesRecord) {
    char pattern[] = "/tmp/qelf4log-so-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string log = (dir / "trace.log").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QELF4LOG_LEVELS", "2,3,4", 1);
        ::setenv("QELF4LOG_FILE", log.c_str(), 1);
        void *lib = ::dlopen(QELF4LOG_SO, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) ::_exit(10);
        auto enabled = reinterpret_cast<EnabledFn>(::dlsym(lib, "qelf_isTraceEnabledFor"));
        auto trace = reinterpret_cast<TraceFn>(::dlsym(lib, "qelf_trace"));
        if (enabled == nullptr || trace == nullptr) ::_exit(11);
        if (enabled(3) != 1 || enabled(5) != 0 || enabled(1) != 0) ::_exit(12);
        if (trace(2, "FIO", 0, "InitFIO", "qeldnint.cc", 77, 256, "Init_FIO()") != 0) ::_exit(13);
        if (trace(5, "FIO", 0, "InitFIO", "qeldnint.cc", 78, 256, "not wanted") != 1) ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(log);
    std::string line, extra;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_FALSE(std::getline(in, extra)) << "only one record expected";
    const std::string tail = "|pid " + std::to_string(pid) + "|2|FIO|InitFIO|qeldnint.cc|77|Init_FIO()";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
