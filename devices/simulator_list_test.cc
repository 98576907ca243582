#include "devices/simulator_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace panelora::Devices {

void PrintTo(const BootedSimulator& simulator, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(simulator.runtime) << ", "
      << ::testing::PrintToString(simulator.udid) << ", " << ::testing::PrintToString(simulator.name) << "}";
}

namespace {

using namespace std::string_literals;

const std::string kIos17 = "com.apple.CoreSimulator.SimRuntime.iOS-17-5";
const std::string kIos18 = "com.apple.CoreSimulator.SimRuntime.iOS-18-0";

// Output as simctl prints it: runtimes not in key order, a shut-down entry,
// escaped slashes and a \u escape, numbers, booleans, an empty runtime.
const std::string kSample = R"json({
  "devices" : {
    "com.apple.CoreSimulator.SimRuntime.iOS-18-0" : [
      {
        "lastBootedAt" : "2024-11-04T08:15:27Z",
        "dataPath" : "\/Users\/dev\/Library\/Developer\/CoreSimulator\/Devices\/0B9E2D4C-6F1A-4C1E-9D55-2B8E51A7C301\/data",
        "dataPathSize" : 2093056000,
        "logPath" : "\/Users\/dev\/Library\/Logs\/CoreSimulator\/0B9E2D4C-6F1A-4C1E-9D55-2B8E51A7C301",
        "udid" : "0B9E2D4C-6F1A-4C1E-9D55-2B8E51A7C301",
        "isAvailable" : true,
        "logPathSize" : 65536,
        "deviceTypeIdentifier" : "com.apple.CoreSimulator.SimDeviceType.iPhone-16-Pro",
        "state" : "Booted",
        "name" : "iPhone 16 Pro"
      },
      {
        "dataPath" : "\/Users\/dev\/Library\/Developer\/CoreSimulator\/Devices\/7C41A0B2-1D3E-4F56-8A9B-C0D1E2F3A4B5\/data",
        "dataPathSize" : 18446744073709551616,
        "udid" : "7C41A0B2-1D3E-4F56-8A9B-C0D1E2F3A4B5",
        "isAvailable" : true,
        "deviceTypeIdentifier" : "com.apple.CoreSimulator.SimDeviceType.iPad-Air-11-inch-M2",
        "state" : "Shutdown",
        "name" : "iPad Air 11-inch (M2)"
      },
      {
        "udid" : "E2F03B1C-55AA-4D7E-B1C2-9F8E7D6C5B4A",
        "isAvailable" : true,
        "state" : "Booted",
        "name" : "Dana\u2019s iPhone"
      }
    ],
    "com.apple.CoreSimulator.SimRuntime.iOS-17-5" : [
      {
        "lastBootedAt" : null,
        "udid" : "3F2E1D0C-BA98-4765-8432-10FEDCBA9876",
        "isAvailable" : false,
        "availabilityError" : "runtime profile not found",
        "dataPathSize" : -1.25e-3,
        "state" : "Booted",
        "name" : "iPhone 15"
      }
    ],
    "com.apple.CoreSimulator.SimRuntime.watchOS-11-0" : [

    ]
  }
}
)json";

const std::vector<BootedSimulator> kSampleSimulators = {
    {kIos17, "3F2E1D0C-BA98-4765-8432-10FEDCBA9876", "iPhone 15"},
    {kIos18, "0B9E2D4C-6F1A-4C1E-9D55-2B8E51A7C301", "iPhone 16 Pro"},
    {kIos18, "E2F03B1C-55AA-4D7E-B1C2-9F8E7D6C5B4A", "Dana\u2019s iPhone"},
};

// A compact list with one runtime "rt" and one booted entry whose name is
// the given JSON text.
std::string withName(const std::string& nameJson) {
  return R"({"devices":{"rt":[{"udid":"u","state":"Booted","name":)" + nameJson + "}]}}";
}

// The same with a field "extra" of the given JSON text.
std::string withExtra(const std::string& extraJson) {
  return R"({"devices":{"rt":[{"udid":"u","state":"Booted","extra":)" + extraJson + "}]}}";
}

