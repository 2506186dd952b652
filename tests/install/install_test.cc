// install_test.cc - the installed tree as a user gets it: `cmake --install` of this build into
// a temporary prefix, then the libraries with their SONAME links, the modules under their
// plain names (loaded by name along LIBPATH), headers, template and tools, and the example
// built as an outside project against the prefix through find_package and through
// pkg-config, then run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "example_support.h"
#include "qelhost_dos.h"

namespace {

namespace fs = std::filesystem;
using qelinstall::Quote;

// A temporary folder holding the installed prefix; made once per test process.
class InstalledTree : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tests share one install. mkdtemp
    // replaces the XXXXXX in place, which is why base is a writable string and is copied into
    // root_ afterwards. Neither failure is reported here: a missing folder leaves root_ null, a
    // failed install leaves its exit code and output in install_, and SetUp turns both into test
    // failures.
    static void SetUpTestSuite() {
        std::string base = (fs::temp_directory_path() / "qelinstall.XXXXXX").string();
        if (mkdtemp(base.data()) == nullptr) return;
        // Has to come before the install command is put together, because prefix() dereferences
        // root_.
        root_ = new std::string(base);
        install_ = qeltest::RunShell(Quote(QEL_CMAKE_COMMAND) + " --install " +
                                         Quote(QEL_BUILD_DIR) + " --prefix " + Quote(prefix()),
                                     *root_ + "/install.err");
    }
    // Removes the prefix together with the probe and example build folders the tests put beside
    // it. The error_code overload keeps a file that cannot be removed from throwing out of the
    // teardown.
    static void TearDownTestSuite() {
        if (root_ == nullptr) return;
        std::error_code ignored;
        fs::remove_all(*root_, ignored);
        delete root_;
        root_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body. That is what lets the tests and
    // the path helpers below dereference root_ without a check of their own.
    void SetUp() override {
        ASSERT_NE(root_, nullptr) << "no temporary folder";
        ASSERT_EQ(install_.code, 0) << install_.out << install_.err;
    }

    static std::string prefix() { return *root_ + "/prefix"; }
    static std::string libDir() { return prefix() + "/" QEL_INSTALL_LIBDIR; }
    static std::string moduleDir() { return libDir() + "/qel/modules"; }
    static std::string templatePath() {
        return prefix() + "/" QEL_INSTALL_DATADIR "/qel/notes.ini.template";
    }
    // Each command is given the same file for its standard error, so commands have to run one
    // after another, and the text to report is the copy in the returned result.
    static qeltest::ShellResult Run(const std::string& command) {
        return qeltest::RunShell(command, *root_ + "/command.err");
    }
    // The value of a dynamic-section entry (SONAME, RUNPATH) of an ELF file, "" when absent.
    static std::string DynamicEntry(const std::string& file, const std::string& entry) {
        // readelf prints a line such as "(SONAME) Library soname: [libqeldf.so.1]". The search
        // starts at the parenthesised tag and takes what lies between the next brackets, here
        // libqeldf.so.1.
        qeltest::ShellResult r = Run("readelf -d " + Quote(file));
        const size_t at = r.out.find("(" + entry + ")");
        if (at == std::string::npos) return "";
        const size_t open = r.out.find('[', at), close = r.out.find(']', at);
        return open == std::string::npos || close == std::string::npos
                   ? ""
                   : r.out.substr(open + 1, close - open - 1);
    }

    // A pointer and not a plain string, so that null can mean "no temporary folder". Both members
    // are static because the suite-level functions that fill and release them have no fixture
    // object.
    static std::string* root_;
    static qeltest::ShellResult install_;
};

std::string* InstalledTree::root_ = nullptr;
qeltest::ShellResult InstalledTree::install_;

TEST_F(InstalledTree, LibrariesCarryTheirSonameAndLinks) {
    for (const char* name : {"qeldf", "qeldnhcv", "inotes", "qelhost", "qelf4log"}) {
        SCOPED_TRACE(name);
        const std::string base = libDir() + "/lib" + name + ".so";
        std::error_code ec;
        // Follows the chain one link at a time: libqeldf.so to libqeldf.so.1 to libqeldf.so.1.0.0.
        // read_symlink returns the target as it is stored, so an absolute path in a link would
        // fail the comparison even if it led to the right file.
        ASSERT_TRUE(fs::is_symlink(base, ec)) << base;
        EXPECT_EQ(fs::read_symlink(base, ec).string(), std::string("lib") + name + ".so.1");
        ASSERT_TRUE(fs::is_symlink(base + ".1", ec));
        EXPECT_EQ(fs::read_symlink(base + ".1", ec).string(),
                  std::string("lib") + name + ".so.1.0.0");
        // symlink_status does not follow links, so the end of the chain has to be the file itself
        // and not one more link.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(base + ".1.0.0", ec)));
        EXPECT_EQ(DynamicEntry(base + ".1.0.0", "SONAME"), std::string("lib") + name + ".so.1");
        // The libraries find each other beside themselves, wherever the tree lies.
        EXPECT_EQ(DynamicEntry(base + ".1.0.0", "RUNPATH"), "$ORIGIN");
    }
}

TEST_F(InstalledTree, LibraryFolderHoldsNothingButTheRuntimeAndPackageFiles) {
    // Two lists: names of subfolders that are accepted as they are, and the bare library names
    // that the file names are reduced to below.
    const std::set<std::string> expected = {"qel", "pkgconfig", "cmake"};
    const std::set<std::string> libraries = {"qeldf", "qeldnhcv", "inotes", "qelhost",
                                             "qelf4log"};
    for (const auto& entry : fs::directory_iterator(libDir())) {
        const std::string name = entry.path().filename();
        SCOPED_TRACE(name);
        if (expected.count(name)) continue;
        // lib<name>.so, .so.1 or .so.1.0.0 of one of the five libraries; no static library of
        // the build, no test helper.
        const size_t so = name.find(".so");
        // rfind with position 0 can match only at the start, so this is a "begins with lib" test.
        // For libqeldf.so.1 the ".so" is found at 8, which makes the name substr(3, 5) = "qeldf"
        // and the suffix ".so.1".
        ASSERT_EQ(name.rfind("lib", 0), 0u);
        // Fatal, because substr(so) further down would throw for npos.
        ASSERT_NE(so, std::string::npos);
        EXPECT_TRUE(libraries.count(name.substr(3, so - 3))) << "not a library to install";
        const std::string suffix = name.substr(so);
        EXPECT_TRUE(suffix == ".so" || suffix == ".so.1" || suffix == ".so.1.0.0") << suffix;
    }
    std::vector<std::string> packageFiles;
    for (const auto& entry : fs::directory_iterator(libDir() + "/cmake/Qel")) {
        packageFiles.push_back(entry.path().filename());
    }
    // directory_iterator gives no particular order, so the names are sorted before the exact
    // comparison. An extra file in the package folder fails it just as a missing one does.
    std::sort(packageFiles.begin(), packageFiles.end());
    EXPECT_EQ(packageFiles, (std::vector<std::string>{"QelConfig.cmake",
                                                      "QelConfigVersion.cmake"}));
}

// find_package(Qel ...) requests against the installed package, by a probe project that
// needs no compiler.
struct PackageRequest {
    const char* name;
    const char* arguments;   // after find_package(Qel
    // Whether the configure run has to succeed. It is false for a version that does not fit and
    // for a missing required component alike; output tells the two apart.
    bool found;
    const char* output;      // part of the configure output
};

// Both targets are expected even where one component is asked for. The name nosuch appears twice,
// once required and once optional, to show that only the required one makes the request fail.
constexpr PackageRequest kPackageRequests[] = {
    {"any version, all libraries", "REQUIRED", true, "targets: Qel::qeldf;Qel::qeldnhcv\n"},
    {"version 1, one component", "1 REQUIRED COMPONENTS qeldnhcv", true,
     "targets: Qel::qeldf;Qel::qeldnhcv\n"},
    {"version 1.0 exactly", "1.0.0 EXACT REQUIRED COMPONENTS qeldf", true,
     "targets: Qel::qeldf;Qel::qeldnhcv\n"},
    {"another major version", "2 REQUIRED", false, "QelConfig.cmake, version: 1.0.0"},
    {"unknown component", "1 REQUIRED COMPONENTS qeldf nosuch", false,
     "libnosuch is not installed"},
    {"unknown optional component", "1 REQUIRED COMPONENTS qeldf OPTIONAL_COMPONENTS nosuch", true,
     "targets: Qel::qeldf;Qel::qeldnhcv\n"},
};

TEST_F(InstalledTree, PackageAnswersVersionAndComponentRequests) {
    for (const PackageRequest& c : kPackageRequests) {
        SCOPED_TRACE(c.name);
        const std::string dir = *root_ + "/probe";
        std::error_code ignored;
        // The folder is shared by the cases, and a CMakeCache.txt left by the one before would
        // remember where the package was found and so answer for this one.
        fs::remove_all(dir, ignored);
        fs::create_directories(dir + "/src");
        // The probe collects whichever of the two imported targets exist and prints them as the
        // line the table looks for. It also stops with an error unless Qel_MODULE_DIR leads to a
        // folder with IXTIFF.so, so a wrong module path fails the successful cases too.
        qeltest::WriteFile(
            dir + "/src/CMakeLists.txt",
            std::string("cmake_minimum_required(VERSION 3.16)\nproject(probe NONE)\n") +
                "find_package(Qel " + c.arguments + ")\n" +
                "foreach(t Qel::qeldf Qel::qeldnhcv)\n"
                "  if(TARGET ${t})\n    list(APPEND have ${t})\n  endif()\nendforeach()\n"
                "if(NOT EXISTS \"${Qel_MODULE_DIR}/IXTIFF.so\")\n"
                "  message(FATAL_ERROR \"Qel_MODULE_DIR is wrong: ${Qel_MODULE_DIR}\")\n"
                "endif()\n"
                "message(STATUS \"targets: ${have}\")\n");
        qeltest::ShellResult r =
            Run(Quote(QEL_CMAKE_COMMAND) + " -S " + Quote(dir + "/src") + " -B " +
                Quote(dir + "/build") + " -DCMAKE_PREFIX_PATH=" + Quote(prefix()));
        // Joined because CMake writes STATUS messages to standard output and errors to standard
        // error, and the table holds texts of both kinds.
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.code == 0, c.found) << said;
        EXPECT_NE(said.find(c.output), std::string::npos) << said;
    }
}

