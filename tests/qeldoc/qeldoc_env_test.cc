// qeldoc environments through the shell: what `setup` makes, `env` and `config`, the code
// table, unusable environments, and the library's console lines kept off the results.
#include <algorithm>
#include <set>

#include "qeldf.h"
#include "qeldoc_fixture.h"

namespace qeldoctest {
namespace {

// Checks the files and settings that setup writes, how qeldoc finds an environment, and how it
// reports one it cannot use. The fixture has already made an environment for 'Test User/O=Qel' at
// home(), and the tests read it, alter it or break it and then start qeldoc again. Every command
// is a new process, so a changed file takes effect at the next call. Run names the environment
// with --home, while Shell leaves the choice to variables or to lines evaluated beforehand.
// Results are expected on standard output and diagnostics on standard error.
TEST_F(QeldocTest, SetupWritesNotesIniWithTheFilterLinesAndEveryDirectory) {
  const std::string ini = Slurp(fs::path(home()) / "NOTES.INI");
  // The last two entries are wrapped in std::string because a braced list in a range-for needs one
  // element type, and the first two are already strings.
  for (const std::string& line :
       {"Directory=" + home() + "/data", "ServersDirectory=" + home() + "/servers",
        std::string("MAILSERVER=CN=Mail/O=Qel"), std::string("UserName=Test User/O=Qel")}) {
    SCOPED_TRACE(line);
    // The added newline makes the value end there; without it a longer path starting with the same
    // text would pass too.
    EXPECT_NE(ini.find(line + "\n"), std::string::npos) << ini;
  }
  // Every EDITIMP line of the filters' template is there as written.
  std::ifstream templ(QELDOC_INI_TEMPLATE);
  int editimp = 0;
  for (std::string line; std::getline(templ, line);) {
    if (line.rfind("EDITIMP", 0) != 0) continue;
    ++editimp;
    EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line;
  }
  // If the template could not be opened, or held no such line, the loop would check nothing and
  // pass. The count rules that out.
  EXPECT_GT(editimp, 0);
  // The test takes any @ as a leftover, so neither the home path nor another value written to the
  // file may contain one.
  EXPECT_EQ(ini.find('@'), std::string::npos) << "a placeholder was left: " << ini;
  // The server's directory is its name in percent encoding: %3D is = and %2F is /, so
  // CN=Mail/O=Qel becomes one path component instead of two.
  for (const char* f : {"data/QELDFLD.NSF", "data/QELDNORG.NSF", "servers/CN%3DMail%2FO%3DQel/names.nsf",
                        "servers/CN%3DMail%2FO%3DQel/mail.box", "store", "retrieve", "export", "user.ini"}) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(fs::exists(fs::path(home()) / f));
  }
}

TEST_F(QeldocTest, SetupWritesEverySettingOutAndConfigReadsIt) {
  // Keys are pairs of section and setting name. Directories are expected as full paths under
  // home(), database files as bare names.
  const std::map<std::pair<std::string, std::string>, std::string> expected = {
      {{"QELDOC", "ExportHandleDir"}, home() + "/export"},
      {{"QELDOC", "NumOfExHandle"}, "8"},
      {{"QELDNOTES", "MaxDocInFolder"}, "1024"},
      {{"QELDNOTES", "ImageMode"}, "0"},
      {{"QELDNOTES", "DataCompress"}, "0"},
      {{"QELDNOTES", "ICONFile"}, ""},
      {{"QELDNOTES", "DirForStoreDoc"}, home() + "/store"},
      {{"QELDNOTES", "DirForRetrieveDoc"}, home() + "/retrieve"},
      {{"QELDNOTES", "CreateFolderLocation"}, "0"},
      {{"QELDNOTES", "FolderIDTable"}, "QELDFLD.NSF"},
      {{"QELDNOTES", "MaxAttached"}, "199"},
      {{"QELDNOTES", "FolderTemplate"}, "QELDNORG.NSF"},
      {{"QELDNOTES", "NumImageField"}, "qelNumOfImages"},
  };
  for (const auto& [where, value] : expected) {
    SCOPED_TRACE(where.first + " " + where.second);
    qeltest::ShellResult r = Run("config get " + where.first + " " + where.second);
    EXPECT_EQ(r.code, 0) << r.err;
    // Comparing the whole output also shows that nothing but the value reaches standard output.
    EXPECT_EQ(r.out, value + "\n");
  }
  qeltest::ShellResult missing = Run("config get QELDNOTES NoSuchKey");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no setting QELDNOTES NoSuchKey"), std::string::npos) << missing.err;
}

TEST_F(QeldocTest, SetupMakesThePublicFolderZeroOwnedByTheUser) {
  Json folders = RunJson("folder list");
  // No folder has been created yet, so folder 0 is the only entry. Other tests build on this when
  // they expect their first folder to have ID 1.
  ASSERT_EQ(folders.size(), 1u) << folders.dump();
  EXPECT_EQ(folders[0]["folderId"], 0);
  EXPECT_EQ(folders[0]["owner"], "Test User/O=Qel");
  EXPECT_EQ(folders[0]["documents"], 0);
}

TEST_F(QeldocTest, SetupRefusesAnExistingEnvironmentAndLeavesItIntact) {
  // This gives the environment something to lose: the two folders counted at the end are the
  // public one and this one.
  RunJson("folder create --title Kept");
  const std::string ini = Slurp(fs::path(home()) / "NOTES.INI");
  qeltest::ShellResult r = Shell("setup " + Quote(home()) + " --user Other");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already holds an environment"), std::string::npos) << r.err;
  // The refused call names another user, so a rewritten file would differ from the copy read
  // before.
  EXPECT_EQ(Slurp(fs::path(home()) / "NOTES.INI"), ini);
  EXPECT_EQ(RunJson("folder list").size(), 2u);
}

TEST_F(QeldocTest, AFailedSetupLeavesNoHalfEnvironmentAndSparesWhatWasThere) {
  const fs::path dir = root_ / "blocked";
  fs::create_directories(dir / "data");
  // A file already stands where setup puts its folder table, so setup has to fail partway and undo
  // only what it made itself.
  Spit(dir / "data" / "QELDFLD.NSF", "somebody's file");
  Spit(dir / "keep.txt", "mine");
  qeltest::ShellResult r = Shell("setup " + Quote(dir.string()));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("QELDFLD.NSF"), std::string::npos) << r.err;
  EXPECT_EQ(Slurp(dir / "data" / "QELDFLD.NSF"), "somebody's file");
  EXPECT_EQ(Slurp(dir / "keep.txt"), "mine");
  // The data folder is not in this list because it was there before setup ran and has to stay.
  for (const char* gone : {"NOTES.INI", "user.ini", "servers", "store", "retrieve", "export"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fs::exists(dir / gone));
  }
  // Once the obstacle is gone, the same folder takes a whole environment.
  fs::remove(dir / "data" / "QELDFLD.NSF");
  // data and keep.txt are still present, so this also shows that setup accepts a folder that is
  // not empty.
  qeltest::ShellResult again = Shell("setup " + Quote(dir.string()));
  EXPECT_EQ(again.code, 0) << again.err;
}