const std::vector<BootedSimulator> kOneNamedU = {{"rt", "u", "u"}};

// 2^1024 - 2^970, the smallest number that rounds to infinity as a double.
const std::string kOverflowPoint =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017"
    "977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273"
    "854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704"
    "342711559699508093042880177904174497792";

std::string justBelowOverflowPoint() {
  std::string number = kOverflowPoint;
  number.back() = '1';
  return number;
}

struct ListCase {
  std::string label;
  std::string json;
  std::vector<BootedSimulator> expected;
};

void expectCases(const std::vector<ListCase>& cases) {
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label + ": " + ::testing::PrintToString(c.json));
    EXPECT_EQ(bootedSimulatorsInList(c.json), c.expected);
  }
}

TEST(SimulatorListTest, ReadsBootedEntriesByRuntimeThenListedOrder) {
  expectCases({
      {"simctl output", kSample, kSampleSimulators},
      {"runtimes in unsigned byte order",
       "{\"devices\":{\"rt-\xC3\xA9\":[{\"udid\":\"e\",\"state\":\"Booted\"}],"
       "\"rt-z\":[{\"udid\":\"z\",\"state\":\"Booted\"}],\"RT\":[{\"udid\":\"R\",\"state\":\"Booted\"}],"
       "\"rt\":[{\"udid\":\"r\",\"state\":\"Booted\"}]}}",
       {{"RT", "R", "R"}, {"rt", "r", "r"}, {"rt-z", "z", "z"}, {"rt-\xC3\xA9", "e", "e"}}},
      {"entries keep listed order",
       R"({"devices":{"rt":[{"udid":"B","state":"Booted"},{"udid":"A","state":"Booted"},{"udid":"C","state":"Booted"}]}})",
       {{"rt", "B", "B"}, {"rt", "A", "A"}, {"rt", "C", "C"}}},
      {"only the string Booted counts",
       R"({"devices":{"rt":[{"udid":"1","state":"Shutdown"},{"udid":"2","state":"booted"},)"
       R"({"udid":"3","state":"Booted "},{"udid":"4","state":null},{"udid":"5","state":["Booted"]},)"
       R"({"udid":"6"},{"udid":"7","state":{"state":"Booted"}},{"udid":"8","state":"Booted"},{}]}})",
       {{"rt", "8", "8"}}},
      {"udid must be a string",
       R"({"devices":{"rt":[{"udid":42,"state":"Booted","name":"a"},{"udid":null,"state":"Booted"},)"
       R"({"state":"Booted","name":"b"},{"udid":["x"],"state":"Booted"},{"udid":"","state":"Booted"}]}})",
       {{"rt", "", ""}}},
      {"name falls back to the udid",
       R"({"devices":{"rt":[{"udid":"a","state":"Booted"},{"udid":"b","state":"Booted","name":null},)"
       R"({"udid":"c","state":"Booted","name":7},{"udid":"d","state":"Booted","name":{"n":"x"}},)"
       R"({"udid":"e","state":"Booted","name":""}]}})",
       {{"rt", "a", "a"}, {"rt", "b", "b"}, {"rt", "c", "c"}, {"rt", "d", "d"}, {"rt", "e", ""}}},
      {"escapes decoded",
       withName(R"("\"Q\" \\ \/ \b\f\n\r\t \u00e9\u00C9 \ud83d\ude00 \u0000end")"),
       {{"rt", "u", "\"Q\" \\ / \b\f\n\r\t \u00e9\u00c9 \U0001F600 \0end"s}}},
      {"raw UTF-8 kept",
       withName("\"T\xC3\xA9l\xC3\xA9phone \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \x7F\""),
       {{"rt", "u", "T\u00e9l\u00e9phone \u65e5\u672c \U0001F600 \x7F"}}},
      {"all four white-space characters and a byte order mark",
       "\xEF\xBB\xBF \t\r\n{ \"devices\"\n:\t{\r\"rt\" : [ {\"udid\" :\"u\" , \"state\":\"Booted\" } ] } "
       "}\n\n",
       kOneNamedU},
      {"numbers that fit a double",
       withExtra("[0, -0, 1e-400, -0.5E+3, 1.7976931348623157e308, 1.7976931348623158e308, "
                 "-18446744073709551616, 123456789012345678901234567890e-20, 0.0001e310]"),
       kOneNamedU},
      {"the largest 309-digit number below the overflow point", withExtra(justBelowOverflowPoint()),
       kOneNamedU},
  });
}