TEST_F(InstalledTree, ModulesKeepTheirPlainNamesAndLoadByName) {
    // The modules are asked for below by bare name, without folder or extension, so this variable
    // is what leads the loader to the installed copies. It holds for the whole test.
    qeltest::ScopedVariable libpath("LIBPATH", moduleDir());
    const std::vector<std::string> modules = {"IXTIFF", "ITEXT", "IPICT", "libQELDNMMR",
                                              "libqelDnX2P"};
    for (const std::string& name : modules) {
        SCOPED_TRACE(name);
        const std::string file = moduleDir() + "/" + name + ".so";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(DynamicEntry(file, "RUNPATH"), "$ORIGIN/../..");  // the library folder
        char failName[64] = "";
        QelHModule module = 0;
        // Loads the module into the test process itself, so libraries it depends on have to
        // resolve as well. On failure the name written to failName goes into the message.
        ASSERT_EQ(DosLoadModule(failName, sizeof failName, name.c_str(), &module), QEL_HOST_OK)
            << failName;
        EXPECT_EQ(DosFreeModule(module), QEL_HOST_OK);
    }
    // Nothing else lies there: no versioned names, no link-time name links.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(moduleDir())) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        EXPECT_EQ(entry.path().extension(), ".so");
    }
    // The loop above has shown that each expected module exists, so an equal count leaves no room
    // for a further file. A versioned name such as libx.so.1 already fails the extension check,
    // its extension being ".1".
    EXPECT_EQ(files, modules.size());
}

