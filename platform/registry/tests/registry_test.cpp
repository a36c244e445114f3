/*
 * Exercises the registry through its interface and through the text file behind it, with a new
 * temporary folder for each test. Content gets in either by setter calls or as raw text, and a
 * second Registry on the same path then shows what was really stored, apart from what the first
 * object holds in memory. The file is read at first use and not at construction, so a test that
 * expects a warning must install its message sink before the first call that reads. Other tests
 * put two objects, two threads or two processes on one file to check locking and re-reading.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>

#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

using namespace zk::reg;
namespace fs = std::filesystem;

namespace {

// Owns the temporary folder. The registry file itself is not created here, so a test that writes
// nothing first starts from a missing file, which must behave as an empty registry.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX inside this buffer, so the string must be writable and dir_ can
    // be set only after the call.
    std::string tmpl = (zk::privateTempDir() / "regtest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "registry.reg";
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the teardown.
    fs::remove_all(dir_, ec);
  }
  // Gives the whole file as text; a file that cannot be opened gives an empty string.
  std::string fileText() const {
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void writeText(const std::string& t) const {
    // Binary mode and truncation put exactly these bytes in the file. The stream closes on return,
    // so a Registry used afterwards sees the complete text.
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << t;
  }

  fs::path dir_;
  fs::path file_;
};

const std::string kKey = "Software\\Zentrik\\Test";

}  // namespace

TEST_F(RegistryTest, ValuesPersistInTheTextFileAndReadBack) {
  const std::vector<std::uint8_t> blob = [] {
    std::vector<std::uint8_t> b(100);
    // The product wraps at 256, for example 37 * 7 = 259 is stored as 3, so the bytes cover low
    // and high values and include zero.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7);
    return b;
  }();
  {
    // This object is gone before the file is examined, so everything checked below has passed
    // through the disk.
    Registry r(file_);
    ASSERT_EQ(r.setString(Root::CurrentUser, kKey, "", "default text"), Status::Ok);
    // A raw quote would end the string and a raw line break would end the line. The value survives
    // only if writing escapes these characters and reading undoes exactly that.
    ASSERT_EQ(r.setString(Root::CurrentUser, kKey, "Quoted", "a \"b\" \\c\nline\t\x01"), Status::Ok);
    ASSERT_EQ(r.setDword(Root::CurrentUser, kKey, "Count", 0xDEADBEEF), Status::Ok);
    ASSERT_EQ(r.setBinary(Root::CurrentUser, kKey, "Blob", blob), Status::Ok);
    // An empty value must come back as present with no bytes, which differs from a missing value.
    ASSERT_EQ(r.setBinary(Root::CurrentUser, kKey, "Empty", {}), Status::Ok);
    ASSERT_EQ(r.createKey(Root::LocalMachine, "Software\\Host\\Empty Key"), Status::Ok);
  }
  std::string text = fileText();
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  // The value with the empty name is spelled @ in the file, without quotes.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Zentrik\\Test]\n@=\"default text\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"Count\"=dword:deadbeef\n"), std::string::npos);
  // A key without values still needs its own section line, or it would be lost on the next load.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Host\\Empty Key]\n"), std::string::npos);

  Registry again(file_);
  EXPECT_EQ(again.getString(Root::CurrentUser, kKey, ""), "default text");
  // Stored as "Quoted" and asked for as "quoted": value names are matched without regard to case.
  // The next line does the same for the key path.
  EXPECT_EQ(again.getString(Root::CurrentUser, kKey, "quoted"), "a \"b\" \\c\nline\t\x01");
  EXPECT_EQ(again.getDword(Root::CurrentUser, "software\\ZENTRIK\\test", "COUNT"), 0xDEADBEEFu);
  EXPECT_EQ(again.getBinary(Root::CurrentUser, kKey, "Blob"), blob);
  EXPECT_EQ(again.getBinary(Root::CurrentUser, kKey, "Empty"), std::vector<std::uint8_t>{});
  EXPECT_TRUE(again.keyExists(Root::LocalMachine, "SOFTWARE\\host\\empty key"));
  EXPECT_FALSE(again.keyExists(Root::CurrentUser, "Software\\Host"));  // roots are separate
  // Wrong type reads as missing.
  EXPECT_FALSE(again.getDword(Root::CurrentUser, kKey, "Blob").has_value());
  EXPECT_FALSE(again.getString(Root::CurrentUser, kKey, "Missing").has_value());
}

TEST_F(RegistryTest, EnumerationDeletionAndCase) {
  Registry r(file_);
  // Created in the order b, A, c but listed below as A, b, c: subkeys come out sorted, not in
  // order of creation.
  for (const char* k : {"b", "A", "c"})
    ASSERT_EQ(r.createKey(Root::ClassesRoot, std::string("CLSID\\") + k), Status::Ok);
  // Creating an existing key succeeds and keeps the first spelling, so the list below still has
  // "b" and no "B".
  ASSERT_EQ(r.createKey(Root::ClassesRoot, "CLSID\\B"), Status::Ok);  // same key as "b"
  ASSERT_EQ(r.createKey(Root::ClassesRoot, "CLSID\\c\\InprocServer32"), Status::Ok);
  ASSERT_EQ(r.setString(Root::ClassesRoot, "CLSID", "z", "1"), Status::Ok);
  ASSERT_EQ(r.setString(Root::ClassesRoot, "CLSID", "y", "2"), Status::Ok);
  // The value keeps its place and its first spelling while the content changes: index 0 below is
  // still named "z" but holds "3".
  ASSERT_EQ(r.setString(Root::ClassesRoot, "CLSID", "Z", "3"), Status::Ok);  // replaces "z"

  std::string name;
  std::vector<std::string> names;
  for (std::size_t i = 0; r.enumKey(Root::ClassesRoot, "CLSID", i, name) == Status::Ok; ++i) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  // With three subkeys, index 3 is one past the end. That status differs from the one for a key
  // that does not exist, though both would end the loop above.
  EXPECT_EQ(r.enumKey(Root::ClassesRoot, "CLSID", 3, name), Status::NoMoreItems);
  EXPECT_EQ(r.enumKey(Root::ClassesRoot, "Nothing", 0, name), Status::NotFound);
  Value v;
  ASSERT_EQ(r.enumValue(Root::ClassesRoot, "CLSID", 0, name, v), Status::Ok);
  EXPECT_EQ(name, "z");
  EXPECT_EQ(v.text, "3");
  ASSERT_EQ(r.enumValue(Root::ClassesRoot, "CLSID", 1, name, v), Status::Ok);
  EXPECT_EQ(name, "y");
  EXPECT_EQ(r.enumValue(Root::ClassesRoot, "CLSID", 2, name, v), Status::NoMoreItems);

  // deleteKey refuses a key that still has children, so the child goes first and the same call
  // then succeeds. deleteTree needs no such order.
  EXPECT_EQ(r.deleteKey(Root::ClassesRoot, "CLSID\\C"), Status::HasSubkeys);
  EXPECT_EQ(r.deleteKey(Root::ClassesRoot, "CLSID\\c\\inprocserver32"), Status::Ok);
  EXPECT_EQ(r.deleteKey(Root::ClassesRoot, "CLSID\\c"), Status::Ok);
  EXPECT_EQ(r.deleteKey(Root::ClassesRoot, "CLSID\\c"), Status::NotFound);
  EXPECT_EQ(r.deleteTree(Root::ClassesRoot, "CLSID"), Status::Ok);
  EXPECT_FALSE(r.keyExists(Root::ClassesRoot, "CLSID\\A"));
  // The value went with its key, so deleting it now finds nothing.
  EXPECT_EQ(r.deleteValue(Root::ClassesRoot, "CLSID", "y"), Status::NotFound);
  // An empty path names the root itself.
  EXPECT_EQ(r.deleteKey(Root::ClassesRoot, ""), Status::Invalid);  // roots stay
}

TEST_F(RegistryTest, RefusesBadNamesAndOversizedValues) {
  Registry r(file_);
  std::string deep = "k";
  // Starting from one part and adding kMaxDepth more gives kMaxDepth + 1 parts, one level too
  // deep.
  for (std::size_t i = 0; i < kMaxDepth; ++i) deep += "\\k";
  // Each path breaks one rule: an empty part in the middle, at the start or at the end, a line
  // break, a name one character too long, or too many levels.
  const std::string badPaths[] = {"a\\\\b", "\\a", "a\\", "a\nb", std::string(kMaxKeyNameLength + 1, 'x'), deep};
  for (const auto& p : badPaths) {
    EXPECT_EQ(r.createKey(Root::CurrentUser, p), Status::Invalid) << p;
    EXPECT_EQ(r.setDword(Root::CurrentUser, p, "v", 1), Status::Invalid) << p;
  }
  EXPECT_EQ(r.setDword(Root::CurrentUser, "ok", "bad\nname", 1), Status::Invalid);
  // One byte over the largest accepted value.
  std::vector<std::uint8_t> huge(kMaxValueBytes + 1);
  EXPECT_EQ(r.setBinary(Root::CurrentUser, "ok", "v", huge), Status::Invalid);
  // The key "ok" has a valid name, but the calls that used it failed on the value. Names and sizes
  // must therefore be checked before a key is made or the file is touched.
  EXPECT_FALSE(fs::exists(file_));  // nothing was written
}

TEST_F(RegistryTest, CorruptFileIsReportedAndSetAsideNeverEmptied) {
  // Each text has one defect: no header, a value before any section, an unknown root, an empty
  // path part, a dword with three digits, hex bytes of one digit, an open string, an unknown
  // escape, an unknown type, or a key name of 300 characters.
  const std::string cases[] = {
      "not a registry\n",
      "REGEDIT4\n\"v\"=\"outside a key\"\n",
      "REGEDIT4\n[HKEY_NOWHERE\\x]\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\a\\\\b]\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=dword:123\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=hex:1,2\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=\"unterminated\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=\"bad escape \\q\"\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=qword:1\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\" + std::string(300, 'k') + "]\n",
  };
  for (const auto& text : cases) {
    // A copy set aside by the previous case would be counted again below, so each case starts with
    // an empty folder.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    writeText(text);
    zk::ui::RecordingMessageSink sink;
    zk::ui::ScopedMessageSink scope(sink);
    Registry r(file_);
    // This first call loads the file and so raises the warning. The damaged text must contribute
    // nothing, even where its section line for x was valid.
    EXPECT_FALSE(r.keyExists(Root::CurrentUser, "x")) << text;
    ASSERT_EQ(sink.messages().size(), 1u) << text;
    EXPECT_EQ(sink.messages()[0].kind, zk::ui::MessageKind::Warning);
    int asideCount = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // Only the prefix is compared because the rest of the name varies. Other files in the
      // folder, such as the lock file, are passed over.
      if (e.path().filename().string().rfind("registry.reg.corrupt-", 0) != 0) continue;
      ++asideCount;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      EXPECT_EQ(ss.str(), text);  // kept as it was
    }
    EXPECT_EQ(asideCount, 1) << text;
    // The registry works on with a new file.
    EXPECT_EQ(r.setDword(Root::CurrentUser, "x", "v", 5), Status::Ok);
    // A temporary second object reads the new file from disk, which proves that it is well formed.
    EXPECT_EQ(Registry(file_).getDword(Root::CurrentUser, "x", "v"), 5u);
    // Still the one message from the first load: neither the write nor the second object's load
    // may warn again.
    EXPECT_EQ(sink.messages().size(), 1u);
  }
}

// A value longer than setString or setBinary accept is left out as the file is read, whatever its
// spelling; the values around it and the file itself stay.
TEST_F(RegistryTest, OverlongValueIsLeftOutAndTheRestOfTheFileLoads) {
  // Exactly the largest accepted length, so one more decoded byte makes a value too long.
  const std::string longText(kMaxValueBytes, 'a');
  std::string longHex;
  // The loop includes kMaxValueBytes itself and so yields one byte too many. The first byte has no
  // comma before it.
  for (std::size_t i = 0; i <= kMaxValueBytes; ++i) longHex += i == 0 ? "00" : ",00";
  // Each line decodes to kMaxValueBytes + 1 bytes. The escaped backslash takes two characters in
  // the file and \x41 takes four, yet each counts as one byte, so the limit applies to the decoded
  // value and not to its spelling.
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"plain", "\"big\"=\"" + longText + "b\""},
      {"one escape", "\"big\"=\"" + longText + "\\\\\""},
      {"escape at the start", "\"big\"=\"\\x41" + longText + "\""},
      {"binary", "\"big\"=hex:" + longHex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    // The overlong line stands between two good values and a further section follows, so a reader
    // that lost its place after skipping it would miss "limit" or "after".
    const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"before\"=dword:00000001\n" + c.line +
                             "\n\"limit\"=\"" + longText + "\"\n[HKEY_CURRENT_USER\\y]\n\"after\"=\"z\"\n";
    writeText(text);
    zk::ui::RecordingMessageSink sink;
    zk::ui::ScopedMessageSink scope(sink);
    Registry r(file_);
    // A value of another type also reads as missing, so both getters are asked to show that "big"
    // is really absent.
    EXPECT_FALSE(r.getString(Root::CurrentUser, "x", "big").has_value());
    EXPECT_FALSE(r.getBinary(Root::CurrentUser, "x", "big").has_value());
    EXPECT_EQ(r.getDword(Root::CurrentUser, "x", "before"), 1u);
    EXPECT_EQ(r.getString(Root::CurrentUser, "x", "limit"), longText);  // exactly the largest
    EXPECT_EQ(r.getString(Root::CurrentUser, "y", "after"), "z");
    EXPECT_TRUE(sink.messages().empty());
    // Loading must not write the file back without the value: the text stays byte for byte the
    // same.
    EXPECT_EQ(fileText(), text);  // not set aside
  }
}

// The message box about a damaged file may use the settings while it is shown (same object,
// same file lock): the warning must come after both locks are released.
TEST_F(RegistryTest, DamagedFileWarningIsShownWithoutTheLocksHeld) {
  writeText("not a registry\n");
  // Constructing the object before the sink exists is fine, because the damaged file is not read
  // until the keyExists call below.
  Registry r(file_);
  // Calls back into the registry from inside the message. If the object's lock or the file lock
  // were still held there, setDword would wait for its own caller and the test would hang.
  struct WritingSink : zk::ui::MessageSink {
    Registry* reg = nullptr;
    std::vector<Status> results;
    zk::ui::Answer show(const zk::ui::Message&) override {
      results.push_back(reg->setDword(Root::CurrentUser, "x", "v", 5));
      return zk::ui::Answer::Ok;
    }
  } sink;
  // Must be set before the first access, since show follows this pointer.
  sink.reg = &r;
  zk::ui::ScopedMessageSink scope(sink);
  r.keyExists(Root::CurrentUser, "x");
  // Exactly one result means that the warning came once and that the write made inside it did not
  // raise another.
  EXPECT_EQ(sink.results, std::vector<Status>{Status::Ok});
  EXPECT_EQ(Registry(file_).getDword(Root::CurrentUser, "x", "v"), 5u);
}

TEST_F(RegistryTest, AcceptsContinuationLinesCommentsAndCrLf) {
  // Covers a byte order mark, CR LF line ends, an empty line and a comment. The backslash at the
  // end of the hex line joins it to the indented next one, so 01,02, and 03 become three bytes.
  writeText(
      "\xEF\xBB\xBFREGEDIT4\r\n\r\n; a comment\r\n[HKEY_CURRENT_USER\\x]\r\n\"b\"=hex:01,02,\\\r\n  03\r\n@=\"d\"\r\n");
  Registry r(file_);
  EXPECT_EQ(r.getBinary(Root::CurrentUser, "x", "b"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(r.getString(Root::CurrentUser, "x", ""), "d");
}

// Joining continuation lines must not rescan the line joined so far (a hang on a hostile file).
TEST_F(RegistryTest, LongIndentedValueOverManyLinesReadsBack) {
  constexpr std::size_t kLines = 300000;
  // Two MiB of blanks stand before the value's name. A join that went over the line from its start
  // for each of the 300000 continuations would read some 600 thousand million characters.
  std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n" + std::string(2u << 20, ' ') + "\"b\"=hex:";
  for (std::size_t i = 0; i < kLines; ++i) text += "07,\\\n";
  // The last line has no comma or backslash and ends the value, which makes kLines + 1 bytes in
  // all.
  text += "07\n";
  writeText(text);
  Registry r(file_);
  EXPECT_EQ(r.getBinary(Root::CurrentUser, "x", "b"), std::vector<std::uint8_t>(kLines + 1, 7));
}

// Values are found through an index by folded name; their order is kept apart from it, also
// across a replacement, a deletion and an addition.
TEST_F(RegistryTest, KeyWithManyValuesKeepsOrderAndLookups) {
  constexpr int kValues = 5000;
  std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n";
  for (int i = 0; i < kValues; ++i) {
    char line[40];
    // The name's number is also the value, so a lookup that lands on a neighbour shows up as a
    // wrong number.
    std::snprintf(line, sizeof line, "\"v%d\"=dword:%08x\n", i, unsigned(i));
    text += line;
  }
  // Differs from "v10" only in case, so the value changes but the name list keeps "v10" in place,
  // with no "V10" at the end.
  text += "\"V10\"=dword:0000ffff\n";  // the same value again: replaced where it stands
  // The key again after another one: its values go on where they were.
  text +=
      "[HKEY_CURRENT_USER\\y]\n\"v20\"=dword:00000001\n[HKEY_CURRENT_USER\\X]\n\"v20\"=dword:00000014\n\"tail\"="
      "\"t\"\n";
  writeText(text);

  // Collects the names by index, and so in stored order, which lookups by name cannot show.
  auto names = [](Registry& r) {
    std::vector<std::string> out;
    std::string name;
    Value v;
    for (std::size_t i = 0; r.enumValue(Root::CurrentUser, "x", i, name, v) == Status::Ok; ++i) out.push_back(name);
    return out;
  };
  Registry r(file_);
  std::vector<std::string> expected;
  for (int i = 0; i < kValues; ++i) expected.push_back("v" + std::to_string(i));
  expected.push_back("tail");
  EXPECT_EQ(names(r), expected);
  EXPECT_EQ(r.getDword(Root::CurrentUser, "x", "v10"), 0xffffu);
  // 0x14 is 20, the value v20 had from the start. A result of 1 would mean that the value from
  // section y had landed in x.
  EXPECT_EQ(r.getDword(Root::CurrentUser, "x", "v20"), 20u);
  EXPECT_EQ(r.getString(Root::CurrentUser, "x", "tail"), "t");
  for (int i : {0, 1, 2500, kValues - 1})
    EXPECT_EQ(r.getDword(Root::CurrentUser, "x", "V" + std::to_string(i)), unsigned(i));

  // Removing one from the middle moves all later values down by one, so positions kept in the
  // index must follow.
  ASSERT_EQ(r.deleteValue(Root::CurrentUser, "x", "V100"), Status::Ok);
  ASSERT_EQ(r.setDword(Root::CurrentUser, "x", "v2500", 7), Status::Ok);
  ASSERT_EQ(r.setDword(Root::CurrentUser, "x", "New", 8), Status::Ok);
  // Up to here the name's number equals its position, so begin() + 100 is v100.
  expected.erase(expected.begin() + 100);
  expected.push_back("New");
  ASSERT_EQ(r.deleteValue(Root::CurrentUser, "x", "tail"), Status::Ok);
  // "New" was added after "tail", so "tail" is now the second from the end.
  expected.erase(expected.end() - 2);
  // Run on the live object and on a fresh one, because the order and the index are built by edits
  // in the first and by loading in the second.
  auto check = [&](Registry& reg) {
    EXPECT_EQ(names(reg), expected);
    EXPECT_FALSE(reg.getDword(Root::CurrentUser, "x", "v100").has_value());
    // v101 now stands at position 100. An index left as it was would find v102 here.
    EXPECT_EQ(reg.getDword(Root::CurrentUser, "x", "v101"), 101u);
    EXPECT_EQ(reg.getDword(Root::CurrentUser, "x", "v2500"), 7u);
    EXPECT_EQ(reg.getDword(Root::CurrentUser, "x", "v4999"), 4999u);
    EXPECT_EQ(reg.getDword(Root::CurrentUser, "x", "new"), 8u);
  };
  check(r);
  Registry fresh(file_);  // and as stored
  check(fresh);
}

// A key opened again and again between others gathers its values in the order read, at a cost in
// proportion to them (a copy of the key's values per section would hang here).
TEST_F(RegistryTest, KeyOpenedAgainAndAgainGathersItsValues) {
  constexpr int kSections = 40000;
  std::string text = "REGEDIT4\n";
  for (int i = 0; i < kSections; ++i) {
    char lines[120];
    // Both keys are opened once per round, so no two sections of the same key follow each other.
    // The longest round takes 85 characters and fits the buffer.
    std::snprintf(lines, sizeof lines,
                  "[HKEY_CURRENT_USER\\x]\n\"v%d\"=dword:%08x\n[HKEY_CURRENT_USER\\y]\n\"w%d\"=\"%d\"\n", i,
                  unsigned(i), i, i);
    text += lines;
  }
  writeText(text);
  Registry r(file_);
  std::string name;
  Value v;
  for (int i : {0, 1, kSections / 2, kSections - 1}) {
    // Position i must hold the value from round i, which is so only if later sections append to
    // the earlier ones.
    ASSERT_EQ(r.enumValue(Root::CurrentUser, "x", std::size_t(i), name, v), Status::Ok);
    EXPECT_EQ(name, "v" + std::to_string(i));
    EXPECT_EQ(v.dword, unsigned(i));
    EXPECT_EQ(r.getString(Root::CurrentUser, "y", "W" + std::to_string(i)), std::to_string(i));
  }
  // Positions start at 0, so kSections is one past the last; a value counted twice would be found
  // here.
  EXPECT_EQ(r.enumValue(Root::CurrentUser, "x", kSections, name, v), Status::NoMoreItems);
}

// A key's values share their storage: a value replaced by a longer or shorter one or by one of
// another type, in the file or through the interface, or deleted, leaves the others and their
// order as they were.
TEST_F(RegistryTest, ReplacingAndDeletingValuesLeavesTheOthersIntact) {
  // These helpers start from a default Value and fill one field, so they match what is read back
  // only if the unused fields are at their defaults too.
  auto text = [](std::string t) {
    Value v;
    v.text = std::move(t);
    return v;
  };
  auto dword = [](std::uint32_t d) {
    Value v;
    v.type = ValueType::Dword;
    v.dword = d;
    return v;
  };
  auto binary = [](std::vector<std::uint8_t> b) {
    Value v;
    v.type = ValueType::Binary;
    v.data = std::move(b);
    return v;
  };
  using Values = std::vector<std::pair<std::string, Value>>;
  // Reads names and contents by position, so one comparison covers order, type and data.
  auto values = [](Registry& r) {
    Values out;
    std::string name;
    Value v;
    for (std::size_t i = 0; r.enumValue(Root::CurrentUser, "x", i, name, v) == Status::Ok; ++i)
      out.emplace_back(name, v);
    return out;
  };

  // The later lines change the earlier values: "a" gets a longer text, "b" turns from binary to
  // dword and "c" from dword to an empty string, while "d" is new. The section for y in between
  // checks that going back to x finds its values again.
  writeText(
      "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"short\"\n\"b\"=hex:01,02\n\"c\"=dword:00000001\n"
      "\"A\"=\"a good deal longer than it was\"\n[HKEY_CURRENT_USER\\y]\n@=\"y\"\n"
      "[HKEY_CURRENT_USER\\x]\n\"B\"=dword:00000005\n\"C\"=\"\"\n\"d\"=hex:ff\n");
  Values expected = {
      {"a", text("a good deal longer than it was")}, {"b", dword(5)}, {"c", text("")}, {"d", binary({0xff})}};
  Registry r(file_);
  EXPECT_EQ(values(r), expected);

  // Sizes from nothing to a few thousand bytes, each value growing and shrinking in turn.
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = "v" + std::to_string(i);
      // An odd sum gives a large size and an even one a small size, so each name switches every
      // round: v3 gets 1500 bytes in round 0 and 3 in round 1. The largest is 4506.
      const std::size_t size = (round + i) % 2 ? std::size_t(500 * i + round) : std::size_t(i);
      // The type moves on with each round as well: v3 is text in round 0, binary in round 1 and
      // dword in round 2, where size is not used.
      Value v = (round + i) % 3 == 0   ? text(std::string(size, char('a' + i)))
                : (round + i) % 3 == 1 ? binary(std::vector<std::uint8_t>(size, std::uint8_t(round * 16 + i)))
                                       : dword(std::uint32_t(round * 100 + i));
      ASSERT_EQ(r.setValue(Root::CurrentUser, "x", name, v), Status::Ok);
      // The vector follows the same rule as the registry: a known name is changed in place and a
      // new one goes to the end.
      auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == name; });
      if (it == expected.end()) expected.emplace_back(name, v);
      else it->second = v;
    }
    // Even rounds ask for "b", which is there only in round 0; later the call finds nothing and
    // the list stays as it is. Odd rounds delete v1, v3, v5 and v7. The first three are set again
    // in the next round and so come back at the end.
    const std::string gone = round % 2 ? "v" + std::to_string(round) : "b";
    if (r.deleteValue(Root::CurrentUser, "x", gone) == Status::Ok)
      expected.erase(std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == gone; }));
    ASSERT_EQ(values(r), expected) << "round " << round;
  }
  Registry fresh(file_);
  EXPECT_EQ(values(fresh), expected);
  // The other key must be untouched by all the changes made to x.
  EXPECT_EQ(fresh.getString(Root::CurrentUser, "y", ""), "y");
}

TEST_F(RegistryTest, SeesChangesOfAnotherWriterAndLosesNone) {
  // Both objects stay open throughout, so each must notice that the other has changed the file
  // since its own last read.
  Registry a(file_), b(file_);
  ASSERT_EQ(a.setDword(Root::CurrentUser, kKey, "v", 1), Status::Ok);
  EXPECT_EQ(b.getDword(Root::CurrentUser, kKey, "v"), 1u);
  ASSERT_EQ(b.setDword(Root::CurrentUser, kKey, "w", 2), Status::Ok);
  ASSERT_EQ(a.setDword(Root::CurrentUser, kKey, "v", 3), Status::Ok);  // a re-reads first: keeps "w"
  // Had a written out its older copy in the step before, "w" would be gone.
  EXPECT_EQ(b.getDword(Root::CurrentUser, kKey, "w"), 2u);
  EXPECT_EQ(b.getDword(Root::CurrentUser, kKey, "v"), 3u);
}

// Reads of a file that has not changed since it was read do not wait for the file lock (another
// process may hold it long); a replaced file is read again, and setting a value to what is stored
// leaves the file alone.
TEST_F(RegistryTest, ReadsOfAnUnchangedFileSkipTheLockAndEqualValuesAreNotWritten) {
  Registry a(file_), b(file_);
  ASSERT_EQ(a.setDword(Root::CurrentUser, kKey, "v", 1), Status::Ok);
  // b must have read the file before the lock is taken. Without a current copy, its read below
  // would have to load the file and wait.
  ASSERT_EQ(b.getDword(Root::CurrentUser, kKey, "v"), 1u);
  const auto before = fs::last_write_time(file_);
  fs::path lockPath = file_;
  lockPath += ".lock";
  // A flock lock belongs to the open file description, so one taken through this separate open
  // also conflicts with the registry's own within the same process. There is no O_CREAT: the write
  // above has already made the lock file.
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // With the lock held elsewhere: these would wait for it if they took it.
  auto reads = std::async(std::launch::async, [&] {
    return b.getDword(Root::CurrentUser, kKey, "v") == 1u && b.setDword(Root::CurrentUser, kKey, "v", 1) == Status::Ok;
  });
  // An EXPECT and not an ASSERT: returning here would destroy the future, which waits for its
  // thread, while the lock it may need is still held.
  EXPECT_EQ(reads.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  ::close(held);
  EXPECT_TRUE(reads.get());
  // Setting the value to the 1 already stored must report Ok without writing.
  EXPECT_EQ(fs::last_write_time(file_), before);
  ASSERT_EQ(a.setDword(Root::CurrentUser, kKey, "v", 2), Status::Ok);
  // The shortcut must end as soon as the file is replaced, or b would still answer 1.
  EXPECT_EQ(b.getDword(Root::CurrentUser, kKey, "v"), 2u);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 40;
  // The fork comes before either Registry exists, so each process makes its own object and they
  // share nothing but the files.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Registry r(file_);
    // Expectations that fail in the child would not reach the parent's result, so failures are
    // counted and returned as the exit code. The child leaves by _exit, which keeps it from
    // running the fixture's teardown and removing the folder under the parent.
    int bad = 0;
    for (int i = 0; i < kEach; ++i)
      if (r.setDword(Root::CurrentUser, kKey, "child" + std::to_string(i), std::uint32_t(i)) != Status::Ok) ++bad;
    ::_exit(bad == 0 ? 0 : 1);
  }
  Registry r(file_);
  for (int i = 0; i < kEach; ++i)
    EXPECT_EQ(r.setDword(Root::CurrentUser, kKey, "parent" + std::to_string(i), std::uint32_t(i)), Status::Ok);
  int status = 0;
  // The child's writes are complete only after this wait, so the stored values are checked after
  // it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Registry fresh(file_);
  // Both sides used different names under one key. A write based on an outdated copy would drop
  // some of the other side's 40 values.
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(fresh.getDword(Root::CurrentUser, kKey, "child" + std::to_string(i)), std::uint32_t(i));
    EXPECT_EQ(fresh.getDword(Root::CurrentUser, kKey, "parent" + std::to_string(i)), std::uint32_t(i));
  }
}

TEST_F(RegistryTest, FailedWriteIsReportedAndLeavesTheStoredState) {
  Registry r(file_);
  ASSERT_EQ(r.setDword(Root::CurrentUser, kKey, "v", 1), Status::Ok);
  r.setFailWritesForTesting(true);
  // The change must fail as a whole: the caller gets the error, and the later read must give the
  // old 1, so the new value may not stay behind in memory.
  EXPECT_EQ(r.setDword(Root::CurrentUser, kKey, "v", 2), Status::IoError);
  EXPECT_EQ(r.deleteTree(Root::CurrentUser, "Software"), Status::IoError);
  r.setFailWritesForTesting(false);
  EXPECT_EQ(r.getDword(Root::CurrentUser, kKey, "v"), 1u);

  // A registry whose folder cannot be made: every change fails, reads find nothing.
  Registry blocked(file_ / "sub" / "registry.reg");  // file_ is a regular file
  EXPECT_EQ(blocked.createKey(Root::CurrentUser, "x"), Status::IoError);
  EXPECT_FALSE(blocked.keyExists(Root::CurrentUser, "x"));
}

TEST_F(RegistryTest, ProfileFunctionsUseTheClassLibraryLayout) {
  Registry r(file_);
  // The key path is "Software", then the two names given here. Passing &r ties the profile to this
  // test's file.
  Profile p("Zentrik\\Tabrix Lite CW", "1", &r);
  EXPECT_EQ(p.keyPath(), "Software\\Zentrik\\Tabrix Lite CW\\1");
  // Nothing is stored yet, so the given defaults come back. getBinary takes no default and returns
  // an empty optional.
  EXPECT_EQ(p.getInt("Undocumented", "CWIntegration", 1), 1);
  EXPECT_EQ(p.getString("General", "Folder", "none"), "none");
  EXPECT_FALSE(p.getBinary("General", "Last State").has_value());

  EXPECT_TRUE(p.writeInt("Undocumented", "CWIntegration", 0));
  // An integer is stored as a dword, so -20 is kept as 0xFFFFFFEC and must turn negative again
  // when read.
  EXPECT_TRUE(p.writeInt("Layout", "Left", -20));
  EXPECT_TRUE(p.writeString("General", "Folder", "C:\\Patterns"));
  const std::vector<std::uint8_t> state = {1, 0, 255};
  EXPECT_TRUE(p.writeBinary("General", "Last State", state));

  EXPECT_EQ(r.getDword(Root::CurrentUser, "Software\\Zentrik\\Tabrix Lite CW\\1\\Undocumented", "CWIntegration"), 0u);
  // A second profile with the same names finds the values through the registry, so nothing may
  // depend on state kept in the first one.
  Profile q("Zentrik\\Tabrix Lite CW", "1", &r);
  EXPECT_EQ(q.getInt("undocumented", "cwintegration", 1), 0);
  EXPECT_EQ(q.getInt("Layout", "Left", 0), -20);
  EXPECT_EQ(q.getString("General", "Folder"), "C:\\Patterns");
  EXPECT_EQ(q.getBinary("General", "Last State"), state);
  // A value of another type gives the default.
  EXPECT_EQ(q.getInt("General", "Folder", 7), 7);
}

TEST_F(RegistryTest, InstanceFollowsTheEnvironment) {
  ::setenv("ZENTRIK_REGISTRY", file_.c_str(), 1);
  EXPECT_EQ(Registry::defaultPath(), file_);
  // The instance is looked up again after the variable changes below, and must then be a registry
  // for the new path. The reference a is not used after that change.
  Registry& a = Registry::instance();
  EXPECT_EQ(a.path(), file_);
  ASSERT_EQ(a.setDword(Root::CurrentUser, "x", "v", 9), Status::Ok);
  fs::path other = dir_ / "other.reg";
  ::setenv("ZENTRIK_REGISTRY", other.c_str(), 1);
  EXPECT_EQ(Registry::instance().path(), other);
  // The other file has no key x, so nothing may carry over from the first registry.
  EXPECT_FALSE(Registry::instance().keyExists(Root::CurrentUser, "x"));
  ::unsetenv("ZENTRIK_REGISTRY");
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  // Without the variable that names the file, a fixed subfolder and file name are added to the
  // configuration folder.
  EXPECT_EQ(Registry::defaultPath(), dir_ / "zentrik" / "registry.reg");
  ::unsetenv("XDG_CONFIG_HOME");
}

// Without a home folder the registry has no file: it says so once and keeps nothing, and never
// falls back to a folder other users share.
TEST_F(RegistryTest, NoHomeFolderMeansNoRegistryAndOneClearMessage) {
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scope(sink);
  const fs::path cwd = fs::current_path();
  // A file opened by a relative name would land in the current folder, so the empty test folder is
  // made current to catch one. It is changed back before the teardown removes it.
  fs::current_path(dir_);
  Registry r{fs::path()};
  EXPECT_EQ(r.createKey(Root::CurrentUser, "x"), Status::IoError);
  EXPECT_EQ(r.setDword(Root::CurrentUser, "x", "v", 1), Status::IoError);
  EXPECT_FALSE(r.keyExists(Root::CurrentUser, "x"));
  EXPECT_FALSE(r.getDword(Root::CurrentUser, "x", "v").has_value());
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir_));  // no lock file or registry beside the program either
  // Four calls failed or found nothing, but the user is told only once.
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].kind, zk::ui::MessageKind::Error);
  EXPECT_NE(sink.texts()[0].find("there is no home folder"), std::string::npos);

  constexpr uid_t kNobody = 54321;
  // The checks above have already run; only the part that must become another user is skipped.
  // That user must have no account entry, or a home folder could be found there.
  if (::geteuid() != 0 || ::getpwuid(kNobody)) GTEST_SKIP() << "needs to switch to a user without an account entry";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Done in the child, so the parent's environment stays as it was for later tests.
    for (const char* v : {"HOME", "ZENTRIK_REGISTRY", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    // Exit code 2 means that the user could not be switched, which the parent turns into a skip.
    // Codes 0 and 1 tell whether the default path was empty.
    if (::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(Registry::defaultPath().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot switch user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