TEST(SimulatorListTest, LastOfDuplicateKeysCounts) {
  expectCases({
      {"entry fields",
       R"({"devices":{"rt":[{"state":"Shutdown","udid":"a","name":"x","state":"Booted","udid":"b","name":"y"},)"
       R"({"state":"Booted","udid":"c","state":"Shutdown"},{"name":"n","udid":"d","state":"Booted","name":5}]}})",
       {{"rt", "b", "y"}, {"rt", "d", "d"}}},
      {"runtime: the earlier value is not checked",
       R"({"devices":{"rt":7,"rt":[{"udid":"a","state":"Booted"}],"q":[{"udid":"q","state":"Booted"}],"q":[]}})",
       {{"rt", "a", "a"}}},
      {"devices",
       R"({"devices":{"rt":[{"udid":"a","state":"Booted"}]},"devices":{"rt2":[{"udid":"b","state":"Booted"}]}})",
       {{"rt2", "b", "b"}}},
      {"devices replaced by a wrong shape",
       R"({"devices":{"rt":[{"udid":"a","state":"Booted"}]},"devices":[]})",
       {}},
  });
}

TEST(SimulatorListTest, LastOfManyRepeatedRuntimesCounts) {
  // Each of 8 runtimes listed 5 times, interleaved, its booted udid naming the round.
  std::string json = R"({"devices":{)";
  std::vector<BootedSimulator> expected;
  for (int round = 0; round < 5; ++round) {
    for (int runtime = 7; runtime >= 0; --runtime) {
      const std::string key = "rt" + std::to_string(runtime);
      const std::string udid = key + "-" + std::to_string(round);
      json += "\"" + key + R"(":[{"state":"Booted","udid":")" + udid + "\"}],";
      if (round == 4) expected.insert(expected.begin(), {key, udid, udid});
    }
  }
  json.back() = '}';
  json += "}";
  EXPECT_EQ(bootedSimulatorsInList(json), expected);
}

TEST(SimulatorListTest, WrongShapesGiveNothing) {
  expectCases({
      {"root array", R"([{"devices":{"rt":[{"udid":"a","state":"Booted"}]}}])", {}},
      {"root string", R"("devices")", {}},
      {"root null", "null", {}},
      {"no devices", R"({"device":{"rt":[{"udid":"a","state":"Booted"}]}})", {}},
      {"devices an array", R"({"devices":[{"udid":"a","state":"Booted"}]})", {}},
      {"devices null", R"({"devices":null})", {}},
      {"runtime an object", R"({"devices":{"rt":{"udid":"a","state":"Booted"}}})", {}},
      {"entry a string", R"({"devices":{"rt":[{"udid":"a","state":"Booted"},"b"]}})", {}},
      {"entry an array", R"({"devices":{"rt":[[{"udid":"a","state":"Booted"}]]}})", {}},
      {"one bad runtime empties all", R"({"devices":{"rt":[{"udid":"a","state":"Booted"}],"zz":null}})", {}},
      {"bad entry in a later runtime", R"({"devices":{"a":[{"udid":"a","state":"Booted"}],"b":[{},1]}})", {}},
      {"no runtimes", R"({"devices":{}})", {}},
  });
}

TEST(SimulatorListTest, MalformedDocumentsGiveNothing) {
  const std::string valid = withName("\"n\"");
  ASSERT_EQ(bootedSimulatorsInList(valid), (std::vector<BootedSimulator>{{"rt", "u", "n"}}));
  std::vector<ListCase> cases = {
      {"empty", "", {}},
      {"white space only", " \n\t", {}},
      {"truncated by one byte", valid.substr(0, valid.size() - 1), {}},
      {"trailing garbage", valid + "x", {}},
      {"two documents", valid + valid, {}},
      {"trailing comma after the document", valid + ",", {}},
      {"half a byte order mark", "\xEF\xBB" + valid, {}},
      {"byte order mark after white space", " \xEF\xBB\xBF" + valid, {}},
      {"comment", "/* list */" + valid, {}},
      {"form feed as white space", "\f" + valid, {}},
      {"no-break space as white space", "\xC2\xA0" + valid, {}},
      {"trailing comma in an array", R"({"devices":{"rt":[{"udid":"u","state":"Booted"},]}})", {}},
      {"trailing comma in an object", R"({"devices":{"rt":[{"udid":"u","state":"Booted",}]}})", {}},
      {"missing colon", R"({"devices":{"rt"[{"udid":"u","state":"Booted"}]}})", {}},
      {"missing comma", R"({"devices":{"rt":[{"udid":"u" "state":"Booted"}]}})", {}},
      {"unquoted key", R"({devices:{"rt":[{"udid":"u","state":"Booted"}]}})", {}},
      {"single quotes", R"({'devices':{"rt":[{"udid":"u","state":"Booted"}]}})", {}},
      {"closing bracket for a brace", R"({"devices":{"rt":[{"udid":"u","state":"Booted"}]]})", {}},
  };
  // Values in place of the name; each spoils the whole document.
  const std::vector<std::string> badValues = {
      "\"unterminated",
      R"("\ud800")",
      R"("\udc00")",
      R"("\udc00\ud800")",
      R"("\ud800\u0041")",
      R"("\ud800x")",
      R"("\ud800\n")",
      R"("\x41")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\U00e9")",
      "\"tab\tinside\"",
      "\"unit separator \x1F inside\"",
      "\"nul\0inside\""s,
      "\"overlong \xC0\xAF\"",
      "\"overlong \xE0\x80\xAF\"",
      "\"encoded surrogate \xED\xA0\x80\"",
      "\"above U+10FFFF \xF4\x90\x80\x80\"",
      "\"stray continuation \x80\"",
      "\"truncated \xE2\x82\"",
      "\"lead at the end \xF0\x9F\x98\"",
      "\"\xFF\"",
      "'single'",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "tru",
      "True",
      "nul",
      "falsey",
      "1e400",
      "-1e400",
      "1e99999999999999999999999",
      "1.7976931348623159e308",
      kOverflowPoint,
      "0." + std::string(100, '0') + "1e410",  // 1e309
  };
  for (const std::string& value : badValues) cases.push_back({"name " + value, withName(value), {}});
  expectCases(cases);
}

// An array or object nesting `levels` containers inside an entry, which is
// itself the 4th level of the document.
std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nestedObjects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += "}";
  return text;
}