TEST_F(QeldocTest, SetupRefusesAUserNameThatWouldAddNotesIniLines) {
  // The doubled backslash reaches printf as \n, which turns it into a real line break. The user
  // name is then 'a' followed by a line reading MAILSERVER=x, which would count as a setting of
  // its own in NOTES.INI.
  qeltest::ShellResult r = Shell("setup " + Quote((root_ / "env2").string()) + " --user \"$(printf 'a\\nMAILSERVER=x')\"");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_FALSE(fs::exists(root_ / "env2" / "NOTES.INI"));
}

TEST_F(QeldocTest, ConfigSetIsReadAtTheNextStart) {
  qeltest::ShellResult set = Run("config set QELDNOTES MaxAttached 2");
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(Run("config get QELDNOTES MaxAttached").out, "2\n");
  // This becomes folder 1, the number used by the store below.
  RunJson("folder create --title Small");
  MakeText("a.txt", "a");
  // Two attachments may follow the first; the fourth file is one too many.
  qeltest::ShellResult r = Run("doc store 1 a.txt a.txt a.txt a.txt");
  ExpectLibraryCode(r, DF_ATTACH_ERROR, "DF_ATTACH_ERROR");
  // The limit is passed only at the fourth file, so the three before it must not remain as a
  // shorter document.
  EXPECT_TRUE(RunJson("doc list 1").empty());
}

