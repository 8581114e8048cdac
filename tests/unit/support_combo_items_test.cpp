// The item list of a combo box as a language file writes it.

#include <gtest/gtest.h>

#include "case_name.h"
#include "support/combo_items.h"

namespace {

struct ComboCase {
  const char* value;
  QStringList items;
};

class SplitComboItemsTest : public testing::TestWithParam<ComboCase> {};

TEST_P(SplitComboItemsTest, CutsAtNumberSigns) {
  EXPECT_EQ(qx740::SplitComboItems(QString::fromUtf8(GetParam().value)), GetParam().items)
      << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitComboItemsTest,
    testing::Values(ComboCase{"mqtt.ini#config.ini", {"mqtt.ini", "config.ini"}},
                    ComboCase{"", {}},                     // no items
                    ComboCase{"a#b#", {"a", "b", ""}},     // last, empty item
                    ComboCase{"a##b", {"a", "", "b"}},     //
                    ComboCase{"#", {"", ""}},              //
                    ComboCase{" a # b ", {" a ", " b "}},  // blanks belong to items
                    ComboCase{"a,b;c d", {"a,b;c d"}},     // only # cuts
                    ComboCase{"\"a#b\"#c", {"a#b", "c"}},  // quoted item holds #
                    ComboCase{"x#\"say \"\"hi\"\"\"", {"x", "say \"hi\""}},  // "" is one mark
                    ComboCase{"\"\"#a", {"", "a"}},                          // empty quoted item
                    ComboCase{"\"open#end", {"open#end"}},     // never closed: to the end
                    ComboCase{"\"q\"tail#z", {"qtail", "z"}},  // text after the mark stays
                    ComboCase{"a\"b#c", {"a\"b", "c"}},        // mark inside an item is text
                    ComboCase{"中文#ENG", {"中文", "ENG"}}),
    [](const testing::TestParamInfo<ComboCase>& info) {
      return qx740::test::CaseName(info.index, QString::fromUtf8(info.param.value));
    });

}  // namespace
