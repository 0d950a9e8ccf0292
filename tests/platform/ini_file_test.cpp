/*
 * Tests IniFile: how it parses and looks up keys, reads integers and handles encodings. A UTF-8
 * BOM is skipped, and a UTF-16LE file rewritten after one change differs only in the changed
 * bytes. New keys and sections are added in the file's own line-end style. Entries that would not
 * read back as stored are refused, and the file is left unchanged. Saving goes through a symlink,
 * keeps the file's permissions and leaves no temporary file behind. IniGetString, IniGetInt and
 * IniWriteString apply the same rules directly to a file path.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image/scratch_dir.h"
#include "platform/utf16.h"

namespace praxor {
namespace {

using testing::ScratchDir;

// Each line tests one lookup rule: a comment, a key before any section, padded and quoted values,
// a duplicate key, a line with no '=', a padded section name, and a second section with the same
// name.
constexpr std::string_view kSettings =
    "; written by hand\r\n"
    "orphan=before any section\r\n"
    "[UISettings]\r\n"
    "  ISPTitle  =  My Updater  \r\n"
    "UpdateFinishedText = Done\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Empty=\r\n"
    "isptitle=second key of the same name\r\n"
    ";Commented=1\r\n"
    "no equals sign here\r\n"
    "Curversion=0x1A2B\r\n"
    "Size=25pt\r\n"
    "[ Rolling Code ]\r\n"
    "Count=00ff\r\n"
    "[uisettings]\r\n"
    "Later=only in the second section of that name\r\n";

TEST(IniFile, FindsKeysByThePrivateProfileRules) {
  const IniFile ini = IniFile::Parse(kSettings);
  struct Case {
    std::string_view section, key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"UISettings", "ISPTitle", "My Updater"},  // blanks around '=' and the value dropped
      {"uisettings", "isptitle", "My Updater"},  // names are case-blind, the first key wins
      {"UISETTINGS", "UpdateFinishedText", "Done"},
      {"UISettings", "Quoted", "  padded  "},  // one pair of quotes removed, blanks inside kept
      {"UISettings", "Empty", ""},
      {"Rolling Code", "count", "00ff"},      // blanks inside the brackets dropped
      {"UISettings", "Later", std::nullopt},  // the first section of a name is the only one
      {"UISettings", ";Commented", std::nullopt},
      {"UISettings", "no equals sign here", std::nullopt},
      {"UISettings", "orphan", std::nullopt},
      {"Missing", "ISPTitle", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.find(c.section, c.key), c.value) << c.section << "/" << c.key;
  // A missing key returns the caller's default.
  EXPECT_EQ(ini.getString("UISettings", "Nothing", "Not found"), "Not found");
}

TEST(IniFile, ReadsIntegersAsThePlatformDoes) {
  const IniFile ini = IniFile::Parse(
      "[S]\nplain=1234\nneg=-5\nunit=25pt\nword=abc\nhex=0x10\nempty=\nbig=4294967297\n");
  // Integers are read from leading decimal digits with an optional sign. "25pt" gives 25, while
  // "abc" and "0x10" give 0. An empty or missing value gives the default. 4294967297 is 2^32 + 1
  // and wraps to 1.
  const std::pair<std::string_view, int32_t> cases[] = {
      {"plain", 1234}, {"neg", -5},  {"unit", 25},   {"word", 0},
      {"hex", 0},      {"empty", 7}, {"missing", 7}, {"big", 1},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(ini.getInt("S", key, 7), expected) << key;
}

TEST(IniFile, SkipsAUtf8ByteOrderMark) {
  // The three bytes before "[S]" are the UTF-8 byte order mark.
  const IniFile ini = IniFile::Parse("\xEF\xBB\xBF[S]\nk=v\n");
  EXPECT_EQ(ini.find("S", "k"), "v");
}

std::string Utf16File(std::string_view utf8) {
  // The FF FE byte order mark followed by the text as UTF-16LE.
  return "\xFF\xFE" + Utf8ToUtf16Le(utf8);
}

TEST(IniFile, ChangingOneKeyOfAUtf16FileKeepsEveryOtherByte) {
  ScratchDir dir;
  const std::string before =
      "; Einstellungen f\xC3\xBCr das Ger\xC3\xA4t \xF0\x9F\x94\xA7\r\n"
      "[UISettings]\r\n"
      "ISPTitle=Aktualisierung\r\n"
      "\r\n"
      "[Rolling Code]\r\n"
      "Address = 0x10\r\n"
      "Count = 0A1B  \r\n"
      "Step=0001\r\n"
      "; end\r\n";
  const std::filesystem::path path = dir.write("UISettings.ini", Utf16File(before));

  std::string error;
  // Section and key are matched case-blind. Only the value is replaced, and the two blanks after
  // it stay.
  ASSERT_TRUE(IniWriteString(path, "rolling code", "COUNT", "0a1c", &error)) << error;

  std::string after = before;
  after.replace(after.find("0A1B"), 4, "0a1c");
  EXPECT_EQ(ScratchDir::ReadFile(path), Utf16File(after));
  EXPECT_EQ(IniGetString(path, "Rolling Code", "Count", ""), "0a1c");
  EXPECT_EQ(IniGetString(path, "UISettings", "ISPTitle", ""), "Aktualisierung");
}

TEST(IniFile, KeepsUnpairedSurrogatesAndAnOddLastByte) {
  // A lone high surrogate in a comment and a stray byte at the end are not text, but they are
  // the user's bytes.
  const std::string bytes = "\xFF\xFE" + Utf8ToUtf16Le(";") + std::string("\x00\xD8", 2) +
                            Utf8ToUtf16Le("\n[S]\nk=1\n") + "\x7F";
  IniFile ini = IniFile::Parse(bytes);
  // The unpaired surrogate and the odd final byte are not text, yet set still finds and changes k.
  ini.set("S", "k", "2");
  std::string expected = bytes;
  expected[expected.size() - 5] = '2';  // "2\0\n\0" then the odd byte
  EXPECT_EQ(ini.serialize(), expected);
}

struct AddCase {
  std::string_view name;
  std::string_view before;
  std::string_view section, key;
  std::string_view after;
};

TEST(IniFile, AddsMissingKeysAndSectionsInTheFilesOwnLineEnds) {
  // A new key goes after the section's last key, before any blank line. The file's CRLF or LF is
  // copied. When the last line has no line end, one is inserted before the new key and none is
  // added after it. A quoted value is replaced together with its trailing comment.
  const AddCase cases[] = {
      {"key after the section's last key", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "new",
       "[A]\r\nx=1\r\nnew=v\r\n\r\n[B]\r\ny=2\r\n"},
      {"key into a section with no keys", "[A]\n[B]\n", "A", "new", "[A]\nnew=v\n[B]\n"},
      {"key after a last line without line end", "[A]\nx=1", "A", "new", "[A]\nx=1\nnew=v"},
      {"new section at the end", "[A]\r\nx=1\r\n", "B", "new", "[A]\r\nx=1\r\n[B]\r\nnew=v\r\n"},
      {"new section after a last line without line end", "[A]\nx=1", "B", "k",
       "[A]\nx=1\n[B]\nk=v\n"},
      {"empty document", "", "S", "k", "[S]\nk=v\n"},
      {"empty value filled in place", "[A]\nx=\ny=2\n", "A", "x", "[A]\nx=v\ny=2\n"},
      {"quoted value replaced whole", "[A]\nx = \"old\" ; keep\n", "A", "x", "[A]\nx = v\n"},
  };
  for (const AddCase& c : cases) {
    IniFile ini = IniFile::Parse(c.before);
    ini.set(c.section, c.key, "v");
    EXPECT_EQ(ini.serialize(), c.after) << c.name;
    // Parsing the output again must find the new value.
    EXPECT_EQ(IniFile::Parse(ini.serialize()).find(c.section, c.key), "v") << c.name;
  }
}

TEST(IniFile, RefusesEntriesThatWouldNotReadBackAndLeavesTheFileAlone) {
  ScratchDir dir;
  const std::filesystem::path path = dir.write("r.ini", "[S]\nk=1\n");
  const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view> cases[] =
      {
          {"S", "k", "1\n[X]", "cannot store [S] k: a line break in the name or value"},
          {"S", "k=x", "1", "cannot store [S] k=x: unusable key name"},
          {"S", "", "1", "cannot store [S] : unusable key name"},
          {"S]", "k", "1", "cannot store [S]] k: unusable section name"},
          {"S", "k", " 1", "cannot store [S] k: blanks or quotes around the value"},
          {"S", "k", "\"1\"", "cannot store [S] k: blanks or quotes around the value"},
          {"S", "k", "\xFF", "cannot store [S] k: not UTF-8 text"},
      };
  for (const auto& [section, key, value, message] : cases) {
    std::string error;
    EXPECT_FALSE(IniWriteString(path, section, key, value, &error));
    EXPECT_EQ(error, message);
    IniFile ini = IniFile::Parse("[S]\nk=1\n");
    // set accepts the entry, but save refuses it just as IniWriteString does.
    ini.set(section, key, value);
    EXPECT_FALSE(ini.save(path, &error));
  }
  // After every refusal the file still holds its original bytes.
  EXPECT_EQ(dir.read("r.ini"), "[S]\nk=1\n");
}

TEST(IniFile, SavingKeepsPermissionsFollowsLinksAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::filesystem::path real = dir.write("real.ini", "[S]\nk=1\n");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real.ini", dir / "link.ini");

  ASSERT_TRUE(IniWriteString(dir / "link.ini", "S", "k", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(dir.read("real.ini"), "[S]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only real.ini and link.ini remain, so no temporary file was left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(IniFile, ReportsAFolderThatDoesNotExist) {
  ScratchDir dir;
  std::string error;
  EXPECT_FALSE(IniWriteString(dir / "missing/r.ini", "S", "k", "1", &error));
  // The temporary file cannot be created in a missing folder, and the system's error text is
  // appended to the message.
  EXPECT_EQ(error, "cannot create a temporary file beside " + (dir / "missing/r.ini").string() +
                       ": No such file or directory");
  // Reads from a missing file return the given fallback.
  EXPECT_EQ(IniGetString(dir / "missing/r.ini", "S", "k", "fallback"), "fallback");
  EXPECT_EQ(IniGetInt(dir / "missing/r.ini", "S", "k", -3), -3);
  EXPECT_FALSE(IniFile::Load(dir / "missing/r.ini", &error));
  EXPECT_EQ(error,
            "cannot read " + (dir / "missing/r.ini").string() + ": No such file or directory");
}

}  // namespace
}  // namespace praxor