// A settings profile edited by hand in the usual INI form is used; one the profile service
// cannot understand is refused with its line and what is wrong, never as a bare status number.
TEST_F(QeldocTest, HandEditedSettingsAreReadOrRefusedWithTheirLine) {
  const fs::path profile = fs::path(home()) / "user.ini";
  const std::string written = Slurp(profile);
  // The same settings without quotes, header or trailer, with a comment and CR LF line ends.
  std::string hand = "; edited by hand\r\n";
  for (size_t at = written.find('\n') + 1; at < written.size();) {
    const size_t end = written.find('\n', at);
    std::string line = written.substr(at, end - at);
    at = end + 1;
    if (line == "#END") break;
    line.erase(std::remove(line.begin(), line.end(), '"'), line.end());
    hand += line + "\r\n";
  }
  Spit(profile, hand);
  qeltest::ShellResult got = Run("config get QELDNOTES FolderIDTable");
  EXPECT_EQ(got.code, 0) << got.err;
  EXPECT_EQ(got.out, "QELDFLD.NSF\n");
  EXPECT_EQ(RunJson("folder list").size(), 1u);  // the library starts on it

  Spit(profile, "[QELDOC]\nExportHandleDir " + home() + "/export\n");
  qeltest::ShellResult bad = Run("config get QELDOC ExportHandleDir");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("line 2: not key=value (no '=')"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("host status"), std::string::npos) << bad.err;
  qeltest::ShellResult start = Run("folder list");
  ExpectLibraryCode(start, DF_PROFILE_ERROR, "DF_PROFILE_ERROR");
  EXPECT_NE(start.err.find("user.ini cannot be read: line 2: not key=value"), std::string::npos) << start.err;
  // The refused file is left as it was.
  EXPECT_EQ(Slurp(profile), "[QELDOC]\nExportHandleDir " + home() + "/export\n");
}

TEST_F(QeldocTest, EnvPrintsExportLinesThatAShellCanUse) {
  qeltest::ShellResult env = Shell("env " + Quote(home()));
  ASSERT_EQ(env.code, 0) << env.err;
  // The path is in single quotes and $PATH in double quotes, so the shell takes the first
  // literally and expands the second when it evaluates the line.
  EXPECT_NE(env.out.find("export PATH='" + home() + "':\"$PATH\"\n"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("export QEL_USER_PROFILE='" + home() + "/user.ini'\n"), std::string::npos);
  EXPECT_NE(env.out.find("export LIBPATH='"), std::string::npos);
  // LIBPATH names the folder of the running libqeldf, where the filter modules are.
  Json j = Json::parse(Shell("--json env " + Quote(home())).out);
  bool found = false;
  std::string libpath = j["LIBPATH"];
  // Splits at the colons. For 'a:b', size 3, it takes 0 to 1, then 2 to 3, and stops at 4. The
  // last entry has no colon after it, so its end is set to the size, and the step past that ends
  // the loop.
  for (size_t at = 0; at <= libpath.size();) {
    size_t end = libpath.find(':', at);
    if (end == std::string::npos) end = libpath.size();
    found = found || fs::exists(fs::path(libpath.substr(at, end - at)) / "libqeldf.so");
    at = end + 1;
  }
  EXPECT_TRUE(found) << libpath;

  // A shell that evaluates the lines reaches the environment without --home.
  Spit(work() / "env.sh", env.out);
  // The prelude runs in the same shell as qeldoc, so the exported variables reach it; Shell has
  // removed any inherited ones. The ./ is needed because the dot command looks up a bare name in
  // PATH.
  qeltest::ShellResult r = Shell("--json folder list", "", ". ./env.sh &&");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)[0]["title"], "Public default folder");
}

TEST_F(QeldocTest, EnvLinesQuoteAFolderNameWithSpacesAndQuotes) {
  // Wrong quoting would show in three ways: the apostrophe would end the string, the spaces would
  // split it, and $HOME would be expanded.
  const fs::path odd = root_ / "it's a $HOME";
  ASSERT_EQ(Shell("setup " + Quote(odd.string())).code, 0);
  Spit(work() / "env.sh", Shell("env " + Quote(odd.string())).out);
  // The test command compares the evaluated variable with the exact path first; if they differ,
  // qeldoc does not run and the status is not 0.
  qeltest::ShellResult r = Shell("--json folder list", "", ". ./env.sh && test \"$QEL_USER_PROFILE\" = " +
                                                            Quote((odd / "user.ini").string()) + " &&");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out, nullptr, false).size(), 1u) << r.out;
}