TEST_F(InstalledTree, HeadersAndTemplateAreTheProjectsOwn) {
    for (const char* header : {"qeldf.h", "qeldnhcv.h"}) {
        SCOPED_TRACE(header);
        const std::string installed =
            qeltest::ReadFile(prefix() + "/" QEL_INSTALL_INCLUDEDIR "/" + header);
        // Equality alone would also hold for two empty strings.
        ASSERT_FALSE(installed.empty());
        EXPECT_EQ(installed, qeltest::ReadFile(std::string(QEL_SOURCE_INCLUDE_DIR "/") + header));
    }
    EXPECT_EQ(qeltest::ReadFile(templatePath()),
              qeltest::ReadFile(QEL_NOTES_INI_TEMPLATE_SOURCE));
}

TEST_F(InstalledTree, OnlyTheToolsAreInstalledAndTheyRunFromTheTree) {
    const std::string bin = prefix() + "/" QEL_INSTALL_BINDIR;
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(bin)) found.push_back(entry.path().filename());
    for (const std::string& name : found) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(name == "qeldoc" || name == "hoecnv" || name == "notesdb")
            << "not a tool of the project (a test or benchmark?)";
    }
    // The tools that must be present. qeldoc joins them only in a build that has it, while the
    // loop above accepts its name in either case.
    std::vector<std::string> tools = {"hoecnv", "notesdb"};
