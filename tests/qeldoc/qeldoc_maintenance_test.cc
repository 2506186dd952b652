// qeldoc_maintenance_test.cc - `qeldoc check` and `qeldoc compact` on environments that
// `qeldoc setup` made: a sound environment passes; a damaged folder database, a folder
// database that no entry names and a temporary file left behind are reported (damage with
// exit status 4, the left file without); the space of deleted documents comes back and the
// documents kept are whole.
#include "qeldoc_fixture.h"

namespace qeldoctest {
namespace {

class QeldocMaintenance : public QeldocTest {
 protected:
  void SetUp() override {
    QeldocTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RunJson("folder create --title Scans")["folderId"], 1);
  }
  fs::path Data(const std::string& name) const { return fs::path(home()) / "data" / name; }
  // A file of pseudo-random bytes, which nothing compresses.
  fs::path Noise(const std::string& name, size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    const fs::path p = work() / name;
    Spit(p, bytes);
    return p;
  }
};

TEST_F(QeldocMaintenance, CompactGivesBackTheSpaceOfDeletedDocuments) {
  std::vector<int> notes;
  for (unsigned i = 0; i < 5; ++i) {
    Noise("scan" + std::to_string(i) + ".pcl", 1500000, i + 1);
    notes.push_back(RunJson("doc store 1 scan" + std::to_string(i) + ".pcl --format PCL")["noteId"]);
  }
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(Run("doc delete 1 " + std::to_string(notes[i])).code, 0);
  const uintmax_t before = fs::file_size(Data("qel00001.nsf"));

  Json result = RunJson("compact");
  ASSERT_TRUE(result.contains("databases")) << result.dump();
  bool listed = false;
  for (const Json& d : result["databases"]) {
    EXPECT_FALSE(d.contains("error")) << d.dump();
    if (d["database"] == Data("qel00001.nsf").string()) {
      listed = true;
      EXPECT_GT(d["bytesBefore"].get<uint64_t>(), 4u * 1500000);
      EXPECT_LT(d["bytesAfter"].get<uint64_t>(), 2u * 1500000);
    }
  }
  EXPECT_TRUE(listed) << result.dump();
  const uintmax_t after = fs::file_size(Data("qel00001.nsf"));
  EXPECT_GT(before, 4u * 1500000);
  EXPECT_LT(after, 2u * 1500000);
  // The document kept comes back whole, and the environment is sound.
  ASSERT_EQ(Run("doc get 1 " + std::to_string(notes[4]) + " --out back").code, 0);
  EXPECT_TRUE(Slurp(work() / "back" / "QELD001.PCL") == Slurp(work() / "scan4.pcl"));
  qeltest::ShellResult check = Run("check");
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("no damage"), std::string::npos) << check.out;
  // One database by name.
  qeltest::ShellResult one = Run("compact qel00001.nsf");
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_NE(one.out.find("compacted 1 database(s)"), std::string::npos) << one.out;
}

TEST_F(QeldocMaintenance, CheckReportsDamageAndWhatWasLeftBehind) {
  ASSERT_EQ(RunJson("folder create --title Letters")["folderId"], 2);
  MakeText("a.txt", std::string(20000, 'a'));
  for (int i = 0; i < 30; ++i) ASSERT_GT(RunJson("doc store 2 a.txt")["noteId"].get<int>(), 0);
  Json sound = RunJson("check");
  EXPECT_EQ(sound["sound"], true) << sound.dump();
  EXPECT_EQ(sound["folders"], 3);

  // A temporary file nobody holds: reported, not damage.
  Spit(fs::path(home()) / "store" / "QELT0042.TMP", "left");
  qeltest::ShellResult left = Run("check");
  EXPECT_EQ(left.code, 0) << left.err;
  EXPECT_NE(left.out.find("QELT0042.TMP: a temporary file nobody holds"), std::string::npos) << left.out;

  // A folder database that no entry names, and a folder database with damaged pages.
  fs::copy_file(Data("qel00001.nsf"), Data("qel00007.nsf"));
  std::string bytes = Slurp(Data("qel00002.nsf"));
  ASSERT_GT(bytes.size(), 10u * 4096);
  for (size_t i = 4 * 4096; i < bytes.size() - 4096; ++i) bytes[i] = static_cast<char>(0x3C ^ (i * 13));
  Spit(Data("qel00002.nsf"), bytes);
  qeltest::ShellResult damaged = Run("check");
  EXPECT_EQ(damaged.code, 4) << damaged.out << damaged.err;
  EXPECT_NE(damaged.out.find(Data("qel00002.nsf").string() + ": file"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find(Data("qel00007.nsf").string() + ": a folder database that no entry"), std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.err.find("the environment is damaged"), std::string::npos) << damaged.err;
  Json j = Json::parse(Run("--json check").out, nullptr, false);
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["sound"], false);
  EXPECT_GE(j["faults"].get<int>(), 2);
  // The check changed nothing it found.
  EXPECT_TRUE(fs::exists(fs::path(home()) / "store" / "QELT0042.TMP"));
  EXPECT_TRUE(Slurp(Data("qel00002.nsf")) == bytes);
}

}  // namespace
}  // namespace qeldoctest