TEST(SimulatorListTest, NestingIsLimitedTo512Levels) {
  EXPECT_EQ(bootedSimulatorsInList(withExtra(nestedArrays(508))), kOneNamedU);
  EXPECT_EQ(bootedSimulatorsInList(withExtra(nestedObjects(508))), kOneNamedU);
  EXPECT_TRUE(bootedSimulatorsInList(withExtra(nestedArrays(509))).empty());
  EXPECT_TRUE(bootedSimulatorsInList(withExtra(nestedObjects(509))).empty());
  // Far too deep, complete or not: refused without exhausting the stack.
  EXPECT_TRUE(bootedSimulatorsInList(withExtra(nestedArrays(1'000'000))).empty());
  EXPECT_TRUE(bootedSimulatorsInList(withExtra(nestedObjects(1'000'000))).empty());
  EXPECT_TRUE(bootedSimulatorsInList(std::string(1'000'000, '[')).empty());
  // A document that is too deep is refused even where the depth sits in a
  // field nobody reads and the rest lists a booted simulator.
  EXPECT_TRUE(bootedSimulatorsInList(R"({"devices":{"rt":[{"udid":"u","state":"Booted"}]},"x":)" +
                                     nestedArrays(512) + "}")
                  .empty());
  EXPECT_EQ(bootedSimulatorsInList(R"({"devices":{"rt":[{"udid":"u","state":"Booted"}]},"x":)" +
                                   nestedArrays(511) + "}"),
            kOneNamedU);
}

}  // namespace
}  // namespace panelora::Devices