#ifdef QEL_HAVE_QELDOC
    tools.push_back("qeldoc");
#endif
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        const std::string path = bin + "/" + tool;
        ASSERT_TRUE(fs::exists(path));
        // The path leads from the bin folder to the library folder relative to the program, and
        // readelf shows $ORIGIN unexpanded, so the literal text is compared.
        EXPECT_EQ(DynamicEntry(path, "RUNPATH"), "$ORIGIN/../" QEL_INSTALL_LIBDIR);
        // The dynamic loader searches LD_LIBRARY_PATH before RUNPATH, so a value inherited from
        // the caller could supply other libraries and hide a wrong RUNPATH.
        qeltest::ShellResult r = Run("env -u LD_LIBRARY_PATH " + Quote(path) + " --help");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(tool), std::string::npos) << r.out;
        // The project's libraries it needs come from the tree, not from the build.
        qeltest::ShellResult ldd = Run("ldd " + Quote(path));
        for (const char* lib : {"libqeldnhcv.so.1", "libinotes.so.1", "libqeldf.so.1"}) {
            const size_t at = ldd.out.find(lib);
            if (at == std::string::npos) continue;  // this tool does not need it
            // Cuts out the one ldd line from the library name to its end, so the prefix has to
            // appear in this library's own path and not in that of a neighbour.
            const std::string line = ldd.out.substr(at, ldd.out.find('\n', at) - at);
            EXPECT_NE(line.find(prefix()), std::string::npos) << line;
        }
    }
}