TEST_F(QeldocTest, QeldocHomeChoosesTheEnvironmentLikeHome) {
  // Shell unsets QELDOC_HOME before adding its vars, so the value applies to this call alone. The
  // next line looks through --home and must see the folder in the same environment.
  qeltest::ShellResult r = Shell("--json folder create --title ViaVariable", "QELDOC_HOME=" + Quote(home()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(RunJson("folder list")[1]["title"], "ViaVariable");
}

struct BadHome {
  const char* name;
  std::string (*make)(const fs::path& root);
  const char* says;  // what the message must say
};

TEST_F(QeldocTest, AnUnusableEnvironmentIsRefusedWithWhatToDo) {
  const BadHome cases[] = {
      {"missing folder", [](const fs::path& root) { return (root / "nothing").string(); },
       "(make one with: qeldoc setup "},
      {"empty folder",
       [](const fs::path& root) {
         fs::create_directories(root / "empty");
         return (root / "empty").string();
       },
       "it has no NOTES.INI (make one with: qeldoc setup "},
      {"no profile",
       [](const fs::path& root) {
         fs::create_directories(root / "half");
         Spit(root / "half" / "NOTES.INI", "Directory=/tmp\n");
         return (root / "half").string();
       },
       "it has no user.ini (qeldoc setup makes one in a new or empty folder)"},
      {"NOTES.INI is a folder",
       [](const fs::path& root) {
         fs::create_directories(root / "odd" / "NOTES.INI");
         Spit(root / "odd" / "user.ini", "");
         return (root / "odd").string();
       },
       "/NOTES.INI is not a file"},
      {"a file, not a folder",
       [](const fs::path& root) {
         Spit(root / "plain", "x");
         return (root / "plain").string();
       },
       "is not a folder"},
  };
  for (const BadHome& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = c.make(root_);
    for (const std::string& how : {"--home " + Quote(dir) + " ", std::string()}) {
      qeltest::ShellResult r = Shell("--json " + how + "folder list", how.empty() ? "QELDOC_HOME=" + Quote(dir) : "");
      EXPECT_EQ(r.code, 3) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
}

// Without a chosen environment and without a NOTES.INI along PATH, the tool says that, rather
// than the library's complaint about a missing setting.
TEST_F(QeldocTest, NoNotesIniAlongPathIsSaidSo) {
  qeltest::ShellResult r = Shell("--json folder list");
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("qeldoc: no NOTES.INI in any folder of PATH", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("MAILSERVER"), std::string::npos) << r.err;
}

TEST_F(QeldocTest, ABrokenNotesIniGivesTheStartCodeWithItsName) {
  // The mail server line is gone: the library refuses to start.
  const fs::path ini = fs::path(home()) / "NOTES.INI";
  std::string text = Slurp(ini);
  text.erase(text.find("MAILSERVER="), text.find('\n', text.find("MAILSERVER=")) - text.find("MAILSERVER=") + 1);
  Spit(ini, text);
  qeltest::ShellResult r = Run("--json folder list");
  ExpectLibraryCode(r, DF_NOTES_INIT_ERROR, "DF_NOTES_INIT_ERROR");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("MAILSERVER is not found"), std::string::npos) << r.err;
  // With --verbose the library's own line reaches standard error, not the results.
  qeltest::ShellResult v = Run("--verbose --json folder list");
  ExpectLibraryCode(v, DF_NOTES_INIT_ERROR, "DF_NOTES_INIT_ERROR");
  EXPECT_EQ(v.out, "");
  EXPECT_NE(v.err.find("MAILSERVER is not found in NOTES.INI."), std::string::npos) << v.err;
}

// The library's console lines (its start-up line, its error lines) appear only with --verbose,
// and then on standard error; an error is the tool's own message, once, with code, name and hint.
TEST_F(QeldocTest, LibraryConsoleLinesOnlyWithVerboseAndJsonStaysClean) {
  const std::string text = Quote(MakeText("x.txt", "x").string());
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "default");
    const std::string flag = verbose ? "--verbose " : "";
    qeltest::ShellResult ok = Run(flag + "--json folder list");
    ASSERT_EQ(ok.code, 0);
    EXPECT_FALSE(Json::parse(ok.out, nullptr, false).is_discarded()) << ok.out;
    EXPECT_EQ(ok.err.find("Notes user name of this machine is : Test User/O=Qel") != std::string::npos, verbose)
        << ok.err;
    EXPECT_EQ(ok.out.find("Notes user name"), std::string::npos);

    qeltest::ShellResult bad = Run(flag + "--json doc store 42 " + text);
    ExpectLibraryCode(bad, DF_FOLDER_NOT_FOUND, "DF_FOLDER_NOT_FOUND");
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.find("|StoreDoc()") != std::string::npos, verbose) << bad.err;
    EXPECT_NE(bad.err.find("qeldoc folder list"), std::string::npos) << bad.err;
    if (!verbose) {
      EXPECT_EQ(bad.err,
                "qeldoc: opening a store in folder 42 failed: 322 DF_FOLDER_NOT_FOUND\n"
                "qeldoc: no folder has that ID; `qeldoc folder list` shows the folders\n");
    }
  }
}

