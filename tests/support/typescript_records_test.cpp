#include <gtest/gtest.h>

#include "support/json.h"
#include "support/typescript_records.h"

namespace qv {
namespace {

struct Leaf {
  std::string Name;
  static constexpr auto jsonFields() { return std::tuple{field("name", &Leaf::Name)}; }
};

struct Every {
  std::string Text;
  bool Flag = false;
  std::int64_t Count = 0;
  double Ratio = 0;
  std::optional<double> Maybe;
  std::vector<std::string> Names;
  std::vector<std::optional<std::int64_t>> Gaps;
  std::map<std::string, std::int64_t> Totals;
  Json Raw;
  Leaf Child;
  std::vector<Leaf> Children;
  std::optional<Leaf> Spare;
  std::optional<Leaf> Absent;
  std::string Note;
  double Odd = 0;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("text", &Every::Text),
        field("flag", &Every::Flag),
        field("count", &Every::Count),
        field("ratio", &Every::Ratio),
        field("maybe", &Every::Maybe),
        field("names", &Every::Names),
        field("gaps", &Every::Gaps),
        field("totals", &Every::Totals),
        field("raw", &Every::Raw),
        field("child", &Every::Child),
        field("children", &Every::Children),
        field("spare", &Every::Spare),
        field("absent", &Every::Absent, Omit::Empty),
        field("note", &Every::Note, Omit::Empty),
        field("cache-1h", &Every::Odd),
    };
  }
};

TEST(TypeScriptRecords, EachMemberKindHasItsDeclaration) {
  TypeScriptRecords records;
  records.add<Every>("Every").add<Leaf>("Leaf");
  auto text = records.text();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "export interface Every {\n"
            "  text: string;\n"
            "  flag: boolean;\n"
            "  count: number;\n"
            "  ratio: number;\n"
            "  maybe: number | null;\n"
            "  names: string[];\n"
            "  gaps: (number | null)[];\n"
            "  totals: Record<string, number>;\n"
            "  raw: unknown;\n"
            "  child: Leaf;\n"
            "  children: Leaf[];\n"
            "  spare: Leaf | null;\n"
            "  absent?: Leaf;\n"
            "  note?: string;\n"
            "  \"cache-1h\": number;\n"
            "}\n\n"
            "export interface Leaf {\n"
            "  name: string;\n"
            "}\n\n");
}

// The declaration's promise holds for the encoder: a key is required
// exactly when the encoder writes it even for an empty record.
TEST(TypeScriptRecords, RequiredKeysAreTheOnesTheEncoderAlwaysWrites) {
  TypeScriptRecords records;
  records.add<Every>("Every").add<Leaf>("Leaf");
  auto text = records.text();
  ASSERT_TRUE(text) << text.error();
  auto written = parseJSON(encode(Every{}));
  ASSERT_TRUE(written);
  std::string body = text->substr(0, text->find("}\n"));
  std::size_t declared = 0;
  for (std::size_t at = body.find("\n  "); at != std::string::npos; at = body.find("\n  ", at + 1)) {
    std::string line = body.substr(at + 3, body.find(':', at) - at - 3);
    bool mayLack = line.ends_with('?');
    if (mayLack) line.pop_back();
    if (line.starts_with('"')) line = line.substr(1, line.size() - 2);
    EXPECT_EQ(written->contains(line), !mayLack) << line;
    ++declared;
  }
  EXPECT_EQ(declared, std::tuple_size_v<decltype(Every::jsonFields())>);
}

TEST(TypeScriptRecords, NestedRecordThatWasNotAddedIsAnError) {
  TypeScriptRecords records;
  records.add<Every>("Every");
  auto text = records.text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().rfind("Every.child: a record that was not added", 0), 0u) << text.error();
}

}  // namespace
}  // namespace qv