// Each tool has a manual page, made from its own --help: rendered, the page holds every line
// of the help of the tool and of each of its commands.
TEST_F(InstalledTree, ManualPagesSayWhatTheHelpSays) {
    std::vector<std::pair<std::string, std::string>> pages = {{"hoecnv", ""}, {"notesdb", "acl set"}};
#ifdef QEL_HAVE_QELDOC
    pages.push_back({"qeldoc", "doc store"});
#endif
    // Lines of text with their runs of spaces made one, as a rendering may space them.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::string line;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '\n') {
                while (!line.empty() && line.back() == ' ') line.pop_back();
                if (!line.empty()) out.push_back(line.substr(line.find_first_not_of(' ')));
                line.clear();
            } else if (text[i] != ' ' || (!line.empty() && line.back() != ' ')) {
                line += text[i];
            }
        }
        return out;
    };
    for (const auto& [tool, command] : pages) {
        SCOPED_TRACE(tool);
        const std::string page = prefix() + "/" QEL_INSTALL_DATADIR "/man/man1/" + tool + ".1";
        ASSERT_TRUE(fs::exists(page));
        qeltest::ShellResult text = Run("groff -man -Tutf8 -P-cbou " + Quote(page));
        ASSERT_EQ(text.code, 0) << text.err;
        const std::vector<std::string> rendered = lines(text.out);
        const std::string bin = prefix() + "/" QEL_INSTALL_BINDIR "/" + tool;
        for (const std::string& which : {std::string(), command}) {
            qeltest::ShellResult help = Run(Quote(bin) + " " + which + " --help");
            ASSERT_EQ(help.code, 0) << help.err;
            for (const std::string& line : lines(help.out))
                EXPECT_NE(std::find(rendered.begin(), rendered.end(), line), rendered.end())
                    << "not in " << tool << ".1: " << line;
        }
        qeltest::ShellResult version = Run(Quote(bin) + " --version");
        ASSERT_EQ(version.code, 0);
        for (const std::string& line : lines(version.out))
            EXPECT_NE(std::find(rendered.begin(), rendered.end(), line), rendered.end()) << line;
    }
}

// The bash completion of each tool offers its commands and options, asked of the tool itself.
TEST_F(InstalledTree, BashCompletionOffersCommandsAndOptions) {
    struct Case {
        const char* tool;
        std::vector<std::string> words;  // the last one is the word being completed
        std::string offered;             // the offers, one per line
    };
    std::vector<Case> cases = {
        {"hoecnv", {"--ti"}, "--tiff-coding\n"},
        {"hoecnv", {"--ver"}, "--version\n--verbose\n"},
        {"notesdb", {"acl", "s"}, "show\nset\n"},
        {"notesdb", {"fo"}, "formula\nfolder\n"},
    };
#ifdef QEL_HAVE_QELDOC
    cases.push_back({"qeldoc", {"fo"}, "folder\n"});
    cases.push_back({"qeldoc", {"--home", "x", "doc", "store", "--ow"}, "--owner\n"});
    cases.push_back({"qeldoc", {"folder", "c"}, "create\nchange\n"});
#endif
    for (const Case& c : cases) {
        std::string words = c.tool;
        for (const std::string& w : c.words) words += " " + Quote(w);
        SCOPED_TRACE(words);
        const std::string script = prefix() + "/" QEL_INSTALL_DATADIR "/bash-completion/completions/" + c.tool;
        ASSERT_TRUE(fs::exists(script));
        const std::string line = "PATH=" + Quote(prefix() + "/" QEL_INSTALL_BINDIR) + ":$PATH bash -c " +
                                 Quote("source " + Quote(script) + "; COMP_WORDS=(" + words +
                                       "); COMP_CWORD=" + std::to_string(c.words.size()) +
                                       "; _qel_tools_complete; printf '%s\\n' \"${COMPREPLY[@]}\"");
        qeltest::ShellResult r = Run(line);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.offered);
    }
}

