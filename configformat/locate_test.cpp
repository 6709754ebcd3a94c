// Finding the file a command line names: a path as given, a name where kavrocfg
// saves it, else the current folder, and a message saying where it looked.

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "configformat/configformat.h"
#include "tests/harness/system.h"

namespace configformat {

namespace {

TEST(ConfigDirectory, KavropathElseKavroInHome) {
  struct Case {
    const char* kavroPath;
    const char* home;
    const char* directory;
  } cases[] = {
      {"/k", "/home/a", "/k"},
      {"/k/", "", "/k/"},
      {"", "/home/a", "/home/a/kavro"},  // an empty or unset KAVROPATH is no directory
      {"", "/home/a/", "/home/a/kavro"},
      {"", "/", "/kavro"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConfigDirectory(c.kavroPath, c.home), c.directory)
        << "KAVROPATH '" << c.kavroPath << "' HOME '" << c.home << "'";
  }
}

struct FindConfigFileTest : testing::Test {
  std::string dir = MakeTempDir();
  std::string saved = dir + "/saved";  // where kavrocfg saves
  std::string here = dir + "/here";    // the current folder
  char oldCwd[4096] = {};

  void SetUp() override {
    ASSERT_EQ(mkdir(saved.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    for (const std::string& file : {saved + "/JOY1.cfg", saved + "/ABCDEFGH.cfg",
                                    here + "/JOY1.cfg", here + "/mine.cfg", here + "/my.map"}) {
      std::ofstream(file) << "x";
    }
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(chdir(here.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd), 0);
    RemoveTempDir(dir);
  }
};

TEST_F(FindConfigFileTest, ANameWhereKavrocfgSavesItFirstThenThisFolder) {
  struct Case {
    const char* word;
    std::string directory;
    std::string path;
  } cases[] = {
      {"joy1", saved, saved + "/JOY1.cfg"},
      {"JOY1", saved + "/", saved + "/JOY1.cfg"},
      {"joy1.cfg", saved, saved + "/JOY1.cfg"},  // the saved file wins over this folder's
      {"Joy1.CFG", saved, saved + "/JOY1.cfg"},
      {"abcdefghij", saved, saved + "/ABCDEFGH.cfg"},  // as kavrocfg cuts a long name
      {"mine.cfg", saved, "mine.cfg"},                 // not saved: this folder's
      {"my.map", saved, "my.map"},                     // no name kavrocfg takes
      {"JOY1.cfg", "", "JOY1.cfg"},                    // no folder of saved files
      {"./nowhere", saved, "./nowhere"},               // a path is taken as given
      {"/no/such/J.cfg", saved, "/no/such/J.cfg"},
  };
  for (const Case& c : cases) {
    std::string path, error;
    EXPECT_TRUE(FindConfigFile(c.word, c.directory, &path, &error)) << c.word << ": " << error;
    EXPECT_EQ(path, c.path) << c.word;
  }
}

TEST_F(FindConfigFileTest, NotFoundSaysWhereItLooked) {
  struct Case {
    const char* word;
    std::string directory;
    std::string message;
  } cases[] = {
      {"joy2", saved,
       "no configuration file 'joy2': not found as " + saved +
           "/JOY2.cfg (KAVROPATH, else "
           "~/kavro) nor as joy2 in this folder (" +
           here + ")"},
      {"joy2.cfg", "",
       "no configuration file 'joy2.cfg': not found as joy2.cfg in this folder (" + here +
           "); KAVROPATH and HOME are not set, so no folder of saved files was looked in"},
      {"a.b", saved, "no configuration file 'a.b': not found as a.b in this folder (" + here + ")"},
      // What came from outside reaches the terminal as visible characters only.
      {"jo\ny", saved, "'jo\\ny'"},
  };
  for (const Case& c : cases) {
    std::string path, error;
    EXPECT_FALSE(FindConfigFile(c.word, c.directory, &path, &error)) << c.word;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace

}  // namespace configformat