TEST_F(QeldocTest, CodeTableCoversEveryLibraryCodeWithDistinctExitStatuses) {
  // The table is read without naming an environment; ExitFor relies on that too.
  qeltest::ShellResult r = Shell("--json codes");
  ASSERT_EQ(r.code, 0);
  Json list = Json::parse(r.out);
  std::map<int, std::string> byCode;
  std::set<int> exits;
  for (const Json& c : list) {
    byCode[c["code"].get<int>()] = c["name"].get<std::string>();
    const int e = c["exit"].get<int>();
    // insert returns false in second when the value is already there, that is, when two codes
    // share an exit status.
    EXPECT_TRUE(exits.insert(e).second) << "exit status " << e << " used twice";
    EXPECT_GE(e, 9);
    EXPECT_LE(e, 125);  // above that the shell reserves the numbers
    EXPECT_FALSE(c["hint"].get<std::string>().empty());
  }
  // Asks the library for a name for each number from -1 to 999 and skips those without one.
  // Success and end of sequence are left out of the demand for a table entry.
  for (int code = -1; code < 1000; ++code) {
    const char* name = qelDfCodeName(code);
    if (!name || code == DF_SUCCESS || code == DF_SEQUENCE_END) continue;
    SCOPED_TRACE(name);
    // This has to be asserted before the lookup: operator[] would add an empty name for a missing
    // code, and the loop below would then check that entry as well.
    ASSERT_EQ(byCode.count(code), 1u);
    EXPECT_EQ(byCode[code], name);
  }
  // The other direction: a table entry the library does not know gives a null name, which
  // EXPECT_STREQ reports as a mismatch instead of reading through it.
  for (const auto& [code, name] : byCode) EXPECT_STREQ(qelDfCodeName(code), name.c_str());
  // The tool's own statuses stay apart from the library's.
  for (int own : {0, 1, 2, 3}) EXPECT_EQ(exits.count(own), 0u);
}

TEST_F(QeldocTest, UnknownCommandsAndBadArgumentsAreUsageErrors) {
  // '0x' starts with a digit, so a parser that stopped at the first other character would take it
  // for 0; the whole word has to be a number.
  const char* cases[] = {"folder frob", "doc", "folder delete abc", "folder delete -3",
                         "doc get 1 0x", "doc store", "frob"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    // Run supplies a usable environment, so status 2 must come from the arguments and cannot be
    // mixed up with the 3 for a bad environment.
    qeltest::ShellResult r = Run(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_NE(Run("folder frob").err.find("unknown command 'folder frob'"), std::string::npos);
}

// A command that needs none of them loads no server, web, PDF or TIFF library: they are loaded
// when a command first needs them (the dynamic loader's own list of the files it opens).
TEST_F(QeldocTest, AListingLoadsNoServerWebPdfOrTiffLibrary) {
  qeltest::ShellResult r = Shell("--home " + Quote(home()) + " folder list", "LD_DEBUG=files");
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_NE(r.err.find("libqeldf.so"), std::string::npos) << "no loader lines to judge";
  for (const char* library : {"libpq.so", "libssl.so", "libcrypto.so", "libcpp-httplib", "libqpdf", "libtiff",
                              "libqeldoc-parts"})
    EXPECT_EQ(r.err.find(library), std::string::npos) << library << " was loaded";
}

}  // namespace
}  // namespace qeldoctest