TEST_F(InstalledTree, PkgConfigFilesPointIntoTheTree) {
    // A shell assignment placed before the command; the trailing space separates the two.
    const std::string env = "PKG_CONFIG_PATH=" + Quote(libDir() + "/pkgconfig") + " ";
    for (const char* package : {"qeldf", "qeldnhcv"}) {
        SCOPED_TRACE(package);
        qeltest::ShellResult v = Run(env + "pkg-config --modversion " + package);
        EXPECT_EQ(v.code, 0) << v.err;
        EXPECT_EQ(v.out, "1.0.0\n");
        qeltest::ShellResult m =
            Run(env + "pkg-config --variable=moduledir " + package + " | tr -d '\\n'");
        // fs::equivalent compares the files themselves and not the spelling, so a path with ".."
        // in it is accepted. It needs the newline removed by tr, and it returns false for a path
        // that does not exist, which also catches a failed pkg-config, whose exit code the pipe
        // hides.
        std::error_code ec;
        EXPECT_TRUE(fs::equivalent(m.out, moduleDir(), ec)) << m.out;
        qeltest::ShellResult t =
            Run(env + "pkg-config --variable=notesinitemplate " + package + " | tr -d '\\n'");
        EXPECT_TRUE(fs::equivalent(t.out, templatePath(), ec)) << t.out;
    }
}

// The example built outside the project against the installed tree, one way per case.
struct Way {
    const char* name;
    const char* cmakeArguments;   // @PREFIX@ and @LIBDIR@ stand for the installed folders
    const char* environment;      // for the configure step
};

// The order matters: the qeldoc test below takes kWays[0], the find_package way.
constexpr Way kWays[] = {
    {"find_package", "-DCMAKE_PREFIX_PATH=@PREFIX@", ""},
    {"pkg-config", "-DQEL_EXAMPLE_USE_PKGCONFIG=ON", "PKG_CONFIG_PATH=@LIBDIR@/pkgconfig"},
};

// Puts the real folders in place of the two words. With libDir "/t/lib", "@LIBDIR@/pkgconfig"
// becomes "/t/lib/pkgconfig". The search goes on behind the inserted value, so a folder name that
// contained the word itself could not make the loop run for ever.
std::string Fill(std::string text, const std::string& prefix, const std::string& libDir) {
    for (const auto& [word, value] : {std::pair<std::string, std::string>{"@PREFIX@", prefix},
                                      {"@LIBDIR@", libDir}}) {
        for (size_t at = text.find(word); at != std::string::npos;
             at = text.find(word, at + value.size())) {
            text.replace(at, word.size(), value);
        }
    }
    return text;
}

// Configures and builds examples/ as an outside project the given way; returns the program's
// path, or "" after a failed assertion.
std::string BuildExample(const std::string& root, const Way& way, const std::string& prefix,
                         const std::string& libDir) {
    // One build folder per way, so the CMake cache of one cannot help the other. A second call
    // with the same way configures the same folder again.
    const std::string build = root + "/example-" + way.name;
    std::string configure = Fill(way.environment, prefix, libDir) + " " +
                            Quote(QEL_CMAKE_COMMAND) + " -S " + Quote(QEL_EXAMPLE_SOURCE_DIR) +
                            " -B " + Quote(build) + " -G " + Quote(QEL_CMAKE_GENERATOR) +
                            " -DCMAKE_MAKE_PROGRAM=" + Quote(QEL_CMAKE_MAKE_PROGRAM) +
                            " -DCMAKE_C_COMPILER=" + Quote(QEL_C_COMPILER) + " " +
                            Fill(way.cmakeArguments, prefix, libDir);
    // Given to both the compile and the link step, since some flags, -fsanitize among them, have
    // to appear in both.
    const std::string flags = QEL_EXAMPLE_C_FLAGS;
    if (!flags.empty()) {
        configure += " -DCMAKE_C_FLAGS=" + Quote(flags) +
                     " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(flags);
    }
    qeltest::ShellResult c = qeltest::RunShell(configure, root + "/configure.err");
    // EXPECT and an explicit return, because GoogleTest's ASSERT macros work only in functions
    // returning void. Callers must check for the empty string.
    EXPECT_EQ(c.code, 0) << configure << "\n" << c.out << c.err;
    if (c.code != 0) return "";
    qeltest::ShellResult b = qeltest::RunShell(
        Quote(QEL_CMAKE_COMMAND) + " --build " + Quote(build), root + "/build.err");
    EXPECT_EQ(b.code, 0) << b.out << b.err;
    const std::string example = build + "/qel_example";
    EXPECT_TRUE(fs::exists(example));
    return b.code == 0 && fs::exists(example) ? example : "";
}

TEST_F(InstalledTree, ExampleBuildsAgainstTheTreeAndRuns) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        const std::string example = BuildExample(*root_, way, prefix(), libDir());
        ASSERT_FALSE(example.empty());
        // It runs on the installed libraries (the build's would hide a broken install).
        qeltest::ShellResult ldd = Run("ldd " + Quote(example));
        for (const char* lib : {"libqeldf.so.1", "libqeldnhcv.so.1", "libinotes.so.1"}) {
            const size_t at = ldd.out.find(lib);
            ASSERT_NE(at, std::string::npos) << ldd.out;
            const std::string line = ldd.out.substr(at, ldd.out.find('\n', at) - at);
            EXPECT_NE(line.find(prefix()), std::string::npos) << line;
        }
        qeltest::ShellResult convert = Run(Quote(example));
        EXPECT_EQ(convert.code, 0) << convert.err;
        EXPECT_NE(convert.out.find("identical"), std::string::npos) << convert.out;
        qelinstall::ExpectStoresAndLists(example, moduleDir(), templatePath());
    }
}

#ifdef QEL_HAVE_QELDOC
// The road the documentation gives a user: the installed qeldoc makes an environment, its
// env lines point a shell at it (LIBPATH at the installed modules), and an outside program
// stores and reads back a document there.
TEST_F(InstalledTree, QeldocEnvironmentServesAnOutsideProgram) {
    const std::string example = BuildExample(*root_, kWays[0], prefix(), libDir());
    ASSERT_FALSE(example.empty());
    const std::string qeldoc = prefix() + "/" QEL_INSTALL_BINDIR "/qeldoc";
    const std::string home = *root_ + "/archive";
    const std::string clean = "env -u LIBPATH -u QEL_USER_PROFILE -u LD_LIBRARY_PATH ";
    qeltest::ShellResult setup = Run(clean + Quote(qeldoc) + " setup " + Quote(home));
    ASSERT_EQ(setup.code, 0) << setup.out << setup.err;
    qeltest::ShellResult env = Run(clean + Quote(qeldoc) + " env " + Quote(home));
    ASSERT_EQ(env.code, 0) << env.err;
    EXPECT_NE(env.out.find("export LIBPATH='" + moduleDir()), std::string::npos) << env.out;

    const std::string file = home + "/letter.txt";
    qeltest::WriteFile(file, "Dear reader,\nthis came through an installed tree.\n");
    qeltest::ShellResult run = Run(clean + "sh -c " +
                                   Quote("eval \"$(" + Quote(qeldoc) + " env " + Quote(home) +
                                         ")\" && " + Quote(example) + " " + Quote(file)));
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("retrieved 50 bytes, the same as " + file), std::string::npos)
        << run.out;
    // The document is there for the tool too.
    const long folder = qelinstall::NumberAfter(run.out, "created folder ");
    ASSERT_GE(folder, 0) << run.out;
    qeltest::ShellResult list = Run(clean + Quote(qeldoc) + " --home " + Quote(home) +
                                    " doc list " + std::to_string(folder));
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("qel_example"), std::string::npos) << list.out;
    // serve runs from the tool's module of its large parts, which the installed qeldoc finds in
    // the installed tree: the module's own check of --listen answers (wrong usage, 2), where a
    // module not found would be a local failure (1).
    qeltest::ShellResult serve = Run(clean + Quote(qeldoc) + " --home " + Quote(home) +
                                     " serve --listen nonsense");
    EXPECT_EQ(serve.code, 2) << serve.err;
    EXPECT_NE(serve.err.find("--listen takes ADDR:PORT"), std::string::npos) << serve.err;
}
#endif

}  // namespace
